// BVH captures through the importer's reader: refused with one line or read
// into a character, never a crash, a hang or an allocation sized from a
// claim.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "import/bvh_reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeFile("input.bvh", data, size);
    ImportCharacter character;
    std::string reason;
    if (!readBvhCharacter("input.bvh", ImportReadOptions{}, character, reason)) fuzz::checkOneLine(reason);
    return 0;
}
