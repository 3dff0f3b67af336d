// The file a front end reads, taken whole into memory after the checks every
// front end makes: a regular file (checked before opening, as opening a named
// pipe would wait for a writer), at most kMaxSourceFileBytes long.
#pragma once

#include <cstddef>
#include <string>

#include "core/file_bytes.h"

constexpr size_t kMaxSourceFileBytes = size_t(1) << 30;

// True when path names a regular file (symbolic links followed).
bool isRegularSourceFile(const std::string& path);

// False, with the reason ("cannot be opened: ...", "not a regular file",
// "larger than 1 GiB", "cannot be read"), when the file cannot be taken.
bool readSourceFile(const std::string& path, FileBytes& bytes, std::string& reason);
