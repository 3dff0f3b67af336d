// Reading the actors' XML files (actor files and repertoires). TinyXML parses
// recursively, so deeply nested markup would exhaust the stack; it compares
// each new attribute with every earlier one of its element, so one element
// of very many attributes takes quadratic time; and a directory name, a
// pipe or a huge file would exhaust memory or wait forever. The file is
// therefore read whole first and checked: a regular file of at most
// kMaxXmlFileBytes bytes whose elements nest at most kMaxXmlDepth deep and
// carry at most kMaxXmlAttributes attributes each; only then does TinyXML
// parse those same bytes.
//
// After an XML declaration TinyXML reads UTF-8: a byte from 0xC2 up to 0xF4
// then takes the next one to three bytes with it, whatever they are - a "<"
// that the checks counted, or the zero that ends the text. Bytes that are
// not whole UTF-8 sequences are therefore parsed one byte at a time, as
// TinyXML reads a document without a declaration and as the checks count.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

constexpr size_t kMaxXmlFileBytes = 1 << 20;
constexpr size_t kMaxXmlDepth = 256;
constexpr size_t kMaxXmlAttributes = 256;
// What one repertoire file may hold: animation entries, and "att" styles in
// one entry. Real repertoires hold a few of each.
constexpr size_t kMaxRepertoireEntries = 1024;
constexpr size_t kMaxRepertoireStyles = 256;

// Upper bounds of what a parser builds from some markup.
struct XmlMarkupBounds {
    size_t depth = 0;       // deepest element nesting
    size_t attributes = 0;  // most attributes on one element
};

// The deepest element nesting of the markup in text (comments, processing
// instructions, declarations and CDATA sections do not count). Markup that
// is not well formed gives a value no smaller than the true nesting of what
// a parser would build from it.
size_t xmlNestingDepth(std::string_view text);

// Both bounds of text, in one pass. Like the depth, the attribute count of
// markup that is not well formed is no smaller than what a parser would
// read of it before giving up.
XmlMarkupBounds xmlMarkupBounds(std::string_view text);

// True when every byte that TinyXML's UTF-8 reading takes as the lead of a
// sequence (0xC2 to 0xF4) is followed by all its continuation bytes (0x80
// to 0xBF) within text.
bool isWholeUtf8(std::string_view text);

// The checks above, then TinyXML's parse of the size bytes at text, which
// must be followed by a zero byte. True when they passed and the bytes are
// well-formed XML.
bool parseXmlText(TiXmlDocument& document, const char* text, size_t size);

// True when fileName passed the checks and parsed as well-formed XML.
bool loadXmlFile(TiXmlDocument& document, const std::string& fileName);
