// Reading the actors' XML files (actor files and repertoires). TinyXML parses
// recursively and reads a file's whole length into memory, so a directory
// name, a huge file or deeply nested markup would exhaust memory or the
// stack. The file is therefore checked first: a regular file of at most
// kMaxXmlFileBytes bytes with at most kMaxXmlMarkup '<' characters (which
// bounds the nesting depth); only then does TinyXML load it.
#pragma once

#include <cstddef>
#include <string>

class TiXmlDocument;

constexpr size_t kMaxXmlFileBytes = 1 << 20;
constexpr size_t kMaxXmlMarkup = 4096;

// True when fileName passed the checks and parsed as well-formed XML.
bool loadXmlFile(TiXmlDocument& document, const std::string& fileName);
