/*
 * Packs a list of named content files into one byte string and splits such a string back into the
 * list. Unpacking hops from header to header: it takes the name between the two marks, strips a
 * trailing kind mark, and treats the bytes up to the next header as the body. Text before the
 * first header is ignored, and an entry with an unacceptable name is dropped while the scan goes
 * on.
 */
#include "packed_folder.h"

#include <cctype>

namespace fuzz {
namespace {

const std::string kOpen = "==> ";
const std::string kClose = " <==\n";

// Run after the kind mark is stripped. With no slash and no leading dot allowed, a name can't
// leave its folder.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

std::vector<PackedFile> unpackFolder(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<PackedFile> files;
    size_t header = input.compare(0, kOpen.size(), kOpen) == 0 ? 0 : input.find("\n" + kOpen);
    if (header != 0 && header != std::string::npos) ++header;
    while (header != std::string::npos) {
        const size_t nameStart = header + kOpen.size();
        const size_t nameEnd = input.find(kClose, nameStart);
        if (nameEnd == std::string::npos) break;
        const size_t bodyStart = nameEnd + kClose.size();
        // Starts at the line break that ends this header, so a header directly after it is found;
        // bodyEnd is then bodyStart - 1 and the body stays empty.
        size_t next = input.find("\n" + kOpen, bodyStart - 1);
        const size_t bodyEnd = next == std::string::npos ? input.size() : next;
        PackedFile file;
        file.name = input.substr(nameStart, nameEnd - nameStart);
        if (!file.name.empty() && file.name.back() == '/') {
            file.kind = PackedFile::Folder;
            file.name.pop_back();
        } else if (!file.name.empty() && file.name.back() == '|') {
            file.kind = PackedFile::Pipe;
            file.name.pop_back();
        }
        if (bodyEnd > bodyStart) file.bytes = input.substr(bodyStart, bodyEnd - bodyStart);
        if (validName(file.name)) files.push_back(std::move(file));
        header = next == std::string::npos ? next : next + 1;
    }
    return files;
}

std::string packFolder(const std::vector<PackedFile>& files) {
    std::string out;
    // The line break before each header belongs to no file.
    for (size_t i = 0; i < files.size(); ++i) {
        const PackedFile& file = files[i];
        if (i > 0) out += "\n";
        out += kOpen + file.name + (file.kind == PackedFile::Folder ? "/" : file.kind == PackedFile::Pipe ? "|" : "") +
               kClose;
        out += file.bytes;
    }
    return out;
}

}  // namespace fuzz
