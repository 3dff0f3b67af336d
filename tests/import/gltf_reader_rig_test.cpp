// The reader on the tiny rig, changed one way per test: what each kind of
// primitive, node, accessor and texture becomes in the character.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include <array>
#include <fstream>

#include "import/character_pose.h"
#include "import/gltf_reader.h"
#include "import/gltf_reference.h"
#include "import/gltf_test_model.h"
#include "support/temp_dir.h"

namespace {

using gltf_reference::referencePositions;
using gltf_reference::Vec;
using namespace gltf_test;

// The unchanged rig, read from disk and posed. Its counts are the base that the other tests vary:
// two joints, one triangle, and four vertices of which the triangle uses three.
TEST(GltfReader, TheTinyRigReadsAndTurns) {
    TempDir dir;
    const std::string path = writeModel(tinyRig(), dir.path() + "/rig.gltf");
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.joints.size(), 2u);
    ASSERT_EQ(c.vertices.size(), 4u);
    ASSERT_EQ(c.triangles.size(), 1u);
    // glTF gives a vertex four joint slots, so a count of two shows that slots without weight do
    // not become influences.
    EXPECT_EQ(c.vertices[0].influences.size(), 2u);
    // At the end of the clip the tip joint has turned a quarter about Z: the
    // vertex at (1, 0, 0) bound to it swings about (0, 1, 0) to (1, 2, 0).
    const auto posed = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], 1.0)));
    // Worked out: relative to the pivot (0, 1, 0) the vertex is (1, -1, 0); a quarter turn about Z
    // maps (x, y) to (-y, x), giving (1, 1, 0), and adding the pivot back gives (1, 2, 0).
    EXPECT_NEAR(posed[1].position[0], 1.0, 1e-6);
    EXPECT_NEAR(posed[1].position[1], 2.0, 1e-6);
    EXPECT_EQ(c.sourceToYUp, kImportIdentity) << "glTF is +Y up";
}

// The same four vertices are assembled in three modes. The expected lists also fix the winding:
// the second strip triangle is 2, 1, 3 and not 1, 2, 3, which keeps it facing the same way as the
// first.
TEST(GltfReader, StripsAndFansBecomeTrianglesAndPointsAreSkipped) {
    const struct {
        int mode;
        std::vector<std::array<uint32_t, 3>> triangles;
    } cases[] = {
        {TINYGLTF_MODE_TRIANGLES, {{0, 1, 2}}},  // the fourth vertex is left over
        {TINYGLTF_MODE_TRIANGLE_STRIP, {{0, 1, 2}, {2, 1, 3}}},
        {TINYGLTF_MODE_TRIANGLE_FAN, {{0, 1, 2}, {0, 2, 3}}},
    };
    TempDir dir;
    for (const auto& kind : cases) {
        SCOPED_TRACE(kind.mode);
        tinygltf::Model m = tinyRig();
        // -1 means no indices. With the rig's own three indices a strip or a fan would give one
        // triangle, and the modes could not be told apart.
        m.meshes[0].primitives[0].indices = -1;
        m.meshes[0].primitives[0].mode = kind.mode;
        const ImportCharacter c = readOrFail(writeModel(m, dir.file("mode.gltf")));
        ASSERT_EQ(c.triangles.size(), kind.triangles.size());
        for (size_t t = 0; t < c.triangles.size(); ++t) EXPECT_EQ(c.triangles[t].vertices, kind.triangles[t]);
    }
    // Points beside triangles: skipped, and said so.
    tinygltf::Model m = tinyRig();
    // std::vector allows pushing a copy of its own element, even when it has to grow. The count of
    // four checked below means that the second primitive added no vertices.
    m.meshes[0].primitives.push_back(m.meshes[0].primitives[0]);
    m.meshes[0].primitives[1].mode = TINYGLTF_MODE_POINTS;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("points.gltf")));
    EXPECT_EQ(c.vertices.size(), 4u);
    EXPECT_TRUE(contains(c.warnings, "points or lines: skipped"));
}

