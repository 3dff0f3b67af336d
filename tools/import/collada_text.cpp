/*
 * Turns the raw bytes of an XML document into UTF-8 text that later steps can parse. The leading
 * bytes decide the encoding; UTF-8 is then copied without its mark, while UTF-16 is converted and
 * its declaration rewritten to match. Trimming of numeric text comes last because it searches for
 * single-byte characters and so needs UTF-8. Sniffing the head of a file uses the same detection
 * and converter, but replaces broken characters where the full conversion refuses them.
 */
#include "import/collada_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

bool startsWith(const unsigned char* bytes, size_t size, const char* mark, size_t length) {
    return size >= length && std::memcmp(bytes, mark, length) == 0;
}

// The lead byte tells the length and holds the top bits; each following byte holds six more.
// 0x20AC takes the three-byte branch and gives E2 82 AC. The caller keeps unpaired surrogates out,
// as they have no valid UTF-8 form.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// UTF-16 code units from `at` into UTF-8, at most `limit` units. False on an
// odd length or a lone surrogate unless `lenient` (then '?').
bool utf16ToUtf8(const unsigned char* bytes, size_t size, size_t at, bool bigEndian, size_t limit, bool lenient,
                 std::string& out) {
    auto unit = [&](size_t i) -> uint32_t {
        return bigEndian ? (uint32_t(bytes[i]) << 8) | bytes[i + 1] : (uint32_t(bytes[i + 1]) << 8) | bytes[i];
    };
    // The subtraction is unsigned, so `at` must not exceed size; callers pass 0, or 2 after
    // matching a two-byte mark. With `lenient` an odd last byte is left unread, which lets a
    // sample end in mid-unit.
    if ((size - at) % 2 && !lenient) return false;
    out.reserve((size - at) / 2);
    for (size_t i = at, units = 0; i + 1 < size && units < limit; i += 2, ++units) {
        const uint32_t u = unit(i);
        // A pair needs four bytes, hence i + 3: a high surrogate in the last unit falls through to
        // the lone-surrogate case instead of reading past the end.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < size) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half carries ten bits above an offset of 0x10000. D83D DE00 gives 0x10000 +
                // 0xF400 + 0x200 = 0x1F600.
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                // Steps over the low half; the loop's own increment steps over the high one.
                i += 2;
                continue;
            }
        }
        // Reached by a low surrogate on its own or a high one with no low one after it. Only this
        // unit is consumed, so the next is still decoded for itself.
        if (u >= 0xD800 && u <= 0xDFFF) {
            if (!lenient) return false;
            out.push_back('?');
            continue;
        }
        appendUtf8(out, u);
    }
    return true;
}

// Tests characters, not number syntax: "1-2" passes too, and would lose only its outer white
// space.
bool isNumericChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Cuts the white space around every text between a '>' and the next '<'
// that holds numbers only (white space between elements has no digit and
// stays). How many were cut.
size_t trimNumericTexts(std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t trimmed = 0, at = 0;
    // Each round copies up to and including a '>', then the text behind it, and goes on at the
    // next '<'. `at` moves forward every time, so the loop ends.
    while (at < text.size()) {
        const size_t close = text.find('>', at);
        if (close == std::string::npos) break;
        out.append(text, at, close + 1 - at);
        const size_t open = text.find('<', close + 1);
        const size_t end = open == std::string::npos ? text.size() : open;
        // first and last close in on the text without its outer white space: "  0.0 1.0  " becomes
        // "0.0 1.0", with the space between the numbers kept.
        size_t first = close + 1, last = end;
        while (first < last && isSpace(text[first])) ++first;
        while (last > first && isSpace(text[last - 1])) --last;
        // Text of white space alone leaves first equal to last and is copied unchanged. The digit
        // is asked for because a lone "e" or "-" consists of numeric characters without being a
        // number.
        bool numeric = first < last, digit = false;
        for (size_t i = first; numeric && i < last; ++i) {
            numeric = isNumericChar(text[i]) || isSpace(text[i]);
            digit = digit || (text[i] >= '0' && text[i] <= '9');
        }
        if (numeric && digit && (first > close + 1 || last < end)) {
            out.append(text, first, last - first);
            ++trimmed;
        } else {
            out.append(text, close + 1, end - close - 1);
        }
        at = end;
    }
    // What follows the last '>' has not been copied yet when the search breaks off.
    if (at < text.size()) out.append(text, at, std::string::npos);
    text.swap(out);
    return trimmed;
}

