// The conversion on real files of every front end: what its options mean
// whatever the format.
#include <gtest/gtest.h>

#include <string>

#include "import/assimp_reader.h"
#include "import/bvh_reader.h"
#include "import/conversion.h"
#include "import/gltf_reader.h"

namespace {

using Reader = bool (*)(const std::string&, const ImportReadOptions&, ImportCharacter&, std::string&);

struct SourceFile {
    const char* path;  // under tests/data
    Reader read;
};

const SourceFile kFiles[] = {
    {"gltf/CesiumMan/CesiumMan.glb", readGltfCharacter},
    {"bvh/cmu_01_01.bvh", readBvhCharacter},
    {"fbx/maya_game_sausage_7500_binary_wiggle.fbx", readAssimpCharacter},
    {"collada/RiggedSimple.dae", readAssimpCharacter},
};

ImportCharacter readOrFail(const SourceFile& file) {
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(file.read(std::string(DRAVIK_TEST_DATA_DIR) + "/" + file.path, ImportReadOptions{}, c, reason))
        << file.path << ": " << reason;
    return c;
}

bool anyNoteStarts(const std::vector<std::string>& notes, const std::string& start) {
    for (const std::string& n : notes)
        if (n.rfind(start, 0) == 0) return true;
    return false;
}

}  // namespace

// --up names the source's axes over whatever its front end found: y is +Y up
// and +Z front, z is +Z up and -Y front, for every format alike; without it
// the front end's axes stand.
TEST(ConversionUpAxis, UpMeansOneThingForEveryFrontEnd) {
    const struct {
        char up;
        ImportVec3 up_, front, right;  // the source's, in its own axes
    } cases[] = {{'y', {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {'z', {0, 0, 1}, {0, -1, 0}, {1, 0, 0}}};
    for (const SourceFile& file : kFiles) {
        const ImportCharacter read = readOrFail(file);
        if (read.joints.empty()) continue;  // refused above
        std::string reason;
        Conversion asFound;
        ASSERT_TRUE(convertCharacter(read, ConversionOptions{}, asFound, reason)) << file.path << ": " << reason;
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(asFound.skeleton.axis[static_cast<size_t>(i)], read.sourceToYUp[static_cast<size_t>(i)])
                << file.path << " keeps its front end's axes";
        EXPECT_FALSE(anyNoteStarts(asFound.notes, "--up")) << file.path;
        for (const auto& k : cases) {
            ConversionOptions options;
            options.upAxis = k.up;
            Conversion conv;
            ASSERT_TRUE(convertCharacter(read, options, conv, reason)) << file.path << " --up " << k.up << ": " << reason;
            const ImportMatrix& axis = conv.skeleton.axis;
            EXPECT_EQ(transformDirection(axis, k.up_), (ImportVec3{0, 1, 0})) << file.path << " --up " << k.up;
            EXPECT_EQ(transformDirection(axis, k.front), (ImportVec3{0, 0, 1})) << file.path << " --up " << k.up;
            EXPECT_EQ(transformDirection(axis, k.right), (ImportVec3{1, 0, 0})) << file.path << " --up " << k.up;
            EXPECT_TRUE(anyNoteStarts(conv.notes, std::string("--up ") + k.up)) << file.path;
        }
    }
}
