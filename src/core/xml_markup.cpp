#include "core/xml_markup.h"

#include <cctype>
#include <cstring>

namespace {

// Index just past the first occurrence of terminator at or after from, or
// the end of text.
size_t skipPast(std::string_view text, size_t from, const char* terminator) {
    const size_t found = text.find(terminator, from);
    return found == std::string_view::npos ? text.size() : found + std::strlen(terminator);
}

// Index of the ">" that ends the tag whose text starts at from, or npos. A
// ">" or "/>" inside a quoted attribute value ends no tag. equals counts the
// "=" outside quotes on the way: every attribute TinyXML reads has one.
size_t tagEnd(std::string_view text, size_t from, size_t& equals) {
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i;
        if (c == '=') ++equals;
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string_view::npos) return i;
        }
    }
    return std::string_view::npos;
}

bool isXmlSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// TinyXML takes any byte from 127 up as a letter.
bool startsName(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || c == '_';
}

bool startsWithNoCase(std::string_view text, size_t at, const char* word) {
    for (size_t k = 0; word[k]; ++k, ++at)
        if (at >= text.size() || std::tolower(static_cast<unsigned char>(text[at])) != word[k]) return false;
    return true;
}

// Index of the ">" that ends an XML declaration whose text after "<?xml"
// starts at from, or npos. TinyXML honours quotes there only in the values
// of version, encoding and standalone; anything else it passes over up to
// white space or a ">".
size_t declarationEnd(std::string_view text, size_t from) {
    size_t i = from;
    while (i < text.size()) {
        if (text[i] == '>') return i;
        while (i < text.size() && isXmlSpace(text[i])) ++i;
        if (startsWithNoCase(text, i, "version") || startsWithNoCase(text, i, "encoding") ||
            startsWithNoCase(text, i, "standalone")) {
            while (i < text.size() && (startsName(text[i]) || std::isdigit(static_cast<unsigned char>(text[i])) ||
                                       text[i] == '-' || text[i] == '.' || text[i] == ':'))
                ++i;
            while (i < text.size() && isXmlSpace(text[i])) ++i;
            // Without "=" TinyXML gives up on the whole document here.
            if (i >= text.size() || text[i] != '=') return std::string_view::npos;
            ++i;
            while (i < text.size() && isXmlSpace(text[i])) ++i;
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                i = text.find(text[i], i + 1);
                if (i == std::string_view::npos) return i;
                ++i;
            } else {
                while (i < text.size() && !isXmlSpace(text[i]) && text[i] != '/' && text[i] != '>') {
                    if (text[i] == '"' || text[i] == '\'') return std::string_view::npos;
                    ++i;
                }
            }
        } else {
            while (i < text.size() && text[i] != '>' && !isXmlSpace(text[i])) ++i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

XmlMarkupBounds xmlMarkupBounds(std::string_view text) {
    XmlMarkupBounds bounds;
    size_t depth = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string_view::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(text, i + 9, "]]>");
        } else if (startsWithNoCase(text, i, "<?xml")) {
            const size_t close = declarationEnd(text, i + 5);
            if (close == std::string_view::npos) break;
            i = close + 1;
        } else if (text.compare(i, 2, "<!") == 0 || text.compare(i, 2, "<?") == 0 ||
                   (text.compare(i, 2, "</") != 0 && (i + 1 >= text.size() || !startsName(text[i + 1])))) {
            // Other processing instructions, DOCTYPE and a "<" that starts
            // no name are TinyXML's unknown nodes: they end at the first ">".
            i = skipPast(text, i + 1, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0) --depth;
            i = skipPast(text, i + 2, ">");
        } else {
            size_t attributes = 0;
            const size_t close = tagEnd(text, i + 1, attributes);
            if (attributes > bounds.attributes) bounds.attributes = attributes;
            ++depth;
            if (depth > bounds.depth) bounds.depth = depth;
            if (close == std::string_view::npos) break;
            if (text[close - 1] == '/') --depth;  // <empty/>
            i = close + 1;
        }
    }
    return bounds;
}

size_t xmlNestingDepth(std::string_view text) { return xmlMarkupBounds(text).depth; }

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
