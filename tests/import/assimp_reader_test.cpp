#include "import/assimp_reader.h"

#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "import/character_pose.h"
#if __has_include("import/gltf_reader.h")
#include "import/gltf_reader.h"
#define DRAVIK_HAVE_GLTF_READER 1
#endif
#include <stb_image_write.h>
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using namespace reference_mesh;

std::string dataPath(const std::string& name) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + name; }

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

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

int jointNamed(const ImportCharacter& c, const std::string& name) {
    for (size_t j = 0; j < c.joints.size(); ++j)
        if (c.joints[j].name == name) return static_cast<int>(j);
    return -1;
}

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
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

#ifdef DRAVIK_HAVE_GLTF_READER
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
#endif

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

// A small COLLADA rig written here: centimetres, Z up; six joints in a
// chain; a quad skinned with six influences on one vertex (weights summing
// to 1.38), one (0.94) on another, none on a third; the quad's node hangs
// below J2; two animation clips on one timeline.
std::string chainDae(const std::string& j1Matrix = "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1",
                     const std::string& weightsV = "0 0 1 1 2 2 3 3 4 4 5 5 1 6 2 7 3 8") {
    std::string joints;
    std::string close;
    for (int j = 0; j < 6; ++j) {
        const std::string id = "J" + std::to_string(j);
        const std::string matrix = j == 0   ? "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1"
                                   : j == 1 ? j1Matrix
                                            : "1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1";
        joints += "<node id=\"" + id + "\" name=\"" + id + "\" sid=\"" + id +
                  "\" type=\"JOINT\"><matrix sid=\"transform\">" + matrix + "</matrix>\n";
        if (j == 2)
            joints +=
                "<node id=\"Quad\" name=\"Quad\" type=\"NODE\"><instance_controller url=\"#quad-skin\">"
                "<skeleton>#J0</skeleton></instance_controller></node>\n";
        close += "</node>";
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_geometries><geometry id="quad-mesh" name="quad"><mesh>
    <source id="quad-pos"><float_array id="quad-pos-array" count="12">0 0 0 1 0 0 1 0 1 0 0 1</float_array>
      <technique_common><accessor source="#quad-pos-array" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="quad-verts"><input semantic="POSITION" source="#quad-pos"/></vertices>
    <polylist count="1"><input semantic="VERTEX" source="#quad-verts" offset="0"/><vcount>4</vcount><p>0 1 2 3</p></polylist>
  </mesh></geometry></library_geometries>
  <library_controllers><controller id="quad-skin"><skin source="#quad-mesh">
    <bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>
    <source id="skin-joints"><Name_array id="skin-joints-array" count="6">J0 J1 J2 J3 J4 J5</Name_array>
      <technique_common><accessor source="#skin-joints-array" count="6" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
    <source id="skin-binds"><float_array id="skin-binds-array" count="96">
      1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -1 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -2 0 0 0 1
      1 0 0 0 0 1 0 0 0 0 1 -3 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -4 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 -5 0 0 0 1</float_array>
      <technique_common><accessor source="#skin-binds-array" count="6" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
    <source id="skin-weights"><float_array id="skin-weights-array" count="9">0.3 0.3 0.2 0.2 0.2 0.18 0.94 0.5 0.5</float_array>
      <technique_common><accessor source="#skin-weights-array" count="9" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
    <joints><input semantic="JOINT" source="#skin-joints"/><input semantic="INV_BIND_MATRIX" source="#skin-binds"/></joints>
    <vertex_weights count="4">
      <input semantic="JOINT" source="#skin-joints" offset="0"/><input semantic="WEIGHT" source="#skin-weights" offset="1"/>
      <vcount>6 1 2 0</vcount><v>)" +
           weightsV + R"(</v>
    </vertex_weights>
  </skin></controller></library_controllers>
  <library_animations>
    <animation id="bend">
      <source id="bend-in"><float_array id="bend-in-array" count="2">0 1</float_array>
        <technique_common><accessor source="#bend-in-array" count="2" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="bend-out"><float_array id="bend-out-array" count="32">1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1  0 -1 0 0 1 0 0 0 0 0 1 1 0 0 0 1</float_array>
        <technique_common><accessor source="#bend-out-array" count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <sampler id="bend-sampler"><input semantic="INPUT" source="#bend-in"/><input semantic="OUTPUT" source="#bend-out"/></sampler>
      <channel source="#bend-sampler" target="J1/transform"/>
    </animation>
    <animation id="lift">
      <source id="lift-in"><float_array id="lift-in-array" count="3">2 2.5 3</float_array>
        <technique_common><accessor source="#lift-in-array" count="3" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="lift-out"><float_array id="lift-out-array" count="48">1 0 0 0 0 1 0 0 0 0 1 2 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 3 0 0 0 1  1 0 0 0 0 1 0 0 0 0 1 2 0 0 0 1</float_array>
        <technique_common><accessor source="#lift-out-array" count="3" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <sampler id="lift-sampler"><input semantic="INPUT" source="#lift-in"/><input semantic="OUTPUT" source="#lift-out"/></sampler>
      <channel source="#lift-sampler" target="J2/transform"/>
    </animation>
  </library_animations>
  <library_animation_clips>
    <animation_clip id="Bend" name="Bend" start="0" end="1"><instance_animation url="#bend"/></animation_clip>
    <animation_clip id="Lift" name="Lift" start="2" end="3"><instance_animation url="#lift"/></animation_clip>
  </library_animation_clips>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
)" + joints +
           close +
           R"(
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