TEST(GltfReader, AMeshWithoutSkinUnderAJointFollowsTheJoint) {
    // A prop (the rig's own triangle, unskinned) held by the tip joint, half
    // a unit out along x and turned: it becomes a joint below the tip.
    tinygltf::Model m = tinyRig();
    tinygltf::Mesh prop;
    // The copied primitive still names the rig's accessors, so no new buffer data is needed. Both
    // skin attributes have to go, because the prop's node has no skin for them to refer to.
    prop.primitives.push_back(m.meshes[0].primitives[0]);
    prop.primitives[0].attributes.erase("JOINTS_0");
    prop.primitives[0].attributes.erase("WEIGHTS_0");
    m.meshes.push_back(prop);
    tinygltf::Node held;
    held.name = "prop";
    held.mesh = 1;
    held.translation = {0.5, 0, 0};
    // A unit quaternion in glTF's x, y, z, w order: 0.36 + 0.64 = 1, a turn of about 74 degrees
    // about Y. With both a turn and an offset, a wrong multiplication order shows.
    held.rotation = {0, 0.6, 0, 0.8};
    m.nodes.push_back(held);
    // The new node is number 3, after the rig's nodes 0 to 2. The tip is node 2 but joint 1, which
    // is why the parent checked below is 1.
    m.nodes[2].children = {3};
    TempDir dir;
    const std::string path = writeModel(m, dir.file("prop.gltf"));
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.joints.size(), 3u);
    EXPECT_EQ(c.joints[2].name, "prop");
    EXPECT_EQ(c.joints[2].parent, 1);
    const tinygltf::Model model = loadModel(path);
    // The middle time lies between the keys, so an interpolated pose is compared too.
    for (double time : {0.0, 0.4, 1.0}) {
        SCOPED_TRACE(time);
        const auto ours = skinVertices(c, jointWorldMatrices(c, sampleLocalTransforms(c, &c.clips[0], time)));
        const std::vector<Vec> expected = referencePositions(model, 0, time);
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t v = 0; v < ours.size(); ++v)
            for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(ours[v].position[i], expected[v][i], 1e-6) << v;
    }
}

// The tip's rest given as a matrix (row-major here, written column-major as
// glTF stores it): it reads as the T · R · S that makes that matrix, a mirror
// as a negative x scale with a proper rotation.
TEST(GltfReader, ANodeMatrixReadsAsTheTranslationRotationAndScaleThatMakeIt) {
    // Scales are column lengths, with x negated when the determinant is negative. First case:
    // columns (0, 2, 0), (-3, 0, 0) and (0, 0, 4) give 2, 3, 4. Last case: the determinant is -2,
    // so the scale is (-1, 2, 1) and the rotation left over is a half turn about Z.
    const struct {
        const char* what;
        ImportMatrix matrix;
        ImportVec3 scale;
    } cases[] = {
        {"turned a quarter about z, moved and scaled", {0, -3, 0, 1, 2, 0, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1}, {2, 3, 4}},
        {"mirrored across x", {-1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}, {-1, 1, 1}},
        {"mirrored across y", {1, 0, 0, 0, 0, -2, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1}, {-1, 2, 1}},
    };
    TempDir dir;
    for (const auto& node : cases) {
        SCOPED_TRACE(node.what);
        tinygltf::Model m = tinyRig();
        // glTF lets a node have a matrix or separate translation, rotation and scale, not both, so
        // the tip's translation must go.
        m.nodes[2].translation.clear();
        m.nodes[2].matrix.resize(16);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) m.nodes[2].matrix[4 * col + row] = node.matrix[4 * row + col];
        const ImportCharacter c = readOrFail(writeModel(m, dir.file("matrix.gltf")));
        ASSERT_EQ(c.joints.size(), 2u);
        const ImportTransform& rest = c.joints[1].rest;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(rest.scale[i], node.scale[i], 1e-12) << i;
        // Recomposing checks the translation and the rotation as well, without fixing which of two
        // equal quaternions (q or -q) the reader picked.
        const ImportMatrix back = transformMatrix(rest);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], node.matrix[i], 1e-12) << i;
    }
}

