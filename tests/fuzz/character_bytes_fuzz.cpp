// The importer's reader of the character the assimp child hands back: bytes
// from a child that crashed half way or lies are refused in one line, never
// read past their end; what it takes reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "import/character_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImportCharacter character;
    std::string reason;
    if (!characterFromBytes(data, size, character, reason)) {
        fuzz::checkOneLine(reason);
        return 0;
    }
    if (characterToBytes(character) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    return 0;
}
