// COLLADA text as assimp 5.2 can read it, made from the file's bytes in
// memory before assimp sees them: UTF-16 (little or big endian, with or
// without a byte-order mark) turned into UTF-8, a UTF-8 byte-order mark
// dropped, and the white space around numeric text cut off (assimp's parser
// takes "  0.0 0.0 0.0 1.0  " in a <color> for no number at all).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class XmlEncoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be };

// How the bytes are encoded: a byte-order mark, else the zero bytes of
// UTF-16 around the first '<'; anything else is UTF-8.
XmlEncoding xmlEncodingOf(const unsigned char* bytes, size_t size);

// The first `limit` bytes' worth of the text, as UTF-8 (for sniffing the
// format); invalid sequences become '?'.
std::string xmlHeadAsUtf8(const unsigned char* bytes, size_t size, size_t limit);

struct ColladaText {
    std::string utf8;           // the document to hand assimp
    std::vector<std::string> notes;  // what was changed, for the report
};

// False, with one line in reason, when UTF-16 text is cut in half or holds a
// surrogate without its pair.
bool normaliseColladaText(const unsigned char* bytes, size_t size, ColladaText& out, std::string& reason);
