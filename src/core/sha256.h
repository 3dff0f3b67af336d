// SHA-256 (FIPS 180-4), fed in pieces. It names imported content by what the
// source file holds, so the same bytes under any name or path find the same
// cache folder, and a changed file gets a new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void add(const void* data, size_t size);
    // The digest as 64 lowercase hexadecimal digits. Ends the hash: add
    // nothing more afterwards.
    std::string finishHex();

private:
    void compressBlock(const uint8_t* block);

    uint32_t state_[8];
    uint8_t block_[64];
    size_t blockFill_ = 0;
    uint64_t totalBytes_ = 0;
};

// The SHA-256 of the regular file at path, in hex. False (with the reason in
// error) when it cannot be opened, is not a regular file or cannot be read.
// Reads in fixed pieces: any size costs the same memory.
bool sha256OfFile(const std::string& path, std::string& hex, std::string& error);
