// Byte scans of XML markup that bound what a parser would build from it,
// without parsing: how deep its elements nest, how many attributes one
// element carries, and whether its non-ASCII bytes are whole UTF-8
// sequences. The viewer checks its XML files with them before TinyXML sees
// the bytes (actors/actor_xml.h), and the importer checks COLLADA files the
// same way; the limits for both stand here.
#pragma once

#include <cstddef>
#include <string_view>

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
