// A content folder as the importer's character, a BVH motion and a bone map,
// all in one input (see packed_folder.h: "dravik.xml" and the files it
// names, "motion.bvh", "bone.map"): the folder read back through the
// runtime's loaders, its skeleton built, and the motion retargeted onto it
// with the map's pairs. Refusals are expected; a crash, a hang or a
// sanitizer report is a finding.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "import/bone_map.h"
#include "import/bvh_reader.h"
#include "import/content_reader.h"
#include "import/conversion.h"
#include "import/retarget.h"
#include "packed_folder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = fuzz::scratch() + "/character";
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (mkdir(folder.c_str(), 0700) != 0) std::abort();
    std::set<std::string> made;
    for (const fuzz::PackedFile& file : fuzz::unpackFolder(data, size)) {
        if (!made.insert(file.name).second) continue;
        const std::string path = folder + "/" + file.name;
        if (file.kind == fuzz::PackedFile::Folder)
            mkdir(path.c_str(), 0700);
        else if (file.kind == fuzz::PackedFile::Pipe)
            mkfifo(path.c_str(), 0600);
        else
            fuzz::writeFile(path, file.bytes);
    }

    std::string reason;
    std::vector<std::pair<std::string, std::string>> mapLines;
    if (made.count("bone.map")) readBoneMapFile(folder + "/bone.map", mapLines, reason);
    ImportCharacter character;
    if (!readContentFolder(folder, ImportReadOptions{}, character, reason)) return 0;
    if (!checkCharacter(character, reason)) return 0;
    Conversion conversion;
    character = adoptConstantOffsets(character, conversion);
    if (!buildSkeleton(character, ConversionOptions{}, conversion, reason)) return 0;
    ImportCharacter motion;
    if (!made.count("motion.bvh") || !readBvhCharacter(folder + "/motion.bvh", ImportReadOptions{}, motion, reason))
        motion = character;  // the character's own clips onto itself
    RetargetedMotion retargeted;
    retargetMotion(character, conversion.skeleton, motion, mapLines, retargeted, reason);
    return 0;
}
