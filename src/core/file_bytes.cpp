#include "core/file_bytes.h"

#include <sys/stat.h>

#include <cstdio>

#include "core/fresh_memory.h"

bool readFileBytes(const std::string& path, FileBytes& out, size_t maxBytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat info;
    bool ok = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
              static_cast<unsigned long long>(info.st_size) <= maxBytes;
    if (ok) {
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<unsigned char[], FreshRelease> data(
            static_cast<unsigned char*>(allocateFresh(size + 1)), FreshRelease{size + 1});
        ok = std::fread(data.get(), 1, size, file) == size;
        if (ok) {
            data[size] = 0;
            out.data = std::move(data);
            out.size = size;
        }
    }
    std::fclose(file);
    return ok;
}
