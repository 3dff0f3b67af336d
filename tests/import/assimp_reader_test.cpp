#include "import/assimp_reader.h"

#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <cmath>
#include <map>
#include <memory>

#include "import/assimp_test_support.h"
#include "import/character_pose.h"
#include "import/gltf_reader.h"
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using namespace assimp_test;
using namespace reference_mesh;

// The skin of a clip at a time, mapped through the character's reported axis
// change and unit into metres, +Y up.
std::vector<ImportVec3> skinInMetres(const ImportCharacter& c, const ImportClip* clip, double time) {
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, clip, time));
    std::vector<ImportVec3> out;
    for (const SkinnedVertex& v : skinVertices(c, world)) {
        ImportVec3 p = transformPoint(c.sourceToYUp, v.position);
        for (double& x : p) x *= c.metresPerUnit;
        out.push_back(p);
    }
    return out;
}

double heightOf(const std::vector<ImportVec3>& points) {
    double low = 1e300, high = -1e300;
    for (const ImportVec3& p : points) {
        low = std::min(low, p[1]);
        high = std::max(high, p[1]);
    }
    return high - low;
}

// The sausage: four joints (two with a pre-rotation, joint1 scaled by its
// mesh's node), 22 quads, the clip "wiggle"; the exporter wrote its own
// skinned mesh at frames 10 and 18 beside it, in centimetres, Y up.
TEST(AssimpReaderFidelity, TheSausageMatchesTheExportersMeshesAtFrames10And18) {
    const std::string fbx = dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx");
    const double takeStart = fbxTakeStartSeconds(fileText(fbx));
    ASSERT_GE(takeStart, 0);
    // Both ways of folding the pivot nodes give the same motion: assimp's own
    // (what readAssimpCharacter does) and ours on the nodes assimp keeps.
    for (const bool keepPivotNodes : {false, true}) {
        SCOPED_TRACE(keepPivotNodes ? "pivot nodes folded by the reader" : "pivot nodes folded by assimp");
        ImportCharacter c;
        std::string reason;
        ASSERT_TRUE(readAssimpCharacterWithPivotNodes(fbx, {}, keepPivotNodes, c, reason)) << reason;
        EXPECT_EQ(c.format, "FBX");
        for (const ImportVertex& v : c.vertices) {
            ASSERT_GE(v.homeJoint, 0) << "every vertex has a joint to follow";
            ASSERT_LT(v.homeJoint, static_cast<int>(c.joints.size()));
        }
        ASSERT_EQ(c.joints.size(), 3u) << "one joint per joint, no pivot nodes";
        EXPECT_EQ(c.joints[0].name, "joint1");
        EXPECT_DOUBLE_EQ(c.metresPerUnit, 0.01);
        EXPECT_EQ(c.sourceToYUp, kImportIdentity);
        ASSERT_EQ(c.clips.size(), 1u);
        EXPECT_EQ(c.clips[0].name, "wiggle");
        const double height = heightOf(skinInMetres(c, nullptr, 0));
        ASSERT_GT(height, 0.01);
        for (const int frame : {10, 18}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const ObjMesh reference =
                readObj(dataPath("fbx/maya_game_sausage_wiggle_" + std::to_string(frame) + ".obj"));
            ASSERT_EQ(reference.positions.size(), 24u);
            std::vector<ImportVec3> expected = reference.positions;
            for (ImportVec3& p : expected)
                for (double& x : p) x *= 0.01;  // the OBJ's centimetres
            // The file runs at 24 frames a second.
            const auto ours = skinInMetres(c, &c.clips[0], frame / 24.0 - takeStart);
            EXPECT_LE(farthestNearest(ours, expected), 1e-3 * height);
            EXPECT_LE(farthestNearest(expected, ours), 1e-3 * height);
        }
    }
}

// Two of the quad's four points carry no weight; the bone is posed away
// from its bind, so the weighted two move and the others stay, as in the
// OBJ Blender wrote (metres, Y up).
TEST(AssimpReaderFidelity, BlendersHalfSkinnedQuadWithUnitScale100MatchesItsObj) {
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dataPath("fbx/blender_293_half_skinned_7400_binary.fbx"), {}, c, reason)) << reason;
    EXPECT_DOUBLE_EQ(c.metresPerUnit, 1.0);
    EXPECT_TRUE(anyLineHas(c.notes, "unit scale 100")) << "notes say what the file said";
    // The bone, and the quad's node: it hangs from no joint, so it joins the
    // skeleton as the joint its unweighted points follow, moved by nothing.
    ASSERT_EQ(c.joints.size(), 2u);
    const int plane = jointNamed(c, "Plane");
    ASSERT_GE(plane, 0);
    EXPECT_FALSE(c.joints[static_cast<size_t>(plane)].hasInverseBind);
    EXPECT_EQ(c.joints[static_cast<size_t>(plane)].parent, -1);
    ASSERT_EQ(c.vertices.size(), 4u);
    const ObjMesh obj = readObj(dataPath("fbx/blender_293_half_skinned.obj"));
    const auto ours = skinInMetres(c, nullptr, 0);
    const double height = heightOf(obj.positions);
    int unweighted = 0;
    for (size_t v = 0; v < ours.size(); ++v) {
        const size_t match = nearestIndex(ours[v], obj.positions);
        EXPECT_LE(distance(ours[v], obj.positions[match]), 1e-5 * height) << "vertex " << v;
        if (c.vertices[v].influences.empty()) {
            ++unweighted;
            EXPECT_EQ(c.vertices[v].homeJoint, plane);
        }
        // v = 0 at the image's top row: the OBJ's v turned over.
        const auto& t = obj.texCoords.at(obj.texCoordOfPosition.at(match));
        EXPECT_NEAR(c.vertices[v].texCoord[0], t[0], 1e-6);
        EXPECT_NEAR(c.vertices[v].texCoord[1], 1.0 - t[1], 1e-6);
    }
    EXPECT_EQ(unweighted, 2);
    EXPECT_EQ(farthestNearest(obj.positions, ours) <= 1e-5 * height, true) << "every OBJ point is matched";
    EXPECT_TRUE(anyLineHas(c.notes, "2 vertex(es) with no weight"));
}

