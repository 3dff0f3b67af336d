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
// TinyXML reads a document without a declaration and as the checks count
// (xmlReadsAsUtf8).
#pragma once

#include <string>

#include "core/xml_markup.h"

class TiXmlDocument;

// The checks of core/xml_markup.h, then TinyXML's parse of the size bytes at text, which
// must be followed by a zero byte. True when they passed and the bytes are
// well-formed XML. The importer parses COLLADA through this too, with its
// own limits.
bool parseXmlText(TiXmlDocument& document, const char* text, size_t size,
                  const XmlLimits& limits = kViewerXmlLimits);

// True when fileName passed the checks and parsed as well-formed XML.
bool loadXmlFile(TiXmlDocument& document, const std::string& fileName);
