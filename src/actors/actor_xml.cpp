#include "actors/actor_xml.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstring>

namespace {

// Index just past the first occurrence of terminator at or after from, or
// the end of text.
size_t skipPast(const std::string& text, size_t from, const char* terminator) {
    const size_t found = text.find(terminator, from);
    return found == std::string::npos ? text.size() : found + std::strlen(terminator);
}

// Index of the ">" that ends the tag whose text starts at from, or npos. A
// ">" or "/>" inside a quoted attribute value ends no tag.
size_t tagEnd(const std::string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '>') return i;
        if (c == '"' || c == '\'') {
            i = text.find(c, i + 1);
            if (i == std::string::npos) return i;
        }
    }
    return std::string::npos;
}

bool readWhole(const std::string& fileName, std::string& text) {
    struct stat info;
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<unsigned long long>(info.st_size) > kMaxXmlFileBytes) return false;
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return false;
    // One byte more than the limit shows a file that grew past it.
    text.resize(kMaxXmlFileBytes + 1);
    const size_t got = std::fread(&text[0], 1, text.size(), file);
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    text.resize(got);
    return !readFailed && got <= kMaxXmlFileBytes;
}

}  // namespace

size_t xmlNestingDepth(const std::string& text) {
    size_t depth = 0, deepest = 0;
    size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            i = skipPast(text, i + 2, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            i = skipPast(text, i + 2, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0) --depth;
            i = skipPast(text, i + 2, ">");
        } else {
            const size_t close = tagEnd(text, i + 1);
            ++depth;
            if (depth > deepest) deepest = depth;
            if (close == std::string::npos) break;
            if (text[close - 1] == '/') --depth;  // <empty/>
            i = close + 1;
        }
    }
    return deepest;
}

bool loadXmlFile(TiXmlDocument& document, const std::string& fileName) {
    std::string text;
    if (!readWhole(fileName, text)) return false;
    if (xmlNestingDepth(text) > kMaxXmlDepth) return false;
    return document.LoadFile(fileName.c_str());
}
