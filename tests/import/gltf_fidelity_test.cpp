// Imported glTF samples against the glTF definition itself: the test reads
// each file with tinygltf and evaluates it with the tests' reference
// (gltf_reference.h: node transforms, every channel interpolated as the
// format defines it, morph targets, joint matrices times inverse bind
// matrices, weighted sums), independently of the importer's front end and
// conversion; the folder dravik-import wrote is read back with the real
// runtime. They must agree within 1e-4 of the character's height at
// every sampled time of every clip, the skin's vertices and the joints.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "animation/animation.h"
#include "import/gltf_compressed.h"
#include "import/gltf_reference.h"
#include "import/gltf_test_model.h"
#include "import/import_run.h"
#include "import/imported_folder.h"
#include "support/temp_dir.h"

namespace {

using gltf_reference::Morphs;
using gltf_reference::Vec;

std::string dataDir() { return DRAVIK_TEST_DATA_DIR; }

const double kHeight = 1.8;
// From before the first key to after the last, as fractions of the clip.
const double kTimes[] = {-0.1, 0.0, 0.13, 0.31, 0.5, 0.52, 0.77, 0.9, 1.0, 1.2};

// The folder's clip for animation `a`; -1: the bind pose a file without
// animations is written as.
const std::string& clipFor(const ImportedFolder& folder, int a) {
    return folder.clipNames()[static_cast<size_t>(std::max(a, 0))];
}

// Node and bone index of every node that became a bone, found by the
// node's name (every node's own).
using NodeBones = std::vector<std::pair<size_t, size_t>>;
NodeBones bonesOfNodes(const tinygltf::Model& model, const ImportedFolder& folder) {
    NodeBones out;
    for (size_t n = 0; n < model.nodes.size(); ++n)
        if (folder.boneOf(model.nodes[n].name) >= 0)
            out.emplace_back(n, static_cast<size_t>(folder.boneOf(model.nodes[n].name)));
    return out;
}

// The farthest the runtime's skin, and the origins of `bones`, stray from
// the glTF definition over animation `a` (-1: the rest pose).
struct Strays {
    double skin = 0, joints = 0;
};
Strays worstOver(const tinygltf::Model& model, ImportedFolder& folder, const NodeBones& bones, int a) {
    const double end = a < 0 ? 0 : gltf_reference::animationEnd(model, a);
    const Strays broken{1e300, 1e300};
    Strays worst;
    for (double f : kTimes) {
        const double t = f * end;
        const std::vector<Vec> expected = gltf_reference::referencePositions(model, a, t, Morphs::Applied);
        const std::vector<gltf_reference::Mat> worlds = gltf_reference::nodeWorlds(model, a, t);
        ImportedFolder::Frame frame;
        std::string error;
        EXPECT_TRUE(folder.sample(clipFor(folder, a), std::max(0.0, t), frame, error)) << error;
        EXPECT_EQ(frame.skin.size(), expected.size());
        if (frame.skin.size() != expected.size()) return broken;
        for (size_t v = 0; v < expected.size(); ++v)
            worst.skin = std::max(worst.skin, distance(frame.skin[v], folder.toOurs(expected[v])));
        for (const auto& [node, bone] : bones) {
            EXPECT_LT(bone, frame.boneOrigins.size());
            if (bone >= frame.boneOrigins.size()) return broken;
            const Vec origin = folder.toOurs(gltf_reference::origin(worlds[node]));
            worst.joints = std::max(worst.joints, distance(frame.boneOrigins[bone], origin));
        }
    }
    return worst;
}

int firstClip(const tinygltf::Model& model) { return model.animations.empty() ? -1 : 0; }

// Imports the file and compares every clip at the checked times with the
// glTF definition, within 1e-4 of the height, everything the file animates:
// the skin's vertices. A file without animations is compared in its rest
// pose, which it is written as.
void expectPlaysAsDefined(const std::string& input, const tinygltf::Model& model, ImportedFolder& folder,
                          const std::string& out) {
    ASSERT_TRUE(importAndLoad(input, out, folder));
    ASSERT_EQ(folder.clipNames().size(), std::max<size_t>(1, model.animations.size()));
    for (int a = firstClip(model); a < static_cast<int>(model.animations.size()); ++a)
        EXPECT_LT(worstOver(model, folder, {}, a).skin, 1e-4 * kHeight) << input << " clip " << clipFor(folder, a);
}

// The same for the joints: every node that became a bone has its origin
// where the glTF definition puts the node, every skin joint among them. The
// bones are known by their nodes' names, so a file that leaves nodes
// unnamed (or names two alike) is imported once more with every node named
// after its index (and without its materials, whose pictures stay beside
// the original); neither changes where anything stands.
void expectJointsStandAsDefined(const std::string& input, const tinygltf::Model& model, const TempDir& temp) {
    tinygltf::Model named = model;
    named.materials.clear();
    named.textures.clear();
    named.images.clear();
    named.samplers.clear();
    for (tinygltf::Mesh& mesh : named.meshes)
        for (tinygltf::Primitive& primitive : mesh.primitives) primitive.material = -1;
    std::map<std::string, int> seen;
    for (const tinygltf::Node& node : model.nodes) ++seen[node.name];
    bool renamed = false;
    for (size_t n = 0; n < named.nodes.size(); ++n)
        if (named.nodes[n].name.empty() || seen[named.nodes[n].name] != 1) {
            named.nodes[n].name = "node" + std::to_string(n);
            renamed = true;
        }
    const std::string source = renamed ? gltf_test::writeModel(named, temp.file("named.gltf")) : input;
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(source, temp.file("named"), folder)) << input;
    const NodeBones bones = bonesOfNodes(named, folder);
    ASSERT_FALSE(bones.empty()) << input;
    for (const tinygltf::Skin& skin : named.skins)
        for (int j : skin.joints)
            EXPECT_TRUE(std::any_of(bones.begin(), bones.end(),
                                    [&](const auto& nb) { return nb.first == static_cast<size_t>(j); }))
                << input << ": joint node " << j << " has no bone";
    for (int a = firstClip(named); a < static_cast<int>(named.animations.size()); ++a) {
        const Strays worst = worstOver(named, folder, bones, a);
        EXPECT_LT(worst.skin, 1e-4 * kHeight) << input << " named, clip " << clipFor(folder, a);
        EXPECT_LT(worst.joints, 1e-4 * kHeight)
            << input << " clip " << clipFor(folder, a) << ", " << bones.size() << " bones of nodes";
    }
}

