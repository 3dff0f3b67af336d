/*
 * Makes a uniquely named folder under /tmp, writes files into it and deletes it on destruction.
 */
#include "support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

TempDir::TempDir() {
    char pattern[] = "/tmp/dravik-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    // When mkdtemp failed, path_ is /tmp itself, which must not be removed.
    if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string full = file(name);
    if (FILE* f = std::fopen(full.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return full;
}
