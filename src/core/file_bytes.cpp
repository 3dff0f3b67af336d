#include "core/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fresh_memory.h"

namespace {

bool isRegular(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_size >= 0; }

// Reads exactly size bytes, however the kernel splits them.
bool readExactly(int fd, unsigned char* to, size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, to, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

int openRegularFile(const std::string& path) {
    // The name first, so that not even an open reaches a device; then the
    // opened file itself, which is what will be read. O_NONBLOCK makes the
    // open of a pipe that was swapped in return at once instead of waiting
    // for a writer.
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !isRegular(info)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &info) != 0 || !isRegular(info)) {
        ::close(fd);
        return -1;
    }
    // Plain blocking reads from here on; a regular file never waits anyway.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

std::FILE* openRegularFileStream(const std::string& path) {
    const int fd = openRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "rb");
    if (!stream) ::close(fd);
    return stream;
}

bool readFileBytes(const std::string& path, FileBytes& out, size_t maxBytes) {
    const int fd = openRegularFile(path);
    if (fd < 0) return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && static_cast<unsigned long long>(info.st_size) <= maxBytes &&
              static_cast<unsigned long long>(info.st_size) < SIZE_MAX;
    if (ok) {
        const size_t size = static_cast<size_t>(info.st_size);
        std::unique_ptr<unsigned char[], FreshRelease> data(
            static_cast<unsigned char*>(allocateFresh(size + 1)), FreshRelease{size + 1});
        ok = readExactly(fd, data.get(), size);
        if (ok) {
            data[size] = 0;
            out.data = std::move(data);
            out.size = size;
        }
    }
    ::close(fd);
    return ok;
}
