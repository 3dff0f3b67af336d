/*
 * Writes a byte string to a file in binary mode, replacing earlier content.
 */
#include "offline/byte_writer.h"

#include <cstdio>

bool writeFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a short write, and its result counts because buffered bytes may only
    // reach the file then.
    return std::fclose(f) == 0 && ok;
}
