/*
 * Checks a path with stat before its bytes are loaded, so each refusal gives its own reason and
 * nothing is opened until type and size have passed.
 */
#include "import/source_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool isRegularSourceFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readSourceFile(const std::string& path, FileBytes& bytes, std::string& reason) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        // errno is read straight after the failed stat, before another call can overwrite it.
        reason = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    // By its size first: a sparse file is refused before a byte is read.
    if (static_cast<unsigned long long>(info.st_size) > kMaxSourceFileBytes) {
        reason = "larger than 1 GiB";
        return false;
    }
    // The limit is passed on again because the size seen by stat can change before the read.
    if (!readFileBytes(path, bytes, kMaxSourceFileBytes)) {
        reason = "cannot be read";
        return false;
    }
    return true;
}
