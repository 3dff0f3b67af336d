#include "actors/actor_xml.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <cstdio>

namespace {

bool withinLimits(const std::string& fileName) {
    struct stat info;
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<unsigned long long>(info.st_size) > kMaxXmlFileBytes) return false;

    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (!file) return false;
    size_t bytes = 0;
    size_t markup = 0;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes += got;
        for (size_t i = 0; i < got; ++i) markup += buffer[i] == '<';
        if (bytes > kMaxXmlFileBytes || markup > kMaxXmlMarkup) break;
    }
    const bool readFailed = std::ferror(file) != 0;
    std::fclose(file);
    return !readFailed && bytes <= kMaxXmlFileBytes && markup <= kMaxXmlMarkup;
}

}  // namespace

bool loadXmlFile(TiXmlDocument& document, const std::string& fileName) {
    if (!withinLimits(fileName)) return false;
    return document.LoadFile(fileName.c_str());
}