// The joints' world positions of a clip at a time, mapped into metres, +Y up.
std::map<std::string, ImportVec3> jointsInMetres(const ImportCharacter& c, const ImportClip* clip, double time) {
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, clip, time));
    std::map<std::string, ImportVec3> out;
    const double scale = c.metresPerUnit > 0 ? c.metresPerUnit : 1.0;
    for (size_t j = 0; j < c.joints.size(); ++j) {
        ImportVec3 p = transformPoint(c.sourceToYUp, transformPoint(world[j], {0, 0, 0}));
        for (double& x : p) x *= scale;
        out[c.joints[j].name] = p;
    }
    return out;
}

// RiggedSimple.glb was made from RiggedSimple.dae: the same two bones, the
// same cylinder and the same clip, read by two front ends. Two differences
// lie in the files themselves. The glTF's "Armature" node turns the rig a
// quarter about the vertical, where the COLLADA's turns it by 0 degrees (its
// first bone's rest is turned instead), so at rest the cylinder, round about
// that axis, is the same, and it bends the other way: the turn between the
// two, read from the transforms above their skeletons, is applied. And the
// COLLADA holds three keys (0.04, 1.04, 2.08 s) where the glTF holds the
// exporter's curve sampled every 1/24 s: at the keys they agree to 1e-4 of
// the height, between them the curve and the straight blend of the three
// keys part by up to 4.4e-4 of it (at 0.25 s, sampled every 1/240 s).
TEST(AssimpReaderFidelity, RiggedSimpleReadsAsTheGltfMadeFromIt) {
    ImportCharacter dae, glb;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dataPath("collada/RiggedSimple.dae"), {}, dae, reason)) << reason;
    ASSERT_TRUE(readGltfCharacter(dataPath("gltf/RiggedSimple/RiggedSimple.glb"), {}, glb, reason)) << reason;
    ASSERT_EQ(dae.joints.size(), 2u);
    ASSERT_EQ(glb.joints.size(), 2u);
    ASSERT_EQ(dae.clips.size(), 1u);
    ASSERT_EQ(glb.clips.size(), 1u);
    EXPECT_NEAR(clipDuration(dae.clips[0]), clipDuration(glb.clips[0]), 1e-4);
    if (glb.metresPerUnit == 0) glb.metresPerUnit = 1;  // glTF counts in metres

    // The turn between the two rigs: the fixed transforms above their top
    // joints, each in +Y up. It turns about the vertical alone.
    const int daeTop = jointNamed(dae, "Bone"), glbTop = jointNamed(glb, "Bone");
    ASSERT_GE(daeTop, 0);
    ASSERT_GE(glbTop, 0);
    ImportMatrix daeAboveInverse;
    ASSERT_TRUE(invertMatrix(multiplyMatrices(dae.sourceToYUp, dae.joints[static_cast<size_t>(daeTop)].above),
                             daeAboveInverse));
    const ImportMatrix turn = multiplyMatrices(
        multiplyMatrices(glb.sourceToYUp, glb.joints[static_cast<size_t>(glbTop)].above), daeAboveInverse);
    const ImportVec3 up = transformDirection(turn, {0, 1, 0});
    EXPECT_NEAR(up[1], 1.0, 1e-6) << "a turn about the vertical";
    const auto turned = [&](std::vector<ImportVec3> points) {
        for (ImportVec3& p : points) p = transformDirection(turn, p);
        return points;
    };

    const double height = heightOf(skinInMetres(glb, nullptr, 0));
    ASSERT_GT(height, 0.1);
    const double end = clipDuration(glb.clips[0]);
    struct Time {
        double seconds;
        double tolerance;  // of the height
    };
    const Time times[] = {{0.0, 1e-4},       {1.0 / 24, 1e-4}, {0.3, 1e-3}, {0.7, 1e-3},
                          {25.0 / 24, 1e-4}, {1.5, 1e-3},      {end, 1e-4}};
    for (const Time& t : times) {
        SCOPED_TRACE("at " + std::to_string(t.seconds) + " s");
        const auto ours = turned(skinInMetres(dae, &dae.clips[0], t.seconds));
        const auto theirs = skinInMetres(glb, &glb.clips[0], t.seconds);
        EXPECT_LE(farthestNearest(ours, theirs), t.tolerance * height);
        EXPECT_LE(farthestNearest(theirs, ours), t.tolerance * height);
        const auto ourJoints = jointsInMetres(dae, &dae.clips[0], t.seconds);
        for (const auto& [name, p] : jointsInMetres(glb, &glb.clips[0], t.seconds)) {
            ASSERT_TRUE(ourJoints.count(name)) << name;
            EXPECT_LE(distance(transformDirection(turn, ourJoints.at(name)), p), t.tolerance * height) << name;
        }
    }
}

