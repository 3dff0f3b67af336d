// What TinyXML would build from some markup, found without building it: how
// deep its elements nest and how many attributes one element carries. The
// viewer checks its XML files with it before TinyXML sees the bytes
// (actors/actor_xml.h), and the importer checks COLLADA files the same way;
// the limits for both stand here.
//
// The scan is TinyXML's own reading, step for step, with its recursion
// replaced by a stack of the open elements' names: where TinyXML opens an
// element, takes an attribute, closes an element or gives up, so does the
// scan, so the two cannot disagree about what hides inside what (a
// character reference reaching across a "<", a quoted value across a tag, a
// comment that never ends). It counts an element when TinyXML creates it and
// an attribute when TinyXML starts reading it, so what TinyXML builds, even
// from text it then refuses, is never more than the bounds.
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

// The most a parse may build: elements nested this deep, this many
// attributes on one element.
struct XmlLimits {
    size_t depth = static_cast<size_t>(-1);
    size_t attributes = static_cast<size_t>(-1);
};
constexpr XmlLimits kViewerXmlLimits{kMaxXmlDepth, kMaxXmlAttributes};

// Upper bounds of what TinyXML builds from some markup.
struct XmlMarkupBounds {
    size_t depth = 0;       // deepest element nesting
    size_t attributes = 0;  // most attributes on one element
};

// Both bounds of text as TinyXML reads it (up to its first zero byte), in
// the encoding xmlReadsAsUtf8 picks. The scan stops as soon as one bound
// passes its limit in stopPast, so it costs at most the text's length and
// a stack of stopPast.depth names.
XmlMarkupBounds xmlMarkupBounds(std::string_view text, const XmlLimits& stopPast = XmlLimits{});

// The deepest element nesting of the markup in text.
size_t xmlNestingDepth(std::string_view text);

// True when what TinyXML builds from text stays within limits.
bool xmlWithinLimits(std::string_view text, const XmlLimits& limits);

// True when every byte that TinyXML's UTF-8 reading takes as the lead of a
// sequence (0xC2 to 0xF4) is followed by all its continuation bytes (0x80
// to 0xBF) within text.
bool isWholeUtf8(std::string_view text);

// True when text may be handed to TinyXML to read as UTF-8 (its default
// encoding): whole UTF-8, with none of the three sequences TinyXML's UTF-8
// reading skips as white space (EF BB BF, EF BF BE, EF BF BF) except a byte
// order mark at the very start. Then a UTF-8 reading stops at the same ASCII
// bytes as a byte-by-byte one, which the scan above follows. Any other text
// is read byte by byte (TIXML_ENCODING_LEGACY).
bool xmlReadsAsUtf8(std::string_view text);
