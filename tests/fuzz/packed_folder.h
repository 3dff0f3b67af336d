// A whole content folder packed into one fuzz input. Each file starts with a
// header line
//   ==> name <==
// and runs up to the next header line or the end of the input. A name
// ending in "/" makes a folder and one ending in "|" a named pipe (without
// the mark), to stand where a content file is expected. Names are letters,
// digits, ".", "_" and "-", at most 64 characters, not starting with ".";
// files with other names are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct PackedFile {
    enum Kind { Regular, Folder, Pipe };
    std::string name;
    Kind kind = Regular;
    std::string bytes;
};

std::vector<PackedFile> unpackFolder(const uint8_t* data, size_t size);
std::string packFolder(const std::vector<PackedFile>& files);

}  // namespace fuzz