TEST(GltfReader, ReadsADeepChainOfNodesAboveTheRig) {
    // 100,000 nodes, each one up from the last, between the scene and the
    // rig's root: read in one pass each way, nothing recursive.
    tinygltf::Model m = tinyRig();
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        tinygltf::Node link;
        link.translation = {0, 0.001, 0};
        // Before the push, nodes.size() is the number this link will get, so plus one is the next
        // link. The last link points to node 1, the rig's root.
        link.children = {i + 1 < depth ? static_cast<int>(m.nodes.size()) + 1 : 1};
        m.nodes.push_back(link);
    }
    // The root now has a parent, so the top of the chain, node 3, takes its place in the scene.
    m.scenes[0].nodes = {0, 3};
    TempDir dir;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("deep.gltf")));
    ASSERT_EQ(c.joints.size(), 2u);
    // Index 7 is row 1, column 3 of a row-major matrix, the y translation: 100,000 × 0.001 = 100.
    // The links go into this fixed transform and do not become joints.
    EXPECT_NEAR(c.joints[0].above[7], depth * 0.001, 1e-6);
}

TEST(GltfReader, NamesWhatItDoesNotCarry) {
    tinygltf::Model m = tinyRig();
    m.scenes.push_back(m.scenes[0]);
    m.extensionsUsed = {"KHR_lights_punctual"};
    m.cameras.resize(1);
    m.cameras[0].type = "perspective";
    m.cameras[0].perspective.yfov = 1;
    m.cameras[0].perspective.znear = 0.1;
    tinygltf::Animation moveMeshNode = m.animations[0];
    moveMeshNode.channels[0].target_node = 0;  // the skinned mesh's own node
    m.animations.push_back(moveMeshNode);
    TempDir dir;
    const ImportCharacter c = readOrFail(writeModel(m, dir.file("extras.gltf")));
    EXPECT_TRUE(contains(c.notes, "2 scenes")) << "scenes";
    EXPECT_TRUE(contains(c.notes, "camera")) << "cameras";
    EXPECT_TRUE(contains(c.warnings, "KHR_lights_punctual")) << "extensions";
    // The mesh's node has no name: the warning gives its index.
    EXPECT_TRUE(contains(c.warnings, "animates node 0 (unnamed), a skinned mesh's node, whose transform glTF ignores"));
    // The second clip stays, empty, after its channel is dropped, so clip numbers still match
    // animation numbers.
    ASSERT_EQ(c.clips.size(), 2u);
    EXPECT_TRUE(c.clips[1].channels.empty());
}