// The parameter is a sample's path below the gltf folder of the test data.
class GltfFidelity : public ::testing::TestWithParam<const char*> {};

TEST_P(GltfFidelity, TheRuntimeSkinAndJointsEqualTheGltfDefinitionAtEveryTime) {
    const std::string input = dataDir() + "/" + GetParam();
    const tinygltf::Model model = gltf_test::loadModel(input);
    ASSERT_FALSE(HasFailure()) << input;
    TempDir temp;
    ImportedFolder folder;
    expectPlaysAsDefined(input, model, folder, temp.file("out"));
    expectJointsStandAsDefined(input, model, temp);
}

INSTANTIATE_TEST_SUITE_P(
    Samples, GltfFidelity,
    ::testing::Values("gltf/CesiumMan/CesiumMan.glb", "gltf/RiggedSimple/RiggedSimple.glb",
                      "gltf/RiggedFigure/RiggedFigure.glb", "gltf/SimpleSkin/SimpleSkin.gltf",
                      "gltf/InterpolationTest/InterpolationTest.glb", "gltf/BoxAnimated/BoxAnimated.glb",
                      "gltf/AnimatedTriangle/AnimatedTriangle.gltf", "gltf/SimpleMorph/SimpleMorph.gltf",
                      "gltf/AnimatedMorphCube/AnimatedMorphCube.glb",
                      "gltf-generator/Animation_Node/Animation_Node_00.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_01.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_02.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_03.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_04.gltf",
                      "gltf-generator/Animation_Node/Animation_Node_05.gltf",
                      "gltf-generator/Animation_SamplerType/Animation_SamplerType_00.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_00.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_01.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_02.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_03.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_04.gltf",
                      "gltf-generator/Animation_Skin/Animation_Skin_05.gltf",
                      "gltf-generator/Animation_SkinType/Animation_SkinType_00.gltf",
                      "gltf-generator/Animation_SkinType/Animation_SkinType_01.gltf"),
    [](const ::testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        name = name.substr(name.rfind('/') + 1);
        return name.substr(0, name.find('.'));
    });