// The XML declaration's encoding, now that the text is UTF-8.
void declareUtf8(std::string& text) {
    // The declaration counts only at the very start, so a byte-order mark must already be gone.
    if (text.compare(0, 5, "<?xml") != 0) return;
    const size_t end = text.find("?>");
    const size_t at = text.find("encoding", 0);
    // The word may also occur further down in the document; beyond the end of the declaration it
    // is not touched. The same bound holds for both quotes below.
    if (end == std::string::npos || at == std::string::npos || at > end) return;
    const size_t quote = text.find_first_of("\"'", at);
    if (quote == std::string::npos || quote > end) return;
    const size_t closing = text.find(text[quote], quote + 1);
    if (closing == std::string::npos || closing > end) return;
    text.replace(quote + 1, closing - quote - 1, "UTF-8");
}

}  // namespace

XmlEncoding xmlEncodingOf(const unsigned char* bytes, size_t size) {
    if (startsWith(bytes, size, "\xEF\xBB\xBF", 3)) return XmlEncoding::Utf8WithMark;
    if (startsWith(bytes, size, "\xFF\xFE", 2)) return XmlEncoding::Utf16Le;
    if (startsWith(bytes, size, "\xFE\xFF", 2)) return XmlEncoding::Utf16Be;
    // No mark: XML starts with '<' (perhaps after white space), which UTF-16
    // pairs with a zero byte.
    for (size_t i = 0; i + 1 < size && i < 256; i += 2) {
        if (bytes[i] == '<' && bytes[i + 1] == 0) return XmlEncoding::Utf16Le;
        if (bytes[i] == 0 && bytes[i + 1] == '<') return XmlEncoding::Utf16Be;
        const bool spaceLe = bytes[i + 1] == 0 && isSpace(static_cast<char>(bytes[i]));
        const bool spaceBe = bytes[i] == 0 && isSpace(static_cast<char>(bytes[i + 1]));
        if (!spaceLe && !spaceBe) break;
    }
    return XmlEncoding::Utf8;
}

std::string xmlHeadAsUtf8(const unsigned char* bytes, size_t size, size_t limit) {
    const XmlEncoding encoding = xmlEncodingOf(bytes, size);
    if (encoding == XmlEncoding::Utf8 || encoding == XmlEncoding::Utf8WithMark) {
        const size_t from = encoding == XmlEncoding::Utf8WithMark ? 3 : 0;
        return std::string(reinterpret_cast<const char*>(bytes) + from, std::min(size - from, limit));
    }
    const size_t from = startsWith(bytes, size, "\xFF\xFE", 2) || startsWith(bytes, size, "\xFE\xFF", 2) ? 2 : 0;
    std::string out;
    // The limit counts input bytes, so half as many two-byte units are converted.
    utf16ToUtf8(bytes, size, from, encoding == XmlEncoding::Utf16Be, limit / 2, true, out);
    return out;
}

// The result is reset first. When the conversion fails, it may still hold the text converted up to
// the broken place, so use it only on true.
bool normaliseColladaText(const unsigned char* bytes, size_t size, ColladaText& out, std::string& reason) {
    out = ColladaText{};
    switch (xmlEncodingOf(bytes, size)) {
        case XmlEncoding::Utf8:
            out.utf8.assign(reinterpret_cast<const char*>(bytes), size);
            break;
        case XmlEncoding::Utf8WithMark:
            out.utf8.assign(reinterpret_cast<const char*>(bytes) + 3, size - 3);
            out.notes.push_back("COLLADA text: UTF-8 with a byte-order mark, read without it");
            break;
        case XmlEncoding::Utf16Le:
        case XmlEncoding::Utf16Be: {
            const bool big = xmlEncodingOf(bytes, size) == XmlEncoding::Utf16Be;
            const bool marked = startsWith(bytes, size, big ? "\xFE\xFF" : "\xFF\xFE", 2);
            // Strict here, unlike the sniffing: a replaced character would silently change the
            // document.
            if (!utf16ToUtf8(bytes, size, marked ? 2 : 0, big, SIZE_MAX, false, out.utf8)) {
                reason = "is UTF-16 text cut in half or holding a broken character";
                return false;
            }
            declareUtf8(out.utf8);
            out.notes.push_back(std::string("COLLADA text: UTF-16 ") + (big ? "big" : "little") + " endian" +
                                (marked ? "" : " without a byte-order mark") + ", read as UTF-8");
            break;
        }
    }
    // Runs for UTF-8 input too. Bytes of multi-byte characters are 0x80 or above, so none of them
    // is mistaken for a bracket, digit or space.
    const size_t trimmed = trimNumericTexts(out.utf8);
    if (trimmed)
        out.notes.push_back("COLLADA text: white space cut from around " + std::to_string(trimmed) +
                            " numeric text(s)");
    return true;
}
