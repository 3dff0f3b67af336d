// The reader on real files: every sample skins where the glTF definition
// puts it, and each keeps what makes it a sample (joints stored as matrices,
// data URIs, interpolations, morph targets).
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "import/character_pose.h"
#include "import/gltf_reader.h"
#include "import/gltf_reference.h"
#include "import/gltf_test_model.h"

namespace {

using gltf_reference::height;
using gltf_reference::Mat;
using gltf_reference::referencePositions;
using gltf_reference::Vec;
using gltf_test::contains;
using gltf_test::loadModel;
using gltf_test::readOrFail;
using gltf_test::sample;

// A top joint's fixed transform: the product of the matrices of the nodes
// above it, root first.
void expectAboveIsTheProductOfNodes(const ImportJoint& joint, const std::vector<int>& nodes, const std::string& path) {
    // Loaded through tinygltf, so the expected product does not pass through the reader. The
    // function returns void because ASSERT needs that; a fatal failure ends this helper, not the
    // calling test.
    const tinygltf::Model model = loadModel(path);
    Mat product{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int n : nodes) {
        ASSERT_EQ(model.nodes[static_cast<size_t>(n)].matrix.size(), 16u);
        Mat m;
        std::copy(model.nodes[static_cast<size_t>(n)].matrix.begin(), model.nodes[static_cast<size_t>(n)].matrix.end(),
                  m.begin());
        // The parent stands on the left. Since the nodes come root first, each further matrix is
        // multiplied on the right; the other order would give a different transform.
        product = gltf_reference::mul(product, m);
    }
    // The reader's matrix is row-major and the product column-major, so entry (r, c) is at 4r + c
    // in one and at 4c + r in the other.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(joint.above[static_cast<size_t>(4 * r + c)], product[static_cast<size_t>(4 * c + r)], 1e-6);
}

// ---------------------------------------------------------------------------

TEST(GltfReader, EverySampleSkinsWhereTheGltfDefinitionPutsItAtEveryClipTime) {
    for (const char* name : {"CesiumMan", "RiggedSimple", "SimpleSkin", "InterpolationTest", "AnimatedMorphCube"}) {
        SCOPED_TRACE(name);
        const ImportCharacter c = readOrFail(sample(name));
        const tinygltf::Model model = loadModel(sample(name));
        ASSERT_EQ(c.clips.size(), model.animations.size());
        const std::vector<Vec> rest = referencePositions(model, -1, 0.0);
        // The counts must agree before the loops below index both lists in step. The comparison
        // also needs the reader and the reference to give the vertices in the same order.
        ASSERT_EQ(c.vertices.size(), rest.size());
        // The allowed error grows with the model's height at rest: 1.5 units give 1.5e-5. The
        // floor of 1e-3 keeps it at 1e-8 or more for a flat model.
        const double tolerance = 1e-5 * std::max(1e-3, height(rest));
        // Clip -1 stands for the rest pose, passed to the sampling as a null clip. Its end is 0,
        // so the fractions then all give time 0.
        for (int clip = -1; clip < static_cast<int>(c.clips.size()); ++clip) {
            const ImportClip* ours = clip < 0 ? nullptr : &c.clips[static_cast<size_t>(clip)];
            const double end = ours ? clipDuration(*ours) : 0.0;
            // Fractions of the clip's length: both ends, uneven points inside, and 1.5 to check
            // the pose after the last key.
            for (double fraction : {0.0, 0.13, 0.5, 0.77, 1.0, 1.5}) {
                const double time = fraction * end;
                SCOPED_TRACE("clip " + std::to_string(clip) + " at " + std::to_string(time) + " s");
                const auto skinned = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, ours, time)));
                const std::vector<Vec> expected = referencePositions(model, clip, time);
                // Keeps the largest error of a pose, so a wrong pose gives one failure and not one
                // for each coordinate.
                double worst = 0;
                for (size_t v = 0; v < skinned.size(); ++v)
                    for (int i = 0; i < 3; ++i)
                        worst = std::max(worst, std::fabs(skinned[v].position[static_cast<size_t>(i)] -
                                                          expected[v][static_cast<size_t>(i)]));
                EXPECT_LE(worst, tolerance);
            }
        }
    }
}

