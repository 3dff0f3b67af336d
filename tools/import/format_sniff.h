// Which front end reads a file: decided by its content (magic bytes and the
// first markers of each text format), with the extension only breaking a tie
// the content leaves open.
#pragma once

#include <cstddef>
#include <string>

enum class InputFormat { Unknown, GltfBinary, GltfJson, Bvh, FbxBinary, FbxAscii, Collada };

// How many of a file's first bytes the decision looks at.
constexpr size_t kSniffedBytes = 64 * 1024;

const char* formatName(InputFormat format);

// False (with a reason) when the file cannot be read or is not a regular
// file; otherwise `format` is set, Unknown when nothing matches.
bool sniffFormat(const std::string& path, InputFormat& format, std::string& reason);

// The decision on bytes already read (the file's first bytes) and its name.
InputFormat sniffBytes(const std::string& head, const std::string& path);