TEST(AssimpReaderCollada, KeepsEveryInfluenceAsStoredAndBindsUnweightedVerticesToTheirNodesJoint) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_EQ(c.format, "COLLADA");
    ASSERT_EQ(c.joints.size(), 6u) << "the joints, not the quad's node";
    ASSERT_EQ(c.vertices.size(), 4u);
    // Find the vertices by position: the file's values placed by the quad's
    // node (2 up +Z), in the source's units and axes (neither the unit nor
    // the up axis applied).
    std::map<std::string, const ImportVertex*> at;
    for (const ImportVertex& v : c.vertices) {
        std::ostringstream key;
        key << v.position[0] << " " << v.position[1] << " " << v.position[2];
        at[key.str()] = &v;
    }
    ASSERT_EQ(at.count("0 0 2") + at.count("1 0 2") + at.count("1 0 3") + at.count("0 0 3"), 4u);
    const auto sumOf = [](const ImportVertex& v) {
        double s = 0;
        for (const ImportInfluence& i : v.influences) s += i.weight;
        return s;
    };
    EXPECT_EQ(at["0 0 2"]->influences.size(), 6u) << "more than four influences kept";
    EXPECT_NEAR(sumOf(*at["0 0 2"]), 1.38, 1e-6) << "weights as stored";
    EXPECT_EQ(at["1 0 2"]->influences.size(), 1u);
    EXPECT_NEAR(sumOf(*at["1 0 2"]), 0.94, 1e-6);
    EXPECT_EQ(at["1 0 3"]->influences.size(), 2u);
    EXPECT_TRUE(at["0 0 3"]->influences.empty());
    EXPECT_EQ(at["0 0 3"]->homeJoint, jointNamed(c, "J2")) << "the quad's node hangs below J2";
    // Each influence names the joint the file names.
    std::multiset<std::string> names;
    for (const ImportInfluence& i : at["0 0 2"]->influences)
        names.insert(c.joints.at(static_cast<size_t>(i.joint)).name);
    EXPECT_EQ(names, (std::multiset<std::string>{"J0", "J1", "J2", "J3", "J4", "J5"}));
}