TEST(GltfReader, CesiumManKeepsItsJointsTheTransformsAboveThemAndItsTexture) {
    const ImportCharacter c = readOrFail(sample("CesiumMan"));
    EXPECT_EQ(c.format, "glTF");
    EXPECT_EQ(c.sourceToYUp, kImportIdentity);
    EXPECT_EQ(c.metresPerUnit, 1.0);
    ASSERT_EQ(c.joints.size(), 19u);
    EXPECT_EQ(c.vertices.size(), 3273u);
    // One top joint, with the Z-up and Armature nodes' product above it.
    int tops = 0;
    for (const ImportJoint& j : c.joints) {
        EXPECT_TRUE(j.hasInverseBind) << j.name;
        if (j.parent < 0) {
            ++tops;
            EXPECT_EQ(j.name, "Skeleton_torso_joint_1");
            expectAboveIsTheProductOfNodes(j, {0, 1}, sample("CesiumMan"));
        }
    }
    EXPECT_EQ(tops, 1);
    // Up to 4 influences, each naming a joint.
    size_t most = 0;
    for (const ImportVertex& v : c.vertices) {
        most = std::max(most, v.influences.size());
        for (const ImportInfluence& i : v.influences) {
            // Slots of weight zero must not arrive as influences.
            EXPECT_GT(i.weight, 0.0f);
            ASSERT_LT(static_cast<size_t>(i.joint), c.joints.size());
        }
    }
    EXPECT_EQ(most, 4u);
    // The texture: decoded to RGBA, the same pixels tinygltf's own loader gives.
    const tinygltf::Model model = loadModel(sample("CesiumMan"));
    ASSERT_EQ(c.images.size(), 1u);
    ASSERT_EQ(c.materials.size(), 1u);
    EXPECT_EQ(c.materials[0].image, 0);
    EXPECT_EQ(c.images[0].width, 1024);
    EXPECT_EQ(c.images[0].height, 1024);
    // The byte comparison below makes sense only if tinygltf's pixels have four components too.
    ASSERT_EQ(model.images[0].component, 4);
    EXPECT_TRUE(c.images[0].rgba == model.images[0].image);
    for (const ImportTriangle& t : c.triangles) EXPECT_EQ(t.material, 0);
    EXPECT_EQ(c.clips[0].channels.size(), 57u);
}

TEST(GltfReader, RiggedSimpleDecomposesTheJointStoredAsAMatrix) {
    const ImportCharacter c = readOrFail(sample("RiggedSimple"));
    const tinygltf::Model model = loadModel(sample("RiggedSimple"));
    ASSERT_EQ(c.joints.size(), 2u);
    // Node 3 ("Bone") is stored as a matrix: T · R · S of its rest is that matrix.
    const ImportJoint* bone = nullptr;
    for (const ImportJoint& j : c.joints)
        if (j.name == "Bone") bone = &j;
    // The pointer stays null if no joint has that name, so this must stop the test before the uses
    // below.
    ASSERT_NE(bone, nullptr);
    ASSERT_EQ(model.nodes[3].matrix.size(), 16u);
    const ImportMatrix m = transformMatrix(bone->rest);
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) EXPECT_NEAR(m[4 * r + col], model.nodes[3].matrix[4 * col + r], 1e-6);
    EXPECT_EQ(bone->parent, -1);
    expectAboveIsTheProductOfNodes(*bone, {0, 1}, sample("RiggedSimple"));  // "Z_UP" and "Armature"
    // Entry 6 is row 1, column 2: how much of the file's z goes into the world's y.
    EXPECT_NEAR(bone->above[6], 1.0, 1e-6);                                 // the file's +Z is world +Y
    EXPECT_TRUE(c.materials.size() <= 1 && c.images.empty());
}

TEST(GltfReader, SimpleSkinReadsDataUrisUnnamedJointsAndNoMaterial) {
    const ImportCharacter c = readOrFail(sample("SimpleSkin"));
    ASSERT_EQ(c.joints.size(), 2u);
    for (const ImportJoint& j : c.joints) EXPECT_TRUE(j.name.empty());
    // 10 positions, 8 triangles, no normals: flat, three vertices a triangle.
    EXPECT_EQ(c.vertices.size(), 24u);
    EXPECT_TRUE(contains(c.notes, "flat normals"));
    EXPECT_TRUE(c.materials.empty());
    // -1 marks a triangle without a material.
    for (const ImportTriangle& t : c.triangles) EXPECT_EQ(t.material, -1);
    EXPECT_EQ(c.joints[1].parent, 0);
    ASSERT_EQ(c.clips.size(), 1u);
}