// The same character in text FBX: assimp writes the sausage out as FBX
// ASCII, and the front end reads it back to the same joints and skin. Only
// the rest pose: the clip does not come back from assimp's FBX writer as it
// went in (after the first key the skin is off by up to 40% of the
// height), so the motion is not compared here.
TEST(AssimpReaderFidelity, TextFbxReadsAsTheBinaryItWasWrittenFrom) {
    const std::string fbx = dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx");
    TempDir dir;
    const std::string text = dir.file("sausage_ascii.fbx");
    {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        const aiScene* scene = importer.ReadFile(fbx, 0);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        Assimp::Exporter exporter;
        ASSERT_EQ(exporter.Export(scene, "fbxa", text), AI_SUCCESS) << exporter.GetErrorString();
    }
    ASSERT_EQ(fileText(text).rfind("; FBX", 0), 0u) << "a text FBX";
    ImportCharacter binary, ascii;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(fbx, {}, binary, reason)) << reason;
    ASSERT_TRUE(readAssimpCharacter(text, {}, ascii, reason)) << reason;
    EXPECT_EQ(ascii.format, "FBX");
    ASSERT_EQ(ascii.joints.size(), binary.joints.size());
    for (size_t j = 0; j < ascii.joints.size(); ++j) EXPECT_EQ(ascii.joints[j].name, binary.joints[j].name);
    EXPECT_EQ(ascii.clips.size(), 1u);
    const auto a = skinInMetres(ascii, nullptr, 0), b = skinInMetres(binary, nullptr, 0);
    const double height = heightOf(b);
    EXPECT_LE(farthestNearest(a, b), 1e-5 * height);
    EXPECT_LE(farthestNearest(b, a), 1e-5 * height);

    // The same file saying it is 3ds Max's Z up, -Y front, in inches; and
    // once more with its right-hand axis turned round (left-handed).
    std::string max = fileText(text);
    replaceOnce(max, "\"UpAxis\", \"int\", \"Integer\", \"\", 1", "\"UpAxis\", \"int\", \"Integer\", \"\", 2");
    replaceOnce(max, "\"FrontAxis\", \"int\", \"Integer\", \"\", 2", "\"FrontAxis\", \"int\", \"Integer\", \"\", 1");
    replaceOnce(max, "\"FrontAxisSign\", \"int\", \"Integer\", \"\", 1",
                "\"FrontAxisSign\", \"int\", \"Integer\", \"\", -1");
    replaceOnce(max, "\"UnitScaleFactor\", \"double\", \"Number\", \"\", 1",
                "\"UnitScaleFactor\", \"double\", \"Number\", \"\", 2.54");
    ImportCharacter zUp;
    ASSERT_TRUE(readAssimpCharacter(dir.write("max.fbx", max), {}, zUp, reason)) << reason;
    EXPECT_DOUBLE_EQ(zUp.metresPerUnit, 0.0254);
    const ImportVec3 up = transformDirection(zUp.sourceToYUp, {0, 0, 1});
    const ImportVec3 front = transformDirection(zUp.sourceToYUp, {0, -1, 0});
    const ImportVec3 right = transformDirection(zUp.sourceToYUp, {1, 0, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(up[i], i == 1 ? 1 : 0, 1e-12);
        EXPECT_NEAR(front[i], i == 2 ? 1 : 0, 1e-12);
        EXPECT_NEAR(right[i], i == 0 ? 1 : 0, 1e-12) << "a turn, not a mirror";
    }
    EXPECT_TRUE(anyLineHas(zUp.notes, "up +Z, front -Y"));
    EXPECT_TRUE(zUp.warnings.empty());
    // assimp leaves the data in the file's axes and units: only the report says them.
    const auto raw = [](const ImportCharacter& c) {
        std::vector<ImportVec3> out;
        for (const SkinnedVertex& v : skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0))))
            out.push_back(v.position);
        return out;
    };
    EXPECT_LE(farthestNearest(raw(zUp), raw(binary)), 1e-5 * heightOf(raw(binary)));
    replaceOnce(max, "\"CoordAxisSign\", \"int\", \"Integer\", \"\", 1",
                "\"CoordAxisSign\", \"int\", \"Integer\", \"\", -1");
    ASSERT_TRUE(readAssimpCharacter(dir.write("mirror.fbx", max), {}, zUp, reason)) << reason;
    EXPECT_TRUE(anyLineHas(zUp.warnings, "left-handed"));
}

}  // namespace
