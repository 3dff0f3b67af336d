#include "actors/actor_xml.h"

#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/file_bytes.h"

namespace {

// Index just past the first occurrence of terminator at or after from, or
// the end of text.
size_t skipPast(std::string_view text, size_t from, const char* terminator) {
    const size_t found = text.find(terminator, from);
    return found == std::string_view::npos ? text.size() : found + std::strlen(terminator);
}

// Index of the ">" that ends the tag whose text starts at from, or npos. A
// ">" or "/>" inside a quoted attribute value ends no tag.
size_t tagEnd(std::string_view text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i;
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

size_t xmlNestingDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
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
            const size_t close = tagEnd(text, i + 1);
            ++depth;
            if (depth > deepest) deepest = depth;
            if (close == std::string_view::npos) break;
            if (text[close - 1] == '/') --depth;  // <empty/>
            i = close + 1;
        }
    }
    return deepest;
}

bool loadXmlFile(TiXmlDocument& document, const std::string& fileName) {
    FileBytes file;
    if (!readFileBytes(fileName, file, kMaxXmlFileBytes)) return false;
    const char* text = reinterpret_cast<const char*>(file.data.get());
    if (xmlNestingDepth(std::string_view(text, file.size)) > kMaxXmlDepth) return false;
    // The bytes checked are the bytes parsed: the file is read once. As a
    // load, the parse replaces whatever the document held.
    document.Clear();
    document.Parse(text);
    return !document.Error();
}