TEST(GltfReader, SparseAccessorsReadAsTheDenseOnesTheyStandFor) {
    TempDir dir;
    const std::string densePath = writeModel(morphRig(false), dir.path() + "/dense.gltf");
    const std::string sparsePath = writeModel(morphRig(true), dir.path() + "/sparse.gltf");
    size_t sparseAccessors = 0;
    for (const tinygltf::Accessor& a : loadModel(sparsePath).accessors) sparseAccessors += a.sparse.isSparse;
    // Makes sure the written file really holds sparse accessors; otherwise the test could pass by
    // comparing two dense files.
    ASSERT_EQ(sparseAccessors, 3u) << "the target, the rotation keys and the positions";
    const ImportCharacter dense = readOrFail(densePath);
    const ImportCharacter sparse = readOrFail(sparsePath);

    ASSERT_EQ(sparse.vertices.size(), dense.vertices.size());
    for (size_t v = 0; v < dense.vertices.size(); ++v)
        EXPECT_EQ(sparse.vertices[v].position, dense.vertices[v].position) << "vertex " << v;
    ASSERT_EQ(dense.morphTargets.size(), 1u);
    ASSERT_EQ(sparse.morphTargets.size(), 1u);
    EXPECT_EQ(sparse.morphTargets[0].positionDeltas, dense.morphTargets[0].positionDeltas);
    // The expected deltas are written out as well, so an error common to both reads is caught. 0.5
    // and 0.25 are exact in binary, which allows exact comparison.
    const std::vector<std::array<double, 3>> moved = {{0, 0, 0}, {0, 0.5, 0}, {0, 0, 0}, {0.25, 0, 0}};
    EXPECT_EQ(sparse.morphTargets[0].positionDeltas, moved);

    ASSERT_EQ(sparse.clips.size(), 1u);
    ASSERT_EQ(dense.clips.size(), 1u);
    ASSERT_EQ(sparse.clips[0].channels.size(), 2u);  // the turn and the weight
    ASSERT_EQ(dense.clips[0].channels.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(sparse.clips[0].channels[k].path, dense.clips[0].channels[k].path);
        EXPECT_EQ(sparse.clips[0].channels[k].times, dense.clips[0].channels[k].times);
        EXPECT_EQ(sparse.clips[0].channels[k].values, dense.clips[0].channels[k].values);
    }
    // Played: at every time the same skin and the same weight.
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        SCOPED_TRACE(t);
        const auto a = skinVertices(dense, jointWorldMatrices(dense, sampleLocalTransforms(dense, &dense.clips[0], t)));
        const auto b =
            skinVertices(sparse, jointWorldMatrices(sparse, sampleLocalTransforms(sparse, &sparse.clips[0], t)));
        ASSERT_EQ(a.size(), b.size());
        for (size_t v = 0; v < a.size(); ++v) EXPECT_EQ(a[v].position, b[v].position) << "vertex " << v;
        for (size_t k = 0; k < 2; ++k)
            if (dense.clips[0].channels[k].path == ImportPath::Weights) {
                EXPECT_EQ(sampleChannel(sparse.clips[0].channels[k], t), sampleChannel(dense.clips[0].channels[k], t));
            }
    }
}

TEST(GltfReader, QuantizedAttributesReadAsTheValuesTheyStandFor) {
    // Positions as unsigned shorts (whole numbers, read as they are), normals
    // as normalised bytes padded to four, texture coordinates as normalised
    // unsigned shorts: what quantising exporters write.
    tinygltf::Model quantized = tinyRig();
    // Core glTF wants floats for positions and normals, so the file declares the extension as
    // required, and a required extension must also be listed as used.
    quantized.extensionsRequired = {"KHR_mesh_quantization"};
    quantized.extensionsUsed = quantized.extensionsRequired;
    // Four numbers a vertex, the fourth being padding: three shorts take 6 bytes, and the stride
    // set below steps over 8.
    const uint16_t positions[16] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0};
    const int8_t normals[16] = {0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0, 0, 0, 127, 0};
    const uint16_t uv[8] = {0, 0, 65535, 0, 0, 32768, 65535, 65535};
    tinygltf::Primitive& p = quantized.meshes[0].primitives[0];
    p.attributes["POSITION"] =
        addAccessor(quantized, positions, sizeof positions, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC3, 4);
    // back() is the view that was just appended, so the stride has to be set before the next
    // accessor is added.
    quantized.bufferViews.back().byteStride = 8;
    p.attributes["NORMAL"] =
        addAccessor(quantized, normals, sizeof normals, TINYGLTF_COMPONENT_TYPE_BYTE, TINYGLTF_TYPE_VEC3, 4);
    quantized.bufferViews.back().byteStride = 4;
    quantized.accessors.back().normalized = true;
    p.attributes["TEXCOORD_0"] =
        addAccessor(quantized, uv, sizeof uv, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC2, 4);
    quantized.accessors.back().normalized = true;
    tinygltf::Model plain = tinyRig();
    addCornerTexCoords(plain);
    TempDir dir;
    const ImportCharacter a = readOrFail(writeModel(plain, dir.file("plain.gltf")));
    const ImportCharacter b = readOrFail(writeModel(quantized, dir.file("quantized.gltf")));
    ASSERT_EQ(a.vertices.size(), 4u);
    ASSERT_EQ(b.vertices.size(), a.vertices.size());
    for (size_t v = 0; v < a.vertices.size(); ++v) {
        SCOPED_TRACE(v);
        // Whole numbers convert exactly, so positions are compared without tolerance; normalised
        // values go through a division and get one.
        EXPECT_EQ(b.vertices[v].position, a.vertices[v].position);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.vertices[v].normal[k], a.vertices[v].normal[k], 1e-12);
        EXPECT_NEAR(b.vertices[v].texCoord[0], a.vertices[v].texCoord[0], 1e-12);
        // 32768 / 65535 for the middle of the image, as the file stands for.
        EXPECT_NEAR(b.vertices[v].texCoord[1], v == 2 ? 32768.0 / 65535.0 : a.vertices[v].texCoord[1], 1e-12);
    }
    EXPECT_TRUE(contains(b.notes, "KHR_mesh_quantization"));
}

