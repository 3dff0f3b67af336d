#include "actors/actor_xml.h"

#include <tinyxml.h>

#include <string_view>

#include "core/file_bytes.h"

bool parseXmlText(TiXmlDocument& document, const char* text, size_t size, const XmlLimits& limits) {
    const std::string_view bytes(text, size);
    if (!xmlWithinLimits(bytes, limits)) return false;
    // As a load, the parse replaces whatever the document held. Whole UTF-8
    // reads the same byte by byte and as UTF-8, so only the ASCII bytes the
    // checks counted make markup either way; anything else is parsed one
    // byte at a time, so that no byte can take a "<" or the end with it.
    document.Clear();
    document.Parse(text, nullptr, xmlReadsAsUtf8(bytes) ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_LEGACY);
    return !document.Error();
}

bool loadXmlFile(TiXmlDocument& document, const std::string& fileName) {
    FileBytes file;
    if (!readFileBytes(fileName, file, kMaxXmlFileBytes)) return false;
    // The bytes checked are the bytes parsed: the file is read once.
    return parseXmlText(document, reinterpret_cast<const char*>(file.data.get()), file.size);
}
