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

#include "import/reference_mesh.h"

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
const std::vector<Key> kStretchKeys{{0, 0}, {1, 1}, {2, 0.25}};
const std::vector<Key> kBulgeKeys{{0.5, 0.8}, {2, 0.2}};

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
    out.ok = morphs.addMesh(node, mesh, 0, 0, kImportIdentity, c, out.reason) &&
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