TEST(AssimpReaderCollada, ReportsUnitAndUpAxisWithoutApplyingThem) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_DOUBLE_EQ(c.metresPerUnit, 0.01);
    // Z up becomes +Y; the front (-Y, the way a Z-up character faces) +Z.
    const ImportVec3 up = transformDirection(c.sourceToYUp, {0, 0, 1});
    const ImportVec3 front = transformDirection(c.sourceToYUp, {0, -1, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(up[i], i == 1 ? 1 : 0, 1e-12);
        EXPECT_NEAR(front[i], i == 2 ? 1 : 0, 1e-12);
    }
    // In the source's own axes J5 stands five units up +Z, nothing above it.
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0));
    const ImportVec3 top = transformPoint(world[static_cast<size_t>(jointNamed(c, "J5"))], {0, 0, 0});
    EXPECT_NEAR(top[2], 5.0, 1e-9);
    EXPECT_NEAR(top[1], 0.0, 1e-9);
    EXPECT_TRUE(anyLineHas(c.notes, "Z_UP"));

    // --up y says the file is Y up whatever it claims.
    ImportReadOptions forced;
    forced.upAxis = 'y';
    ASSERT_TRUE(readAssimpCharacter(dir.file("chain.dae"), forced, c, reason)) << reason;
    EXPECT_EQ(c.sourceToYUp, kImportIdentity);
    // --up z on a Y-up FBX: +Z up, -Y front.
    forced.upAxis = 'z';
    ASSERT_TRUE(readAssimpCharacter(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"), forced, c, reason))
        << reason;
    const ImportVec3 forcedUp = transformDirection(c.sourceToYUp, {0, 0, 1});
    const ImportVec3 forcedFront = transformDirection(c.sourceToYUp, {0, -1, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(forcedUp[i], i == 1 ? 1 : 0, 1e-12);
        EXPECT_NEAR(forcedFront[i], i == 2 ? 1 : 0, 1e-12);
    }
    EXPECT_TRUE(anyLineHas(c.notes, "axes set"));
}

TEST(AssimpReaderCollada, AColladaFileWhoseRootComesLateIsReadByItsName) {
    // 70 KiB of comment before <COLLADA>: past what the content test looks at.
    std::string dae = chainDae();
    const size_t afterProlog = dae.find('\n') + 1;
    dae.insert(afterProlog, "<!--" + std::string(70 * 1024, 'x') + "-->\n");
    ASSERT_STREQ(assimpFormatOf(reinterpret_cast<const unsigned char*>(dae.data()), dae.size()), "");
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    EXPECT_TRUE(readAssimpCharacter(dir.write("late.dae", dae), {}, c, reason)) << reason;
    EXPECT_EQ(c.format, "COLLADA");
    EXPECT_FALSE(readAssimpCharacter(dir.write("late.xml", dae), {}, c, reason));
    EXPECT_EQ(reason, "neither FBX nor COLLADA");
}

TEST(AssimpReaderCollada, EachAnimationClipIsItsOwnClipFromItsStart) {
    TempDir dir;
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    ASSERT_EQ(c.clips.size(), 2u);
    EXPECT_EQ(c.clips[0].name, "Bend");
    EXPECT_EQ(c.clips[1].name, "Lift");
    EXPECT_NEAR(clipDuration(c.clips[0]), 1.0, 1e-9);
    EXPECT_NEAR(clipDuration(c.clips[1]), 1.0, 1e-9);
    const int j1 = jointNamed(c, "J1"), j2 = jointNamed(c, "J2");
    for (const ImportChannel& ch : c.clips[0].channels) EXPECT_EQ(ch.joint, j1) << "Bend drives J1 alone";
    for (const ImportChannel& ch : c.clips[1].channels) EXPECT_EQ(ch.joint, j2) << "Lift drives J2 alone";
    // Bend: a quarter turn about Z by its end; Lift: J2 up to 3 at its middle.
    const auto bent = sampleLocalTransforms(c, &c.clips[0], 1.0)[static_cast<size_t>(j1)];
    EXPECT_NEAR(std::fabs(bent.rotation[3]), std::sqrt(0.5), 1e-6);
    const auto lifted = sampleLocalTransforms(c, &c.clips[1], 0.5)[static_cast<size_t>(j2)];
    EXPECT_NEAR(lifted.translation[2], 3.0, 1e-6);
    const auto start = sampleLocalTransforms(c, &c.clips[1], 0.0)[static_cast<size_t>(j2)];
    EXPECT_NEAR(start.translation[2], 2.0, 1e-6);
}

// One joint, one triangle with texture coordinates, one material: a colour
// and a texture file beside the model.
std::string texturedDae(const std::string& imageFile) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="skin-img"><init_from>)" +
           imageFile + R"(</init_from></image></library_images>
  <library_effects><effect id="skin-fx"><profile_COMMON>
    <newparam sid="skin-surface"><surface type="2D"><init_from>skin-img</init_from></surface></newparam>
    <newparam sid="skin-sampler"><sampler2D><source>skin-surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="skin-sampler" texcoord="UVMap"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="skin-mat" name="skin"><instance_effect url="#skin-fx"/></material></library_materials>
  <library_geometries><geometry id="tri-mesh"><mesh>
    <source id="tri-pos"><float_array id="tri-pos-array" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-pos-array" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="tri-uv"><float_array id="tri-uv-array" count="6">0 0 1 0 0 0.75</float_array>
      <technique_common><accessor source="#tri-uv-array" count="3" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-verts"><input semantic="POSITION" source="#tri-pos"/></vertices>
    <triangles count="1" material="skin-symbol">
      <input semantic="VERTEX" source="#tri-verts" offset="0"/><input semantic="TEXCOORD" source="#tri-uv" offset="1" set="0"/>
      <p>0 0 1 1 2 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_controllers><controller id="tri-skin"><skin source="#tri-mesh">
    <source id="tri-joints"><Name_array id="tri-joints-array" count="1">Root</Name_array>
      <technique_common><accessor source="#tri-joints-array" count="1" stride="1"><param name="JOINT" type="name"/></accessor></technique_common></source>
    <source id="tri-binds"><float_array id="tri-binds-array" count="16">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</float_array>
      <technique_common><accessor source="#tri-binds-array" count="1" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
    <source id="tri-weights"><float_array id="tri-weights-array" count="1">1</float_array>
      <technique_common><accessor source="#tri-weights-array" count="1" stride="1"><param name="WEIGHT" type="float"/></accessor></technique_common></source>
    <joints><input semantic="JOINT" source="#tri-joints"/><input semantic="INV_BIND_MATRIX" source="#tri-binds"/></joints>
    <vertex_weights count="3">
      <input semantic="JOINT" source="#tri-joints" offset="0"/><input semantic="WEIGHT" source="#tri-weights" offset="1"/>
      <vcount>1 1 1</vcount><v>0 0 0 0 0 0</v>
    </vertex_weights>
  </skin></controller></library_controllers>
  <library_visual_scenes><visual_scene id="Scene">
    <node id="Root" name="Root" sid="Root" type="JOINT"><matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>
    <node id="Tri" name="Tri"><instance_controller url="#tri-skin"><skeleton>#Root</skeleton>
      <bind_material><technique_common><instance_material symbol="skin-symbol" target="#skin-mat">
        <bind_vertex_input semantic="UVMap" input_semantic="TEXCOORD" input_set="0"/>
      </instance_material></technique_common></bind_material></instance_controller></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

TEST(AssimpReaderMaterials, ATextureBesideTheFileIsDecodedTopRowFirst) {
    TempDir dir;
    // 2 x 2: red, green on the top row; blue, white below.
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readAssimpCharacter(dir.write("tri.dae", texturedDae("skin.png")), {}, c, reason)) << reason;
    ASSERT_EQ(c.triangles.size(), 1u);
    ASSERT_GE(c.triangles[0].material, 0);
    const ImportMaterial& m = c.materials.at(static_cast<size_t>(c.triangles[0].material));
    EXPECT_EQ(m.name, "skin");
    ASSERT_GE(m.image, 0);
    const ImportImage& image = c.images.at(static_cast<size_t>(m.image));
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba, std::vector<uint8_t>(pixels, pixels + 16));
    // The file's t = 0.75 (a quarter below the top) becomes v = 0.25.
    bool found = false;
    for (const ImportVertex& v : c.vertices)
        if (v.position[1] == 1.0) {
            found = true;
            EXPECT_NEAR(v.texCoord[1], 0.25, 1e-6);
        }
    EXPECT_TRUE(found);

    // A texture that is not there leaves the base colour and a warning.
    ASSERT_TRUE(readAssimpCharacter(dir.write("lost.dae", texturedDae("C:\\art\\lost.png")), {}, c, reason)) << reason;
    ASSERT_EQ(c.materials.size(), 1u);
    EXPECT_EQ(c.materials[0].image, -1);
    EXPECT_TRUE(anyLineHas(c.warnings, "\"lost.png\" not found"));
    // Nor is a named pipe in its place, which nobody writes to: passed over
    // at once, not waited on.
    ASSERT_EQ(mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    ASSERT_TRUE(readAssimpCharacter(dir.write("pipe.dae", texturedDae("pipe.png")), {}, c, reason)) << reason;
    EXPECT_EQ(c.materials.at(0).image, -1);
    EXPECT_TRUE(anyLineHas(c.warnings, "\"pipe.png\" not found"));

    // One whose header claims to be 17,000 pixels wide is not decoded at all.
    std::string huge = fileText(dir.file("skin.png"));
    const unsigned char width[4] = {0, 0, 0x42, 0x68};  // 17000, big-endian: the IHDR width
    huge.replace(16, 4, reinterpret_cast<const char*>(width), 4);
    dir.write("huge.png", huge);
    ASSERT_TRUE(readAssimpCharacter(dir.write("huge.dae", texturedDae("huge.png")), {}, c, reason)) << reason;
    EXPECT_EQ(c.materials.at(0).image, -1);
    EXPECT_TRUE(anyLineHas(c.warnings, "larger than 16384 pixels a side"));
}

