#include "import/assimp_morphs.h"

#include <assimp/config.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "import/assimp_reader.h"
#include "import/character_pose.h"
#include "import/import_run.h"
#include "import/reference_mesh.h"
#include "support/temp_dir.h"

namespace {

using reference_mesh::fileText;

const std::string kCube = std::string(DRAVIK_TEST_DATA_DIR) + "/fbx/morph_cube_7400_ascii.fbx";

bool has(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The hand-made cube, evaluated from its own numbers (see the file's head):
// corners at x, z = +-1 and y = 0 or 2; Stretch lifts the top corners by 1,
// Bulge moves the corners at x = +1 out by 0.5; both weighed linearly
// between their keys, held before the first and after the last.
struct Key {
    double time, weight;
};
double weightAt(const std::vector<Key>& keys, double t) {
    if (t <= keys.front().time) return keys.front().weight;
    for (size_t k = 1; k < keys.size(); ++k)
        if (t <= keys[k].time) {
            const double u = (t - keys[k - 1].time) / (keys[k].time - keys[k - 1].time);
            return keys[k - 1].weight + u * (keys[k].weight - keys[k - 1].weight);
        }
    return keys.back().weight;
}
const std::vector<Key> kStretchKeys{{0, 0}, {1, 1}, {2, 0.25}};
const std::vector<Key> kBulgeKeys{{0.5, 0.8}, {2, 0.2}};

std::vector<ImportVec3> cubeCorners(double stretch, double bulge) {
    std::vector<ImportVec3> corners;
    for (double y : {0.0, 2.0})
        for (double z : {-1.0, 1.0})
            for (double x : {-1.0, 1.0})
                corners.push_back({x + (x > 0 ? 0.5 * bulge : 0), y + (y > 0 ? stretch : 0), z});
    return corners;
}

// The cube as written, turned, squashed and moved by its node, split in two
// meshes by two materials (assimp then makes two meshes of one node, which
// share its targets), or skinned to a bone that turns while it morphs.
struct Variant {
    const char* name;
    std::function<void(std::string&)> edit;  // of the file's text
    // A point of the morphed cube's own space into the scene's at a time.
    std::function<ImportVec3(const ImportVec3&, double)> place;
};

void PrintTo(const Variant& variant, std::ostream* os) { *os << variant.name; }

const char* const kNodeProperties = "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,0\n";

void turnSquashAndMove(std::string& text) {
    replaceOnce(text, kNodeProperties,
                "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",3,0,1\n"
                "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,90,0\n"
                "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,0.5,1\n");
}

// Faces 0-2 take the first material, 3-5 the second.
void splitByTwoMaterials(std::string& text) {
    replaceOnce(text, "\t\tLayer: 0 {\n",
                "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
                "\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
                "\t\t\tMaterials: *6 {\n\t\t\t\ta: 0,0,0,1,1,1\n\t\t\t}\n\t\t}\n\t\tLayer: 0 {\n");
    replaceOnce(text, "\t\t\t\tTypedIndex: 0\n\t\t\t}\n",
                "\t\t\t\tTypedIndex: 0\n\t\t\t}\n\t\t\tLayerElement:  {\n"
                "\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n");
    replaceOnce(text, "\tDeformer: 400,",
                "\tMaterial: 1001, \"Material::Red\", \"\" {\n\t\tVersion: 102\n\t}\n"
                "\tMaterial: 1002, \"Material::Blue\", \"\" {\n\t\tVersion: 102\n\t}\n\tDeformer: 400,");
    replaceOnce(text, "\tC: \"OO\",100,300\n", "\tC: \"OO\",100,300\n\tC: \"OO\",1001,300\n\tC: \"OO\",1002,300\n");
}

// A bone "Bone" at the origin binds every corner with weight 1 and turns
// about +Z from 0 at 0 s to 90 degrees at 2 s: the targets move the cube
// in its bind pose, then the skin turns it.
void skinToATurningBone(std::string& text) {
    const std::string key = "\t\tKeyVer: 4008\n\t\tKeyTime: *2 {\n\t\t\ta: 0,92372316000\n\t\t}\n"
                            "\t\tKeyValueFloat: *2 {\n\t\t\ta: 0,90\n\t\t}\n";
    const std::string identity = "{\n\t\t\ta: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n\t\t}\n";
    replaceOnce(text, "\tDeformer: 400,",
                "\tModel: 310, \"Model::Bone\", \"LimbNode\" {\n\t\tVersion: 232\n\t}\n"
                "\tNodeAttribute: 311, \"NodeAttribute::Bone\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n"
                "\tDeformer: 410, \"Deformer::Skin\", \"Skin\" {\n\t\tVersion: 101\n\t}\n"
                "\tDeformer: 411, \"SubDeformer::Bone\", \"Cluster\" {\n\t\tVersion: 100\n"
                "\t\tIndexes: *8 {\n\t\t\ta: 0,1,2,3,4,5,6,7\n\t\t}\n"
                "\t\tWeights: *8 {\n\t\t\ta: 1,1,1,1,1,1,1,1\n\t\t}\n"
                "\t\tTransform: *16 " + identity + "\t\tTransformLink: *16 " + identity + "\t}\n"
                "\tAnimationCurveNode: 803, \"AnimCurveNode::R\", \"\" {\n\t\tProperties70:  {\n"
                "\t\t\tP: \"d|Z\", \"Number\", \"\", \"A\",0\n\t\t}\n\t}\n"
                "\tAnimationCurve: 903, \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n" + key + "\t}\n"
                "\tDeformer: 400,");
    replaceOnce(text, "\tC: \"OO\",400,100\n",
                "\tC: \"OO\",400,100\n\tC: \"OO\",310,0\n\tC: \"OO\",311,310\n\tC: \"OO\",410,100\n"
                "\tC: \"OO\",411,410\n\tC: \"OO\",310,411\n\tC: \"OO\",803,700\n"
                "\tC: \"OP\",803,310, \"Lcl Rotation\"\n\tC: \"OP\",903,803, \"d|Z\"\n");
}

ImportVec3 turnedByTheBone(const ImportVec3& p, double t) {
    const double angle = std::acos(-1.0) / 2 * std::min(1.0, std::max(0.0, t / 2));
    const double c = std::cos(angle), s = std::sin(angle);
    return {c * p[0] - s * p[1], s * p[0] + c * p[1], p[2]};
}

class FbxMorphCube : public ::testing::TestWithParam<Variant> {};

// The imported folder, played by the runtime, puts every vertex where the
// file's definition puts its corner, at times before, on and between keys.
TEST_P(FbxMorphCube, PlaysAsItsBlendShapesDefine) {
    const Variant& variant = GetParam();
    std::string text = fileText(kCube);
    variant.edit(text);
    TempDir dir;
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(dir.write("cube.fbx", text), dir.file("out"), folder));
    ASSERT_EQ(folder.clipNames(), std::vector<std::string>{"Breathe"});
    ASSERT_EQ(folder.skeleton().morphs().targets.size(), 2u) << "one target per blend-shape channel";
    auto expected = [&](double t) {
        std::vector<ImportVec3> corners = cubeCorners(weightAt(kStretchKeys, t), weightAt(kBulgeKeys, t));
        for (ImportVec3& c : corners) c = folder.toOurs(variant.place(c, t));
        return corners;
    };
    // Which corner each vertex is: its place at the first key.
    ImportedFolder::Frame frame;
    std::string error;
    ASSERT_TRUE(folder.sample("Breathe", 0, frame, error)) << error;
    ASSERT_EQ(frame.skin.size(), 24u);
    std::vector<size_t> cornerOf;
    for (const ImportVec3& p : frame.skin) cornerOf.push_back(reference_mesh::nearestIndex(p, expected(0)));
    const double height = 1.8;
    for (double t : {-0.1, 0.0, 0.25, 0.5, 0.75, 1.0, 1.3, 1.75, 2.0, 2.4}) {
        ASSERT_TRUE(folder.sample("Breathe", std::max(0.0, t), frame, error)) << error;
        const std::vector<ImportVec3> corners = expected(std::max(0.0, t));
        double worst = 0;
        for (size_t v = 0; v < frame.skin.size(); ++v)
            worst = std::max(worst, distance(frame.skin[v], corners[cornerOf[v]]));
        EXPECT_LT(worst, 1e-4 * height) << "at " << t << " s";
    }
    // Three vertices at each corner: every corner has its own.
    for (size_t c = 0; c < 8; ++c) EXPECT_EQ(std::count(cornerOf.begin(), cornerOf.end(), c), 3) << "corner " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FbxMorphCube,
    ::testing::Values(Variant{"AsWritten", [](std::string&) {}, [](const ImportVec3& p, double) { return p; }},
                      // Scaled 0.5 along y, then turned a quarter about +Y, then moved.
                      Variant{"TurnedSquashedAndMoved", turnSquashAndMove,
                              [](const ImportVec3& p, double) { return ImportVec3{3 + p[2], 0.5 * p[1], 1 - p[0]}; }},
                      Variant{"SplitByTwoMaterials", splitByTwoMaterials,
                              [](const ImportVec3& p, double) { return p; }},
                      Variant{"SkinnedToATurningBone", skinToATurningBone, turnedByTheBone}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The report names each target by its channel, with the vertices it moves
// (four corners, three vertices each), and says where the default weights
// come from.
TEST(FbxMorphReport, NamesEachTargetWithTheVerticesItMoves) {
    TempDir dir;
    const ImportRun run = runDravikImport(kCube, dir.file("out"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string report = fileText(dir.file("out") + "/import.txt");
    for (const char* line : {"note: morph target 0 'Stretch': 12 vertices moved",
                             "note: morph target 1 'Bulge': 12 vertices moved",
                             "note: FBX blend shapes: assimp hands over no DeformPercent, so every default weight is 0"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(report.find("left out"), std::string::npos) << report;
}

// The morph functions alone on a scene as assimp reads it: the cube's
// vertices as they are, in their own space, one joint, the first clip.
struct CubeMorphs {
    bool ok = false;
    std::string reason;
    ImportCharacter character;
    ImportClip clip;
};
CubeMorphs readCubeMorphs(const aiScene& scene) {
    CubeMorphs out;
    ImportCharacter& c = out.character;
    c.joints.resize(1);
    const aiMesh& mesh = *scene.mMeshes[0];
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        ImportVertex vertex;
        vertex.position = {mesh.mVertices[v].x, mesh.mVertices[v].y, mesh.mVertices[v].z};
        vertex.normal = {mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z};
        c.vertices.push_back(vertex);
    }
    AssimpMorphs morphs;
    const aiNode& node = *scene.mRootNode->mChildren[0];
    out.ok = morphs.addMesh(node, mesh, 0, 0, kImportIdentity, kImportIdentity, c, out.reason) &&
             morphs.finish(c, out.reason) &&
             morphs.readChannels(*scene.mAnimations[0], scene.mAnimations[0]->mTicksPerSecond, "clip 'Breathe'",
                                 out.clip, c, out.reason);
    return out;
}

// The cube's scene as assimp reads it from `text`.
const aiScene* readScene(Assimp::Importer& importer, const std::string& text) {
    const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "fbx");
    EXPECT_NE(scene, nullptr) << importer.GetErrorString();
    if (scene && (scene->mNumMeshes != 1 || scene->mNumAnimations != 1 || scene->mRootNode->mNumChildren != 1)) {
        ADD_FAILURE() << "not the cube's scene";
        return nullptr;
    }
    return scene;
}

// The front end's record of the cube: the targets by their channels' names,
// each moving its four corners, and one weights channel per target with the
// keys of its own curve.
TEST(FbxMorphRead, TheCubesTargetsAndTheirWeightsChannels) {
    Assimp::Importer importer;
    const aiScene* scene = readScene(importer, fileText(kCube));
    ASSERT_NE(scene, nullptr);
    const CubeMorphs read = readCubeMorphs(*scene);
    ASSERT_TRUE(read.ok) << read.reason;
    const ImportCharacter& c = read.character;
    ASSERT_EQ(c.morphTargets.size(), 2u);
    EXPECT_EQ(c.morphTargets[0].name, "Stretch");
    EXPECT_EQ(c.morphTargets[1].name, "Bulge");
    for (size_t t = 0; t < 2; ++t) {
        const ImportMorphTarget& target = c.morphTargets[t];
        EXPECT_EQ(target.defaultWeight, 0.0) << "assimp keeps no DeformPercent";
        ASSERT_EQ(target.positionDeltas.size(), c.vertices.size());
        size_t moved = 0;
        for (size_t v = 0; v < c.vertices.size(); ++v) {
            const ImportVec3& p = c.vertices[v].position;
            const bool moves = t == 0 ? p[1] > 1 : p[0] > 0;
            const ImportVec3 full = t == 0 ? ImportVec3{0, 1, 0} : ImportVec3{0.5, 0, 0};
            const ImportVec3 delta = moves ? full : ImportVec3{0, 0, 0};
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(target.positionDeltas[v][i], delta[i], 1e-6) << t << " " << v;
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(target.normalDeltas[v][i], 0, 1e-6);
            moved += moves;
        }
        EXPECT_EQ(moved, 12u) << "four corners, three vertices each";
    }
    std::vector<const ImportChannel*> weights;
    for (const ImportChannel& ch : read.clip.channels)
        if (ch.path == ImportPath::Weights) weights.push_back(&ch);
    ASSERT_EQ(weights.size(), 2u);
    for (size_t t = 0; t < 2; ++t) {
        const std::vector<Key>& keys = t == 0 ? kStretchKeys : kBulgeKeys;
        EXPECT_EQ(weights[t]->firstMorphTarget, static_cast<int>(t));
        EXPECT_EQ(weights[t]->componentsPerKey, 1);
        EXPECT_EQ(weights[t]->interpolation, ImportInterpolation::Linear);
        ASSERT_EQ(weights[t]->times.size(), keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            EXPECT_NEAR(weights[t]->times[k], keys[k].time, 1e-9);
            EXPECT_NEAR(weights[t]->values[k], keys[k].weight, 1e-6);
        }
    }
    EXPECT_FALSE(has(c.warnings, "morph")) << "nothing of the blend shapes is left out";
}

// A channel with an in-between shape: assimp hands over both shapes under
// the channel's name while the keys count channels. The full shape is kept
// and the keys still weigh the channel they name.
TEST(FbxMorphRead, AnInBetweenShapeIsLeftOutAndTheKeysStillWeighTheirChannel) {
    std::string text = fileText(kCube);
    replaceOnce(text, "\t\tFullWeights: *1 {\n\t\t\ta: 100\n", "\t\tFullWeights: *2 {\n\t\t\ta: 50,100\n");
    replaceOnce(text, "\tGeometry: 202,",
                "\tGeometry: 203, \"Geometry::StretchHalf\", \"Shape\" {\n\t\tVersion: 100\n"
                "\t\tIndexes: *1 {\n\t\t\ta: 4\n\t\t}\n\t\tVertices: *3 {\n\t\t\ta: 0,0.25,0\n\t\t}\n"
                "\t\tNormals: *3 {\n\t\t\ta: 0,0,0\n\t\t}\n\t}\n\tGeometry: 202,");
    replaceOnce(text, "\tC: \"OO\",201,501\n", "\tC: \"OO\",203,501\n\tC: \"OO\",201,501\n");
    Assimp::Importer importer;
    const aiScene* scene = readScene(importer, text);
    ASSERT_NE(scene, nullptr);
    const CubeMorphs read = readCubeMorphs(*scene);
    ASSERT_TRUE(read.ok) << read.reason;
    const ImportCharacter& c = read.character;
    EXPECT_TRUE(has(c.warnings, "1 in-between blend shape(s) left out"));
    ASSERT_EQ(c.morphTargets.size(), 2u);
    EXPECT_EQ(c.morphTargets[0].name, "Stretch");
    EXPECT_EQ(c.morphTargets[1].name, "Bulge");
    double lifted = 0;
    for (const ImportVec3& d : c.morphTargets[0].positionDeltas) lifted = std::max(lifted, d[1]);
    EXPECT_NEAR(lifted, 1.0, 1e-6) << "the full shape, not the in-between";
    ASSERT_FALSE(read.clip.channels.empty());
    EXPECT_EQ(read.clip.channels[0].firstMorphTarget, 0);
    EXPECT_EQ(read.clip.channels[0].times.size(), kStretchKeys.size()) << "Stretch's own keys";
}

// What assimp hands over, held to what it claims. The cube's scene as
// assimp reads it, changed as a faulty reader could leave it, then read by
// the morph functions alone.
struct Lie {
    const char* name;
    std::function<void(aiScene&)> change;
    const char* refusal;  // a part of the one line, or null when it is read
    const char* warning;  // a part of a warning when it is read, or null
    size_t weightChannels;
};

void PrintTo(const Lie& lie, std::ostream* os) { *os << lie.name; }

class FbxMorphLies : public ::testing::TestWithParam<Lie> {};

TEST_P(FbxMorphLies, AreRefusedOrDroppedWithOneLine) {
    const Lie& lie = GetParam();
    Assimp::Importer importer;
    const aiScene* read = readScene(importer, fileText(kCube));
    ASSERT_NE(read, nullptr);
    lie.change(const_cast<aiScene&>(*read));
    const CubeMorphs morphs = readCubeMorphs(*read);
    const bool ok = morphs.ok;
    const std::string& reason = morphs.reason;
    const ImportCharacter& c = morphs.character;
    if (lie.refusal) {
        EXPECT_FALSE(ok);
        EXPECT_NE(reason.find(lie.refusal), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line";
        return;
    }
    ASSERT_TRUE(ok) << reason;
    if (lie.warning) {
        EXPECT_TRUE(has(c.warnings, lie.warning));
    }
    EXPECT_EQ(morphs.clip.channels.size(), lie.weightChannels);
    for (const ImportMorphTarget& target : c.morphTargets) EXPECT_EQ(target.positionDeltas.size(), c.vertices.size());
}

aiMeshMorphAnim& morphChannel(aiScene& s) { return *s.mAnimations[0]->mMorphMeshChannels[0]; }
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, FbxMorphLies,
    ::testing::Values(
        Lie{"AsRead", [](aiScene&) {}, nullptr, nullptr, 2},
        Lie{"AShapeShortOfVertices", [](aiScene& s) { s.mMeshes[0]->mAnimMeshes[1]->mNumVertices = 23; },
            "morph target 1 \"Bulge\" has 23 vertices for the mesh's 24", nullptr, 0},
        Lie{"AShapeVertexNotFinite", [](aiScene& s) { s.mMeshes[0]->mAnimMeshes[0]->mVertices[5].y = kNaN; },
            "morph target 0 \"Stretch\" has a vertex that is not finite", nullptr, 0},
        Lie{"AShapeNormalNotFinite", [](aiScene& s) { s.mMeshes[0]->mAnimMeshes[1]->mNormals[2].x = kNaN; },
            "has a vertex that is not finite", nullptr, 0},
        Lie{"AKeyWeighsATargetTheMeshHasNot", [](aiScene& s) { morphChannel(s).mKeys[1].mValues[0] = 2; },
            "weighs morph target 2 of a mesh with 2", nullptr, 0},
        Lie{"AWeightNotFinite", [](aiScene& s) { morphChannel(s).mKeys[0].mWeights[0] = kNaN; }, "are not finite",
            nullptr, 0},
        Lie{"AKeyTimeNotFinite", [](aiScene& s) { morphChannel(s).mKeys[2].mTime = kNaN; }, "are not finite",
            nullptr, 0},
        // Key 3 weighs target 0 after key 2 did at 1 s: moved before it.
        Lie{"AKeyGoingBackInTime", [](aiScene& s) { morphChannel(s).mKeys[3].mTime = 10; }, "go back in time",
            nullptr, 0},
        Lie{"AKeyListingWeightsItHasNot",
            [](aiScene& s) {
                aiMeshMorphKey& key = morphChannel(s).mKeys[0];
                delete[] key.mValues;
                delete[] key.mWeights;
                key.mValues = nullptr;
                key.mWeights = nullptr;
            },
            "lists weights it does not have", nullptr, 0},
        Lie{"AChannelOfANodeWithoutTargets", [](aiScene& s) { morphChannel(s).mName.Set("Nobody*0"); }, nullptr,
            "morph channel \"Nobody*0\" weighs no mesh whose morph targets were read: dropped", 0},
        Lie{"AChannelOfAnotherGeometry", [](aiScene& s) { morphChannel(s).mName.Set("Cube*1"); }, nullptr,
            "weighs no mesh", 0}),
    [](const ::testing::TestParamInfo<Lie>& info) { return std::string(info.param.name); });

}  // namespace
