// Reading a file whole: every loader of the system opens its file, reads it
// completely in one call and closes it, then parses the bytes in memory.
//
// Only regular files are read. A named pipe, a device or a folder in place
// of a content file is refused before anything waits on it: the name is
// checked, then opened without blocking and checked again through the
// opened descriptor, so nothing swapped in between is read either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/fresh_memory.h"

// Gives a buffer of allocateFresh back.
struct FreshRelease {
    size_t bytes = 0;
    void operator()(unsigned char* data) const { releaseFresh(data, bytes); }
};

struct FileBytes {
    // size bytes of the file, then one zero byte, so a text file also reads
    // as a C string. Not zero-filled before the read; a large file's buffer
    // is a fresh mapping of its own (core/fresh_memory.h).
    std::unique_ptr<unsigned char[], FreshRelease> data;
    size_t size = 0;
};

// The whole of the regular file at path. False when it cannot be opened or
// read, when it is not a regular file or when it is longer than maxBytes.
bool readFileBytes(const std::string& path, FileBytes& out, size_t maxBytes = SIZE_MAX);

// A descriptor open for reading on the regular file at path, or -1 when it
// cannot be opened or is not a regular file. Never blocks on a named pipe.
// The caller closes it.
int openRegularFile(const std::string& path);

// The same as a stdio stream for binary reading, or null. The caller closes
// it with fclose.
std::FILE* openRegularFileStream(const std::string& path);