// The walking man compressed with Draco: its meshes decoded as the importer
// decodes them before reading (libdraco, into plain buffers), then the file
// held to the glTF definition like every sample above. That the decoding
// gives the plain file's mesh within Draco's quantisation grid is
// gltf_compressed_test's.
TEST(GltfFidelityDraco, TheDecodedWalkingManPlaysAsDefined) {
    const std::string folderName = dataDir() + "/gltf/CesiumMan-Draco";
    const std::string input = folderName + "/CesiumMan.gltf";
    const std::string json = gltf_test::readText(input);
    CompressedGltfJson taken;
    std::string reason;
    ASSERT_TRUE(prepareCompressedJson(json.data(), json.size(), taken, reason)) << reason;
    ASSERT_FALSE(taken.dracoIndices.empty());
    const std::string& text = taken.changed ? taken.json : json;
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string error, warning;
    ASSERT_TRUE(loader.LoadASCIIFromString(&model, &error, &warning, text.data(),
                                           static_cast<unsigned int>(text.size()), folderName))
        << error;
    ASSERT_TRUE(decodeCompressedData(model, taken, reason)) << reason;
    TempDir temp;
    ImportedFolder folder;
    expectPlaysAsDefined(input, model, folder, temp.file("out"));
}

// The walking man's file keys translation and scale on every joint and
// keeps them at rest: its walk still plays as rotations alone, so it costs
// what a rotation clip costs, and still within 1e-4 of the height above.
TEST(GltfStillChannels, ChannelsKeptAtRestWriteNoTracks) {
    TempDir temp;
    ImportedFolder folder;
    ASSERT_TRUE(importAndLoad(dataDir() + "/gltf/CesiumMan/CesiumMan.glb", temp.file("out"), folder));
    ASSERT_EQ(folder.clipNames().size(), 1u);
    Animation walk;
    ASSERT_TRUE(walk.loadFromFile(folder.clipFile(folder.clipNames()[0])));
    EXPECT_TRUE(walk.translationTracks.empty()) << walk.translationTracks.size() << " translation tracks";
    EXPECT_TRUE(walk.scaleTracks.empty()) << walk.scaleTracks.size() << " scale tracks";
}

// A game rig: a "root" joint under the hips that carries the character over
// the floor and turns it, a "pelvis" that bobs, two legs that swing; every
// channel keyed at the same five times.
struct RootRig {
    tinygltf::Model model;
    static constexpr size_t kKeys = 5;