TEST(AssimpReaderFormat, TellsFbxAndColladaByTheirFirstBytes) {
    struct Case {
        std::string bytes;
        std::string format;
    } cases[] = {
        {std::string("Kaydara FBX Binary  \0\x1a\0", 23), "FBX"},
        {"; FBX 7.4.0 project file\n; ----\nFBXHeaderExtension:  {\n", "FBX"},
        {"FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n", "FBX"},
        {"<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">", "COLLADA"},
        {"glTF\x02\0\0\0", ""},
        {"{\"asset\":{\"version\":\"2.0\"}}", ""},
        {"HIERARCHY\nROOT Hips\n", ""},
        {"v 0 0 0\nv 1 0 0\n", ""},
        {"Kaydara FBX", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(assimpFormatOf(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.format)
            << c.bytes;
}

TEST(AssimpReaderRefusals, RefusesWhatIsNotAWholeSoundFbxOrColladaFileWithOneLine) {
    TempDir dir;
    const std::string sausage = fileText(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"));
    const std::string dae = chainDae();
    std::string noSkin = dae;
    {
        // No controller instance and no animation: nothing to make a skeleton of.
        const size_t a = noSkin.find("<instance_controller");
        const size_t b = noSkin.find("</instance_controller>") + std::strlen("</instance_controller>");
        noSkin.erase(a, b - a);
        const size_t c = noSkin.find("<library_animations>");
        const size_t d = noSkin.find("</library_animation_clips>") + std::strlen("</library_animation_clips>");
        noSkin.erase(c, d - c);
    }
    std::string fewerLists = dae;
    replaceOnce(fewerLists, "<vertex_weights count=\"4\">", "<vertex_weights count=\"3\">");
    replaceOnce(fewerLists, "<vcount>6 1 2 0</vcount>", "<vcount>6 1 2</vcount>");
    // Places where assimp 5.2 reads past its arrays, or stops the process on
    // an assertion, unless they are checked first.
    std::string pastNumbers = dae;
    replaceOnce(pastNumbers, "count=\"3\" stride=\"16\"", "count=\"3\" stride=\"19\"");
    std::string wordCount = dae;
    replaceOnce(wordCount, "id=\"skin-joints-array\" count=\"6\"", "id=\"skin-joints-array\" count=\"-\"");
    // Its first joint bears the name of the scene, which assimp gives the
    // node above everything.
    std::string rootBone = dae;
    replaceOnce(rootBone, "<node id=\"J0\" name=\"J0\"", "<node id=\"J0\" name=\"Scene\"");
    // Deep enough that parsing it recursively would overflow the stack.
    std::string deep = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    for (int i = 0; i < 200000; ++i) deep += "<node>";
    for (int i = 0; i < 200000; ++i) deep += "</node>";
    deep += "</COLLADA>";
    // The same depth hidden from a byte scan: a UTF-8 lead byte that would
    // take the "<" after it (read byte by byte, it nests nothing), a
    // character reference that reaches across markup.
    std::string cutUtf8 = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    for (int i = 0; i < 200000; ++i) cutUtf8 += "\xDA<<node>";
    std::string references = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\">";
    for (int i = 0; i < 120000; ++i) references += "&#<#;<node>";
    std::string attributes = "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"><node";
    for (int i = 0; i < 90000; ++i) attributes += " a" + std::to_string(i) + "=''";
    attributes += "/></COLLADA>";
    // Sparse: refused by its size before a byte of it is read.
    const std::string hugeFile = dir.write("huge.fbx", "Kaydara FBX Binary  ");
    std::filesystem::resize_file(hugeFile, (std::uintmax_t(1) << 30) + 1);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;  // a part of the expected line
    } cases[] = {
        {"an empty file", dir.write("empty.fbx", ""), "empty"},
        {"a folder", dir.path(), "not a regular file"},
        {"no file at all", dir.file("missing.dae"), "cannot be opened"},
        {"a file larger than 1 GiB", hugeFile, "larger than 1 GiB"},
        {"an OBJ file", dir.write("mesh.fbx", fileText(dataPath("fbx/blender_293_half_skinned.obj"))),
         "neither FBX nor COLLADA"},
        {"a binary FBX cut short", dir.write("short.fbx", sausage.substr(0, sausage.size() / 3)),
         "assimp cannot read it"},
        {"a COLLADA file cut short", dir.write("short.dae", dae.substr(0, dae.size() / 2)), "not well-formed XML"},
        {"a COLLADA file assimp cannot make sense of",
         dir.write("odd.dae",
                   "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"><scene><instance_visual_scene "
                   "url=\"#none\"/></scene></COLLADA>"),
         "assimp cannot read it"},
        {"a joint matrix that is not a number", dir.write("nan.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 nan 0 0 0 1")),
         "not finite"},
        {"a weight naming a joint the skin does not have",
         dir.write("joint.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1", "0 0 1 1 2 2 3 3 4 4 9 5 1 6 2 7 3 8")),
         "names a joint or weight it does not have"},
        {"a weight list shorter than its counts",
         dir.write("few.dae", chainDae("1 0 0 0 0 1 0 0 0 0 1 1 0 0 0 1", "0 0 1 1 2 2 3 3 4 4 5 5 1 6 2 7")),
         "not as long as its counts say"},
        {"an animation source read past its numbers", dir.write("past.dae", pastNumbers), "reads past its numbers"},
        {"an array count that is not a number", dir.write("count.dae", wordCount), "not a number"},
        {"fewer weight lists than positions", dir.write("lists.dae", fewerLists), "fewer weight lists"},
        {"no bones and no animation", dir.write("static.dae", noSkin), "no bones and no animated nodes"},
        {"a bone that is the scene's root node", dir.write("root.dae", rootBone), "is the scene's root node"},
        {"XML nested 200000 deep", dir.write("deep.dae", deep), "nests its XML deeper than 1024 levels"},
        {"XML nested deep behind cut UTF-8", dir.write("cut.dae", cutUtf8), "not well-formed XML"},
        {"XML nested deep behind character references", dir.write("refs.dae", references),
         "nests its XML deeper than 1024 levels"},
        {"an element of 90000 attributes", dir.write("wide.dae", attributes), "of more than 256 attributes"},
        {"UTF-8 cut by the end of the file", dir.write("end.dae", "<?xml version=\"1.0\"?><COLLADA>\xC3"),
         "not well-formed XML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportCharacter character;
        std::string reason;
        EXPECT_FALSE(readAssimpCharacter(c.path, {}, character, reason));
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        EXPECT_EQ(reason.find(".fbx"), std::string::npos) << "the caller names the file: " << reason;
        EXPECT_EQ(reason.find(".dae"), std::string::npos) << "the caller names the file: " << reason;
        EXPECT_EQ(reason.find("$$$"), std::string::npos) << reason;
    }
}

// A digit or two changed in a polygon list once let assimp size its arrays
// from the changed counts and grow past 16 GB: each is refused before assimp
// reads the file, in one line, however the file names its mesh.
TEST(AssimpReaderRefusals, PolygonListsThatClaimMoreThanTheyHoldAreRefusedFirst) {
    std::ifstream in(dataPath("collada/RiggedSimple.dae"), std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string sample = whole.str();
    auto changed = [&](const std::string& from, const std::string& to) {
        std::string text = sample;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a corner count of millions", changed("<vcount>3 3", "<vcount>3000000 3"), "corner count that is not a count"},
        {"one corner more", changed("<vcount>3 3", "<vcount>4 3"), "indices are not as many as its counts say"},
        {"a polygon count of billions", changed("count=\"188\"", "count=\"1880000000\""),
         "has a count that is not a count"},
        {"fewer corner counts than polygons", changed("count=\"188\"", "count=\"189\""),
         "<vcount> does not hold one number per polygon"},
        {"an offset of billions", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"4000000000\""),
         "input offset that is not a count up to 64"},
        {"a negative offset", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"-1\""),
         "input offset that is not a count up to 64"},
        {"a further offset", changed("mesh-normals\" offset=\"1\"", "mesh-normals\" offset=\"2\""),
         "indices are not as many as its counts say"},
        {"an index past the positions", changed("<p>1 0 3", "<p>100000 0 3"), "index past the entries of its source"},
        {"an index that is no number", changed("<p>1 0 3", "<p>1 0x 3"), "index that is not a number"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool lineBreakInId : {false, true}) {
            std::string text = c.text;
            if (lineBreakInId) text.replace(text.find("id=\"Cylinder-mesh\""), 18, "id=\"Cylinder\n\x01mesh\"");
            ImportCharacter character;
            std::string reason;
            EXPECT_FALSE(readAssimpCharacter(dir.write("bad.dae", text), {}, character, reason));
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_NE(reason.find(lineBreakInId ? "mesh \"Cylinder\\x0A\\x01mesh\"" : "mesh \"Cylinder-mesh\""),
                      std::string::npos)
                << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

// assimp 5.2 frees memory twice when it reads a text FBX with an embedded
// texture written by its own FBX writer: the reading happens in a child
// process first, so this is a refusal, not the end of the program.
TEST(AssimpReaderRefusals, AFileThatCrashesAssimpIsRefusedAndTheProgramGoesOn) {
    TempDir dir;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    const std::string png = fileText(dir.file("skin.png"));
    const std::string text = dir.file("embedded.fbx");
    {
        Assimp::Importer importer;
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        ASSERT_NE(importer.ReadFile(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"), 0), nullptr);
        std::unique_ptr<aiScene> scene(importer.GetOrphanedScene());
        auto* texture = new aiTexture;
        texture->mWidth = static_cast<unsigned>(png.size());
        texture->mHeight = 0;
        std::strcpy(texture->achFormatHint, "png");
        texture->pcData = new aiTexel[(png.size() + 3) / 4];
        std::memcpy(texture->pcData, png.data(), png.size());
        texture->mFilename = aiString("skin.png");
        scene->mNumTextures = 1;
        scene->mTextures = new aiTexture* [1] { texture };
        const aiString embedded("*0");
        scene->mMaterials[0]->AddProperty(&embedded, AI_MATKEY_TEXTURE_DIFFUSE(0));
        Assimp::Exporter exporter;
        ASSERT_EQ(exporter.Export(scene.get(), "fbxa", text), AI_SUCCESS) << exporter.GetErrorString();
    }
    ImportCharacter c;
    std::string reason;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readAssimpCharacter(text, {}, c, reason));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the caller prints the one line";
    EXPECT_NE(reason.find("assimp cannot read it: its reader crashed"), std::string::npos) << reason;
    // And the next file reads as ever.
    EXPECT_TRUE(readAssimpCharacter(dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx"), {}, c, reason)) << reason;
}

TEST(AssimpReaderRefusals, AssimpsLogIsQuietUnlessVerbose) {
    TempDir dir;
    const std::string fbx = dataPath("fbx/maya_game_sausage_7500_binary_wiggle.fbx");
    const std::string sausage = fileText(fbx);
    const std::string shortFbx = dir.write("short.fbx", sausage.substr(0, sausage.size() / 3));
    ImportCharacter c;
    std::string reason;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readAssimpCharacter(shortFbx, {}, c, reason));
    EXPECT_TRUE(readAssimpCharacter(fbx, {}, c, reason)) << reason;
    EXPECT_TRUE(readAssimpCharacter(dir.write("chain.dae", chainDae()), {}, c, reason)) << reason;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ImportReadOptions verbose;
    verbose.verbose = true;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(readAssimpCharacter(shortFbx, verbose, c, reason));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
