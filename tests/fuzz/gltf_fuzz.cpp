// glTF through the importer's reader, as JSON or as a binary (the reader
// tells them by their first bytes): refused with one line or read into a
// character, never a read outside a buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "import/gltf_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeFile("input.gltf", data, size);
    ImportCharacter character;
    std::string reason;
    if (!readGltfCharacter("input.gltf", ImportReadOptions{}, character, reason)) fuzz::checkOneLine(reason);
    return 0;
}
