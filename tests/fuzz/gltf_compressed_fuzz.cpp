// A glTF binary file read as the importer reads it, with its compressed
// parts (Draco meshes, meshopt buffer views) decoded; and the same bytes as
// COLLADA text made readable (UTF-16, byte-order marks, padded numbers).
// Refusals are expected; a crash, a hang or a sanitizer report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "import/collada_text.h"
#include "import/gltf_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ColladaText text;
    std::string reason;
    normaliseColladaText(data, size, text, reason);

    fuzz::writeFile("input.glb", data, size);
    ImportCharacter character;
    readGltfCharacter(fuzz::scratch() + "/input.glb", ImportReadOptions{}, character, reason);
    return 0;
}
