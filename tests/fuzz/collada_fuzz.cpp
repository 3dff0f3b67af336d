// What the importer checks of a COLLADA file before assimp reads it: the
// text made readable, the guarded XML parse, the sources, skins and polygon
// lists, the clips. assimp itself runs in a child process behind it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "import/assimp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ColladaText text;
    std::vector<ColladaClip> clips;
    std::string reason;
    if (!checkColladaText(data, size, text, clips, reason)) fuzz::checkOneLine(reason);
    return 0;
}
