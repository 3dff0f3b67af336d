// FBX and COLLADA files through the whole of dravik-import, read back with
// the real runtime (skeleton loader, animation sampler, skin deformer):
// the positions it computes equal the meshes the files' exporters wrote of
// their own skinned characters, mapped through the report's scale and axis
// change, within 1e-3 of the character's height.
#include <gtest/gtest.h>
#include <string>

#include "import/import_run.h"
#include "import/imported_folder.h"
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using namespace reference_mesh;

std::string dataPath(const std::string& name) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + name; }

constexpr double kHeight = 1.8;  // what the folder's character is scaled to

// The runtime's skin of a clip at a time against an OBJ in the source's
// units, both ways round.
void expectSkinMatchesObj(ImportedFolder& folder, const std::string& clip, double seconds, const std::string& obj) {
    ImportedFolder::Frame frame;
    std::string error;
    ASSERT_TRUE(folder.sample(clip, seconds, frame, error)) << error;
    std::vector<ImportVec3> expected;
    for (const ImportVec3& p : readObj(obj).positions) expected.push_back(folder.toOurs(p));
    ASSERT_FALSE(expected.empty());
    EXPECT_LE(farthestNearest(frame.skin, expected), 1e-3 * kHeight);
    EXPECT_LE(farthestNearest(expected, frame.skin), 1e-3 * kHeight);
}

TEST(AssimpImport, TheSausageInTheRuntimeMatchesTheExportersMeshesAtFrames10And18) {
    const std::string fbx = dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx");
    TempDir temp;
    const std::string out = temp.file("sausage");
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(fbx, out, folder));
    ASSERT_TRUE(folder.hasClip("wiggle"));
    // The exporter counts frames from the file's time 0; the clip starts at
    // the take's start. The file runs at 24 frames a second; its OBJ files
    // are in its own unit, centimetres.
    const double takeStart = fbxTakeStartSeconds(fileText(fbx));
    ASSERT_GE(takeStart, 0);
    for (const int frame : {10, 18}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        expectSkinMatchesObj(folder, "wiggle", frame / 24.0 - takeStart,
                             dataPath("fbx/maya_game_sausage_wiggle_" + std::to_string(frame) + ".obj"));
    }
}

TEST(AssimpImport, BlendersHalfSkinnedQuadInTheRuntimeMatchesItsObj) {
    TempDir temp;
    const std::string out = temp.file("quad");
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(dataPath("fbx/blender_293_half_skinned_7400_binary.fbx"), out, folder));
    ASSERT_EQ(folder.clipNames().size(), 1u) << "no clip in the file: the bind pose";
    // Unit scale 100: one unit is a metre, the OBJ's unit.
    expectSkinMatchesObj(folder, folder.clipNames()[0], 0.0, dataPath("fbx/blender_293_half_skinned.obj"));
    const std::string report = fileText(out + "/import.txt");
    EXPECT_NE(report.find("unweighted: 2 vertices bound to their home joint"), std::string::npos) << report;
}

}  // namespace
