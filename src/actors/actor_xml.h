// Reading the actors' XML files (actor files and repertoires). TinyXML parses
// recursively and reads a file's whole length into memory, so a directory
// name, a huge file or deeply nested markup would exhaust memory or the
// stack. The file is therefore checked first: a regular file of at most
// kMaxXmlFileBytes bytes whose elements nest at most kMaxXmlDepth deep;
// only then does TinyXML load it.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

constexpr size_t kMaxXmlFileBytes = 1 << 20;
constexpr size_t kMaxXmlDepth = 256;

// The deepest element nesting of the markup in text (comments, processing
// instructions, declarations and CDATA sections do not count). Markup that
// is not well formed gives a value no smaller than the true nesting of what
// a parser would build from it.
size_t xmlNestingDepth(const std::string& text);

// True when fileName passed the checks and parsed as well-formed XML.
bool loadXmlFile(TiXmlDocument& document, const std::string& fileName);
