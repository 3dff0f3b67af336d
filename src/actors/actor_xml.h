// Reading the actors' XML files (actor files and repertoires). TinyXML parses
// recursively, so deeply nested markup would exhaust the stack, and a
// directory name or a huge file would exhaust memory. The file is therefore
// read whole first and checked: a regular file of at most kMaxXmlFileBytes
// bytes whose elements nest at most kMaxXmlDepth deep; only then does
// TinyXML parse those same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

constexpr size_t kMaxXmlFileBytes = 1 << 20;
constexpr size_t kMaxXmlDepth = 256;

// The deepest element nesting of the markup in text (comments, processing
// instructions, declarations and CDATA sections do not count). Markup that
// is not well formed gives a value no smaller than the true nesting of what
// a parser would build from it.
size_t xmlNestingDepth(std::string_view text);

// True when fileName passed the checks and parsed as well-formed XML.
bool loadXmlFile(TiXmlDocument& document, const std::string& fileName);