TEST(GltfReader, InterpolationTestCarriesEachChannelWithItsInterpolationAndBindsMeshesRigidly) {
    const ImportCharacter c = readOrFail(sample("InterpolationTest"));
    // Nine clips, three interpolations times three paths. The loop works out what to expect from
    // the clip's name: the interpolation from its first word, the path from a word found in it.
    ASSERT_EQ(c.clips.size(), 9u);
    const std::map<std::string, ImportInterpolation> kinds{{"Step", ImportInterpolation::Step},
                                                           {"Linear", ImportInterpolation::Linear},
                                                           {"CubicSpline", ImportInterpolation::CubicSpline}};
    for (const ImportClip& clip : c.clips) {
        SCOPED_TRACE(clip.name);
        ASSERT_EQ(clip.channels.size(), 1u);
        const ImportChannel& ch = clip.channels[0];
        // at() throws for a word that is not in the map, so an unforeseen clip name fails the test
        // and does not slip through.
        EXPECT_EQ(ch.interpolation, kinds.at(clip.name.substr(0, clip.name.find(' '))));
        const ImportPath path = clip.name.find("Rotation") != std::string::npos ? ImportPath::Rotation
                                : clip.name.find("Scale") != std::string::npos  ? ImportPath::Scale
                                                                                : ImportPath::Translation;
        EXPECT_EQ(ch.path, path);
        EXPECT_EQ(ch.componentsPerKey, path == ImportPath::Rotation ? 4 : 3);
        // A cubic spline stores an in-tangent, a value and an out-tangent for a key, so a rotation
        // takes 4 × 3 = 12 numbers a key there and 4 otherwise.
        const size_t stride =
            static_cast<size_t>(ch.componentsPerKey) * (ch.interpolation == ImportInterpolation::CubicSpline ? 3 : 1);
        EXPECT_EQ(ch.values.size(), ch.times.size() * stride);
        // Each animated cube is its own joint, fully bound to it.
        const ImportJoint& joint = c.joints[static_cast<size_t>(ch.joint)];
        EXPECT_TRUE(joint.hasInverseBind);
    }
    // A mesh without skin moves as a whole: one influence of full weight, on the joint that is
    // also the vertex's home.
    for (const ImportVertex& v : c.vertices) {
        ASSERT_EQ(v.influences.size(), 1u);
        EXPECT_EQ(v.influences[0].weight, 1.0f);
        EXPECT_EQ(v.homeJoint, v.influences[0].joint);
    }
    EXPECT_TRUE(contains(c.notes, "bound rigidly"));
}

TEST(GltfReader, RotationKeysTurnFromXyzwIntoWxyz) {
    const ImportCharacter c = readOrFail(sample("InterpolationTest"));
    const tinygltf::Model model = loadModel(sample("InterpolationTest"));
    for (size_t a = 0; a < model.animations.size(); ++a) {
        const auto& s = model.animations[a].samplers[0];
        if (model.animations[a].channels[0].target_path != "rotation") continue;
        const std::vector<double> stored = gltf_reference::elements(model, s.output);
        const std::vector<double>& ours = c.clips[a].channels[0].values;
        ASSERT_EQ(ours.size(), stored.size());
        // Steps of four also fit cubic splines, since a rotation's tangents have four components
        // as well. Exact equality shows that the numbers are moved and not recomputed: stored (x,
        // y, z, w) becomes (w, x, y, z).
        for (size_t q = 0; q < stored.size(); q += 4) {
            EXPECT_EQ(ours[q], stored[q + 3]);
            EXPECT_EQ(ours[q + 1], stored[q]);
            EXPECT_EQ(ours[q + 2], stored[q + 1]);
            EXPECT_EQ(ours[q + 3], stored[q + 2]);
        }
    }
}

TEST(GltfReader, AnimatedMorphCubeKeepsItsTargetsAndTheirWeightsChannel) {
    const ImportCharacter c = readOrFail(sample("AnimatedMorphCube"));
    ASSERT_EQ(c.clips.size(), 1u);
    ASSERT_EQ(c.clips[0].channels.size(), 1u);
    const ImportChannel& weights = c.clips[0].channels[0];
    EXPECT_EQ(weights.path, ImportPath::Weights);
    EXPECT_EQ(weights.componentsPerKey, 2);  // two morph targets
    // One number per target and key, without tangents: three keys would give six values.
    EXPECT_EQ(weights.values.size(), weights.times.size() * 2);
    EXPECT_FALSE(contains(c.warnings, "morph"));
    EXPECT_EQ(weights.firstMorphTarget, 0);
    ASSERT_EQ(c.morphTargets.size(), 2u);
    for (const ImportMorphTarget& target : c.morphTargets) {
        EXPECT_EQ(target.defaultWeight, 0.0);  // the mesh's weights
        // The deltas run parallel to the character's vertices, with an entry also for a vertex
        // that the target leaves in place.
        ASSERT_EQ(target.positionDeltas.size(), c.vertices.size());
        ASSERT_EQ(target.normalDeltas.size(), c.vertices.size());
        double largest = 0;
        for (const auto& d : target.positionDeltas) largest = std::max(largest, std::fabs(d[0]) + std::fabs(d[1]) + std::fabs(d[2]));
        EXPECT_GT(largest, 0.0);  // each target moves something
    }
    EXPECT_EQ(c.joints.size(), 1u);
}

}  // namespace