    RootRig() {
        model.asset.version = "2.0";
        model.buffers.emplace_back();
        const double times[kKeys] = {0, 0.5, 1, 1.5, 2};
        auto yaw = [](double a) { return std::vector<float>{0, static_cast<float>(std::sin(a / 2)), 0,
                                                           static_cast<float>(std::cos(a / 2))}; };
        auto pitch = [](double a) { return std::vector<float>{static_cast<float>(std::sin(a / 2)), 0, 0,
                                                             static_cast<float>(std::cos(a / 2))}; };
        const int input = accessor(std::vector<float>(std::begin(times), std::end(times)), TINYGLTF_TYPE_SCALAR);
        std::vector<float> rootT, rootR, pelvisT, legL, legR;
        for (size_t k = 0; k < kKeys; ++k) {
            const double t = times[k];
            for (float v : {static_cast<float>(0.05 * std::sin(3.1 * t)), 0.0f, static_cast<float>(0.8 * t)})
                rootT.push_back(v);
            for (float v : yaw(0.2 * t)) rootR.push_back(v);
            for (float v : {0.0f, static_cast<float>(1.0 - 0.05 * (k % 2)), 0.0f}) pelvisT.push_back(v);
            for (float v : pitch(k % 2 ? 0.4 : -0.4)) legL.push_back(v);
            for (float v : pitch(k % 2 ? -0.4 : 0.4)) legR.push_back(v);
        }
        // Joints: 0 root, 1 pelvis, 2 leg_L, 3 foot_L, 4 leg_R, 5 foot_R, 6 spine.
        const char* names[] = {"root", "pelvis", "leg_L", "foot_L", "leg_R", "foot_R", "spine"};
        const int parents[] = {-1, 0, 1, 2, 1, 4, 1};
        const double offsets[][3] = {{0, 0, 0},   {0, 1, 0},     {0.15, 0, 0},  {0, -0.9, 0},
                                     {-0.15, 0, 0}, {0, -0.9, 0}, {0, 0.5, 0}};
        std::vector<std::array<double, 3>> world;
        for (size_t j = 0; j < 7; ++j) {
            tinygltf::Node node;
            node.name = names[j];
            node.translation = {offsets[j][0], offsets[j][1], offsets[j][2]};
            model.nodes.push_back(node);
            std::array<double, 3> w{offsets[j][0], offsets[j][1], offsets[j][2]};
            if (parents[j] >= 0)
                for (int i = 0; i < 3; ++i) w[static_cast<size_t>(i)] += world[static_cast<size_t>(parents[j])][static_cast<size_t>(i)];
            world.push_back(w);
            if (parents[j] >= 0) model.nodes[static_cast<size_t>(parents[j])].children.push_back(static_cast<int>(j));
        }
        // Each joint carries a small triangle, its third corner shared with the parent.
        std::vector<float> positions, normals, weights;
        std::vector<uint16_t> joints;
        for (size_t j = 0; j < 7; ++j) {
            const auto& p = world[j];
            const double corners[3][3] = {{0.06, -0.1, 0}, {-0.06, -0.1, 0}, {0, 0, 0.06}};
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 3; ++i) positions.push_back(static_cast<float>(p[static_cast<size_t>(i)] + corners[c][i]));
                for (float n : {0.0f, 0.0f, 1.0f}) normals.push_back(n);
                const int parent = parents[j] < 0 ? static_cast<int>(j) : parents[j];
                const bool shared = c == 2 && parent != static_cast<int>(j);
                for (int i : {static_cast<int>(j), parent, 0, 0}) joints.push_back(static_cast<uint16_t>(i));
                for (float w : {shared ? 0.6f : 1.0f, shared ? 0.4f : 0.0f, 0.0f, 0.0f}) weights.push_back(w);
            }
        }
        std::vector<float> inverseBinds;
        for (const auto& p : world)
            for (float v : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                            static_cast<float>(-p[0]), static_cast<float>(-p[1]), static_cast<float>(-p[2]), 1.0f})
                inverseBinds.push_back(v);
        tinygltf::Primitive prim;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        prim.attributes["POSITION"] = accessor(positions, TINYGLTF_TYPE_VEC3, true);
        prim.attributes["NORMAL"] = accessor(normals, TINYGLTF_TYPE_VEC3);
        prim.attributes["WEIGHTS_0"] = accessor(weights, TINYGLTF_TYPE_VEC4);
        prim.attributes["JOINTS_0"] = jointAccessor(joints);
        tinygltf::Mesh mesh;
        mesh.primitives.push_back(prim);
        model.meshes.push_back(mesh);
        tinygltf::Skin skin;
        skin.joints = {0, 1, 2, 3, 4, 5, 6};
        skin.inverseBindMatrices = accessor(inverseBinds, TINYGLTF_TYPE_MAT4);
        model.skins.push_back(skin);
        tinygltf::Node meshNode;
        meshNode.mesh = 0;
        meshNode.skin = 0;
        model.nodes.push_back(meshNode);
        tinygltf::Scene scene;
        scene.nodes = {0, 7};
        model.scenes.push_back(scene);
        model.defaultScene = 0;

        tinygltf::Animation walk;
        walk.name = "Walk";
        auto channel = [&](int node, const char* path, const std::vector<float>& values, int type) {
            tinygltf::AnimationSampler sampler;
            sampler.input = input;
            sampler.output = accessor(values, type);
            sampler.interpolation = "LINEAR";
            walk.samplers.push_back(sampler);
            tinygltf::AnimationChannel ch;
            ch.sampler = static_cast<int>(walk.samplers.size() - 1);
            ch.target_node = node;
            ch.target_path = path;
            walk.channels.push_back(ch);
        };
        channel(0, "translation", rootT, TINYGLTF_TYPE_VEC3);
        channel(0, "rotation", rootR, TINYGLTF_TYPE_VEC4);
        channel(1, "translation", pelvisT, TINYGLTF_TYPE_VEC3);
        channel(2, "rotation", legL, TINYGLTF_TYPE_VEC4);
        channel(4, "rotation", legR, TINYGLTF_TYPE_VEC4);
        model.animations.push_back(walk);
    }

    int append(const void* data, size_t bytes) {
        std::vector<unsigned char>& buffer = model.buffers[0].data;
        while (buffer.size() % 4) buffer.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = buffer.size();
        view.byteLength = bytes;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        buffer.insert(buffer.end(), p, p + bytes);
        model.bufferViews.push_back(view);
        return static_cast<int>(model.bufferViews.size() - 1);
    }
    int accessor(const std::vector<float>& values, int type, bool bounds = false) {
        tinygltf::Accessor a;
        a.bufferView = append(values.data(), values.size() * sizeof(float));
        a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        a.type = type;
        const int n = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type));
        a.count = values.size() / static_cast<size_t>(n);
        if (bounds || type == TINYGLTF_TYPE_SCALAR) {
            a.minValues.assign(static_cast<size_t>(n), 1e30);
            a.maxValues.assign(static_cast<size_t>(n), -1e30);
            for (size_t i = 0; i < values.size(); ++i) {
                double& lo = a.minValues[i % static_cast<size_t>(n)];
                double& hi = a.maxValues[i % static_cast<size_t>(n)];
                lo = std::min(lo, static_cast<double>(values[i]));
                hi = std::max(hi, static_cast<double>(values[i]));
            }
        }
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }
    int jointAccessor(const std::vector<uint16_t>& values) {
        tinygltf::Accessor a;
        a.bufferView = append(values.data(), values.size() * sizeof(uint16_t));
        a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
        a.type = TINYGLTF_TYPE_VEC4;
        a.count = values.size() / 4;
        model.accessors.push_back(a);
        return static_cast<int>(model.accessors.size() - 1);
    }
};