TEST(GltfReader, ATextureTransformMovesTheTextureCoordinates) {
    TempDir dir;
    const unsigned char pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(stbi_write_png(dir.file("skin.png").c_str(), 2, 2, 4, pixels, 8));
    // The lower left quarter of the image, turned a quarter: offset (0, 1),
    // rotation pi/2, scale 1/2. The corners (0,0), (1,0), (0,1), (1,1) land
    // on (0,1), (0,1/2), (1/2,1), (1/2,1/2).
    const auto withTransform = [&](const std::string& json) {
        tinygltf::Model m = tinyRig();
        addCornerTexCoords(m);
        addImage(m, "skin.png");
        m.extensionsUsed = {"KHR_texture_transform"};
        std::string text = readText(writeModel(m, dir.file("t.gltf")));
        // The extension goes into the written JSON text, ahead of the index in the same object.
        // The search string has no spaces, so it depends on the writer's compact output.
        replaceOnce(text, "\"baseColorTexture\":{\"index\":0",
                    "\"baseColorTexture\":{\"extensions\":{\"KHR_texture_transform\":" + json + "},\"index\":0");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is returned.
        std::ofstream(dir.file("t.gltf"), std::ios::binary) << text;
        return dir.file("t.gltf");
    };
    const std::string path = withTransform("{\"offset\":[0,1],\"rotation\":1.5707963267948966,\"scale\":[0.5,0.5]}");
    // A fatal failure inside a helper ends that helper and not the test, so it is checked here.
    if (HasFatalFailure()) return;
    const ImportCharacter c = readOrFail(path);
    ASSERT_EQ(c.vertices.size(), 4u);
    // Traced for (1, 0): scaled to (0.5, 0), turned to (0, -0.5), moved by (0, 1) to (0, 0.5).
    const std::array<std::array<double, 2>, 4> expected = {{{0, 1}, {0, 0.5}, {0.5, 1}, {0.5, 0.5}}};
    for (size_t v = 0; v < 4; ++v) {
        EXPECT_NEAR(c.vertices[v].texCoord[0], expected[v][0], 1e-12) << v;
        EXPECT_NEAR(c.vertices[v].texCoord[1], expected[v][1], 1e-12) << v;
    }
    EXPECT_TRUE(contains(c.notes, "KHR_texture_transform"));
    EXPECT_FALSE(contains(c.warnings, "texture transform"));

    // An offset with one number, a rotation that is a string, a scale holding a null: the file
    // must be refused, not read as if it had no transform.
    for (const char* bad : {"{\"offset\":[0]}", "{\"rotation\":\"left\"}", "{\"scale\":[1,null]}"}) {
        SCOPED_TRACE(bad);
        const std::string spoiled = withTransform(bad);
        if (HasFatalFailure()) return;
        ImportCharacter refused;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(spoiled, ImportReadOptions{}, refused, reason));
        EXPECT_NE(reason.find("texture transform"), std::string::npos) << reason;
    }
}

}  // namespace
