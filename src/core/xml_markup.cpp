#include "core/xml_markup.h"

#include <cctype>
#include <vector>

namespace {

constexpr size_t kGaveUp = std::string_view::npos;

// TinyXML's character classes: white space by isspace plus CR and LF, and
// any byte from 127 up taken as a letter.
bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0 || c == '\n' || c == '\r'; }
bool isAlpha(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) != 0;
}
bool isAlnum(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) != 0;
}

enum class Node { Declaration, Comment, CData, Unknown, Element };

// One reading of a text the way TinyXML's parser reads it. Every step
// returns the position TinyXML's matching function returns, or kGaveUp
// where it returns null (after which it builds nothing more). The text
// ends at its first zero byte, as a C string does; at() gives that zero
// past the end too, so every "*p" test reads the same here.
class MarkupReader {
public:
    MarkupReader(std::string_view text, bool utf8, const XmlLimits& limits)
        : text_(text.substr(0, text.find('\0'))), utf8_(utf8), limits_(limits) {}

    XmlMarkupBounds read() {
        size_t i = 0;
        // Told nothing, TinyXML reads UTF-8 after a byte order mark and
        // skips it as white space.
        if (utf8_ && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
        i = skipWhite(i);
        // The document: nodes one after the other up to anything that is
        // not markup.
        while (at(i) == '<') {
            i = node(i);
            if (i == kGaveUp) break;
            i = skipWhite(i);
        }
        return bounds_;
    }

private:
    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

    size_t skipWhite(size_t i) const {
        while (isWhite(at(i))) ++i;
        return i;
    }

    // TinyXML's StringEqual: tag follows at i (its letters in either case
    // when ignoreCase; the tags compared that way are ASCII).
    bool equalAt(size_t i, std::string_view tag, bool ignoreCase = false) const {
        for (size_t k = 0; k < tag.size(); ++k) {
            const char c = at(i + k);
            if (c == '\0') return false;
            const bool same = ignoreCase && static_cast<unsigned char>(c) < 128
                                  ? std::tolower(static_cast<unsigned char>(c)) == tag[k]
                                  : c == tag[k];
            if (!same) return false;
        }
        return true;
    }

    Node identify(size_t i) const {
        if (equalAt(i, "<?xml", true)) return Node::Declaration;
        if (equalAt(i, "<!--")) return Node::Comment;
        if (equalAt(i, "<![CDATA[")) return Node::CData;
        if (equalAt(i, "<!")) return Node::Unknown;
        if (isAlpha(at(i + 1)) || at(i + 1) == '_') return Node::Element;
        return Node::Unknown;
    }

    // GetEntity: a character reference runs to the next ";" wherever it is
    // (across any markup), and is refused unless only digits stand between
    // that ";" and the "#" or "x" before them.
    size_t entity(size_t i) const {
        if (at(i + 1) == '#' && at(i + 2) != '\0') {
            const bool hex = at(i + 2) == 'x';
            if (hex && at(i + 3) == '\0') return kGaveUp;
            const size_t semicolon = text_.find(';', hex ? i + 3 : i + 2);
            if (semicolon == std::string_view::npos) return kGaveUp;
            for (size_t k = semicolon - 1; at(k) != (hex ? 'x' : '#'); --k) {
                const unsigned char c = static_cast<unsigned char>(at(k));
                if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return kGaveUp;
            }
            return semicolon + 1;
        }
        for (const std::string_view name : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (equalAt(i, name)) return i + name.size();
        return i + 1;
    }

    // ReadText up to and past end; trim is its white-space condensing,
    // which TinyXML does by default for element text.
    size_t readText(size_t i, std::string_view end, bool trim) const {
        if (trim) i = skipWhite(i);
        while (at(i) != '\0' && !equalAt(i, end)) {
            if (at(i) == '&') {
                i = entity(i);
                if (i == kGaveUp) return kGaveUp;
            } else {
                ++i;
            }
        }
        if (at(i) == '\0') return kGaveUp;
        return i + end.size();
    }

    // Past end, taking every byte before it as it is; kGaveUp at the end of
    // the text, after which TinyXML builds nothing more either.
    size_t rawText(size_t i, std::string_view end) const {
        const size_t found = text_.find(end, i);
        return found == std::string_view::npos ? kGaveUp : found + end.size();
    }

    size_t readName(size_t i) const {
        if (!(isAlpha(at(i)) || at(i) == '_')) return kGaveUp;
        while (isAlnum(at(i)) || at(i) == '_' || at(i) == '-' || at(i) == '.' || at(i) == ':') ++i;
        return i;
    }

    // TiXmlAttribute::Parse: a name, "=", and a quoted value (read as text,
    // character references and all) or an unquoted one.
    size_t attribute(size_t i) const {
        i = readName(skipWhite(i));
        if (i == kGaveUp || at(i) == '\0') return kGaveUp;
        i = skipWhite(i);
        if (at(i) != '=') return kGaveUp;
        i = skipWhite(i + 1);
        if (at(i) == '\0') return kGaveUp;
        if (at(i) == '\'' || at(i) == '"') return readText(i + 1, at(i) == '"' ? "\"" : "'", false);
        for (; at(i) != '\0' && !isWhite(at(i)) && at(i) != '/' && at(i) != '>'; ++i)
            if (at(i) == '\'' || at(i) == '"') return kGaveUp;
        return i;
    }

    // TiXmlDeclaration::Parse: only version, encoding and standalone are
    // read as attributes; anything else is passed over up to white space.
    size_t declaration(size_t i) const {
        i += 5;
        while (at(i) != '\0') {
            if (at(i) == '>') return i + 1;
            i = skipWhite(i);
            if (equalAt(i, "version", true) || equalAt(i, "encoding", true) || equalAt(i, "standalone", true)) {
                i = attribute(i);
                if (i == kGaveUp) return kGaveUp;
            } else {
                while (at(i) != '\0' && at(i) != '>' && !isWhite(at(i))) ++i;
            }
        }
        return kGaveUp;
    }

    // Any node but an element, from its "<".
    size_t leaf(Node kind, size_t i) const {
        switch (kind) {
            case Node::Declaration:
                return declaration(i);
            // Comments and CDATA sections are taken byte for byte: a "&"
            // in them starts no character reference.
            case Node::Comment:
                return rawText(i + 4, "-->");
            case Node::CData:
                return rawText(i + 9, "]]>");
            default:
                break;
        }
        while (at(i) != '\0' && at(i) != '>') ++i;  // TiXmlUnknown
        return at(i) == '>' ? i + 1 : kGaveUp;
    }

    // The start tag of an element, from its "<": past its ">" with the
    // element open, past its "/>" with it closed again, or kGaveUp.
    size_t startTag(size_t i) {
        const size_t depth = open_.size() + 1;
        if (depth > bounds_.depth) bounds_.depth = depth;
        if (depth > limits_.depth) return kGaveUp;
        const size_t nameStart = skipWhite(i + 1);
        i = readName(nameStart);
        if (i == kGaveUp || at(i) == '\0') return kGaveUp;
        const std::string_view name = text_.substr(nameStart, i - nameStart);
        size_t attributes = 0;
        while (true) {
            i = skipWhite(i);
            if (at(i) == '\0') return kGaveUp;
            if (at(i) == '/') return at(i + 1) == '>' ? i + 2 : kGaveUp;
            if (at(i) == '>') {
                open_.push_back(name);
                return i + 1;
            }
            if (++attributes > bounds_.attributes) bounds_.attributes = attributes;
            if (attributes > limits_.attributes) return kGaveUp;
            i = attribute(i);
            if (i == kGaveUp || at(i) == '\0') return kGaveUp;
        }
    }

    // TiXmlElement::Parse and ReadValue, with the open elements on a stack
    // of their names instead of the call stack.
    size_t element(size_t i) {
        const size_t outer = open_.size();
        i = startTag(i);
        while (i != kGaveUp && open_.size() > outer) {
            i = skipWhite(i);
            if (at(i) == '\0') return kGaveUp;
            if (at(i) != '<') {
                // Text up to the next "<", which it leaves in place.
                i = readText(i, "<", true);
                if (i != kGaveUp) i -= 1;
            } else if (equalAt(i, "</")) {
                // Only the innermost element's own end tag ends it.
                const std::string_view name = open_.back();
                if (text_.substr(i + 2, name.size()) != name) return kGaveUp;
                i = skipWhite(i + 2 + name.size());
                if (at(i) != '>') return kGaveUp;
                ++i;
                open_.pop_back();
            } else {
                const Node kind = identify(i);
                i = kind == Node::Element ? startTag(i) : leaf(kind, i);
            }
        }
        return i;
    }

    size_t node(size_t i) {
        const Node kind = identify(i);
        return kind == Node::Element ? element(i) : leaf(kind, i);
    }

    const std::string_view text_;
    const bool utf8_;
    const XmlLimits limits_;
    std::vector<std::string_view> open_;
    XmlMarkupBounds bounds_;
};

}  // namespace

XmlMarkupBounds xmlMarkupBounds(std::string_view text, const XmlLimits& stopPast) {
    return MarkupReader(text, xmlReadsAsUtf8(text), stopPast).read();
}

size_t xmlNestingDepth(std::string_view text) { return xmlMarkupBounds(text).depth; }

bool xmlWithinLimits(std::string_view text, const XmlLimits& limits) {
    const XmlMarkupBounds bounds = xmlMarkupBounds(text, limits);
    return bounds.depth <= limits.depth && bounds.attributes <= limits.attributes;
}

bool isWholeUtf8(std::string_view text) {
    const size_t size = text.size();
    for (size_t i = 0; i < size;) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length = 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        if (length > size - i) return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

bool xmlReadsAsUtf8(std::string_view text) {
    if (!isWholeUtf8(text)) return false;
    for (const std::string_view skipped : {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"})
        if (text.find(skipped, 1) != std::string_view::npos) return false;
    return true;
}