TEST(GltfRootRig, AMovingRootAboveThePelvisWalksOverTheFloorOnTheSourcesOwnKeys) {
    TempDir temp;
    RootRig rig;
    const std::string input = temp.file("root_rig.gltf");
    tinygltf::TinyGLTF writer;
    ASSERT_TRUE(writer.WriteGltfSceneToFile(&rig.model, input, false, true, true, false));
    const tinygltf::Model model = gltf_test::loadModel(input);
    ASSERT_FALSE(HasFailure()) << input;
    ImportedFolder folder;
    const std::string out = temp.file("out");
    expectPlaysAsDefined(input, model, folder, out);
    expectJointsStandAsDefined(input, model, temp);
    if (HasFailure()) return;

    // Bone 0 carries the root over the floor, as the source moves it.
    std::ifstream report(out + "/import.txt");
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find("\nroot motion: root~2 <- 'root' ("), std::string::npos) << text.str();
    double travelled = 0;
    for (double t : {0.0, 0.3, 0.5, 1.1, 1.75, 2.0}) {
        ImportedFolder::Frame frame;
        std::string error;
        ASSERT_TRUE(folder.sample("Walk", t, frame, error)) << error;
        const Vec source = folder.toOurs({0.05 * std::sin(3.1 * t), 0, 0.8 * t});
        // Between keys the source moves linearly; the sine is only at the keys.
        if (t == 0.0 || t == 0.5 || t == 2.0) {
            EXPECT_NEAR(frame.rootMotion[0], source[0], 1e-4 * kHeight) << t;
            EXPECT_NEAR(frame.rootMotion[2], source[2], 1e-4 * kHeight) << t;
        }
        travelled = std::max(travelled, frame.rootMotion[2]);
    }
    EXPECT_NEAR(travelled, 1.6 * folder.scale(), 1e-4 * kHeight);

    // As many key times in every track as the source has keys.
    Animation anim;
    ASSERT_TRUE(anim.loadFromFile(folder.clipFile("Walk")));
    EXPECT_EQ(anim.rootPlanarTrack.keyCount(), RootRig::kKeys);
    for (const KeyTrack<Quaternion>& track : anim.boneTracks) EXPECT_LE(track.keyCount(), RootRig::kKeys);
    for (const BoneVec3Track& track : anim.translationTracks) EXPECT_LE(track.track.keyCount(), RootRig::kKeys);
    EXPECT_TRUE(anim.scaleTracks.empty());
}

}  // namespace
