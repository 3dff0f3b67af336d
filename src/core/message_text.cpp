/*
 * Escapes text byte by byte into printable ASCII.
 */
#include "core/message_text.h"

std::string printableLine(std::string_view text, size_t most) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const size_t shown = text.size() > most ? most : text.size();
    out.reserve(shown + 3);
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Doubled, so a backslash in the text cannot pass for the start of an escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    // most counts bytes read, so the output can be four times longer, plus the dots.
    if (shown < text.size()) out += "...";
    return out;
}

std::string quotedLine(std::string_view text, size_t most) { return "\"" + printableLine(text, most) + "\""; }
