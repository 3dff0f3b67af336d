// The reader's refusals: a small valid rig written by tinygltf, then spoiled
// one way per case, each refused with one line naming the problem (never the
// file's path), before anything is sized from a lying count.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiny_gltf.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "import/conversion.h"
#include "import/gltf_reader.h"
#include "import/gltf_test_model.h"
#include "support/allocation_probe.h"
#include "support/temp_dir.h"

namespace {

using namespace gltf_test;

struct Refusal {
    const char* what;
    std::function<void(tinygltf::Model&)> spoil;
    std::function<void(std::string&)> edit;  // on the written JSON text, or null
    const char* reasonPart;
};

// Each case spoils a fresh `base` model, written as a .gltf (then its text
// edited), and must be refused.
void expectRefusals(const std::vector<Refusal>& cases, const std::function<tinygltf::Model()>& base = tinyRig) {
    TempDir dir;
    for (const Refusal& bad : cases) {
        SCOPED_TRACE(bad.what);
        tinygltf::Model m = base();
        bad.spoil(m);
        const std::string path = writeModel(m, dir.path() + "/bad.gltf");
        if (bad.edit) {
            std::string text = readText(path);
            bad.edit(text);
            writeText(path, text);
        }
        ImportCharacter c;
        c.format = "junk";
        std::string reason;
        AllocationProbe probe;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, c, reason));
        probe.stop();
        EXPECT_LT(probe.largest(), size_t(1) << 20);  // nothing sized from a lying count
        EXPECT_NE(reason.find(bad.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(reason.find(path), std::string::npos) << reason;
        EXPECT_TRUE(c.joints.empty() && c.vertices.empty());
    }
}

// Gives the tip (node 2) the column-major `matrix` instead of its translation.
std::function<void(tinygltf::Model&)> tipMatrix(std::vector<double> matrix) {
    return [matrix](tinygltf::Model& m) {
        m.nodes[2].translation.clear();
        m.nodes[2].matrix = matrix;
    };
}

// A node tree that is not a tree, a scene without a mesh, a transform that is
// not T · R · S or not finite.
TEST(GltfReader, RefusesABrokenNodeTree) {
    expectRefusals({
        {"a child that does not exist", [](tinygltf::Model& m) { m.nodes[2].children = {7}; }, nullptr, "child 7"},
        {"a cycle",
         [](tinygltf::Model& m) {
             m.nodes[2].children = {1};
             m.scenes[0].nodes = {0};
         },
         nullptr, "cycle"},
        {"two parents", [](tinygltf::Model& m) { m.nodes[0].children = {2}; }, nullptr, "more than one parent"},
        {"a scene node that does not exist", [](tinygltf::Model& m) { m.scenes[0].nodes.push_back(9); }, nullptr,
         "node 9"},
        {"no mesh", [](tinygltf::Model& m) { m.nodes[0].mesh = -1; }, nullptr, "no mesh"},
        {"a matrix with shear", tipMatrix({1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), nullptr, "shear"},
        {"a matrix with a zero scale", tipMatrix({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), nullptr,
         "node 2's matrix has a zero scale"},
        {"a projective matrix", tipMatrix({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), nullptr,
         "node 2's matrix is not an affine transform"},
        {"a translation not finite",
         [](tinygltf::Model& m) { m.nodes[2].translation = {0, 12345, 0}; },
         [](std::string& t) { replaceOnce(t, "12345", "1e999"); }, "number overflow"},
    });
}

// Skins and influences that name what is not there or weigh what cannot be.
TEST(GltfReader, RefusesBrokenSkins) {
    expectRefusals({
        {"a skin with no joints", [](tinygltf::Model&) {},
         [](std::string& t) { replaceOnce(t, "\"joints\":[1,2]", "\"joints\":[]"); }, "no joints"},
        {"a skin joint that does not exist", [](tinygltf::Model& m) { m.skins[0].joints[1] = 12; }, nullptr,
         "joint node 12"},
        {"a vertex joint past the skin",
         [](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[kRigJoints].byteOffset + 1] = 5; }, nullptr,
         "names joint 5"},
        {"a weight not finite", [](tinygltf::Model& m) { setFloat(m, kRigWeights, 0, INFINITY); }, nullptr,
         "not finite"},
        {"a negative weight", [](tinygltf::Model& m) { setFloat(m, kRigWeights, 0, -0.5f); }, nullptr,
         "negative weight"},
        {"an inverse bind not finite", [](tinygltf::Model& m) { setFloat(m, kRigInverseBinds, 3, INFINITY); }, nullptr,
         "not finite"},
    });
}

// Accessors and buffer views that name, reach or claim what is not there.
TEST(GltfReader, RefusesLyingAccessors) {
    expectRefusals({
        {"a position not finite", [](tinygltf::Model& m) { setFloat(m, kRigPositions, 4, bitsToFloat(0x7fc00000u)); },
         nullptr, "not finite"},
        {"an index past the vertices",
         [](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[kRigIndices].byteOffset + 2] = 9; }, nullptr,
         "index out of range"},
        {"an accessor that does not exist",
         [](tinygltf::Model& m) { m.meshes[0].primitives[0].attributes["POSITION"] = 40; }, nullptr, "accessor 40"},
        {"an accessor past its buffer view", [](tinygltf::Model& m) { m.accessors[kRigPositions].count = 5; }, nullptr,
         "past the end"},
        {"a buffer view past its buffer", [](tinygltf::Model& m) { m.bufferViews[kRigPositions].byteLength = 100000; },
         nullptr, "past the end"},
        // Lengths and offsets whose sums wrap around 2^64 back into the buffer.
        {"a buffer view 40 bytes short of 2^64",
         [](tinygltf::Model& m) {
             m.bufferViews[kRigPositions].byteOffset = 40;
             m.bufferViews[kRigPositions].byteLength = ~uint64_t(0) - 39;
             m.accessors[kRigPositions].count = 4000000;  // as many as the reader takes
         },
         nullptr, "past the end"},
        {"an accessor 4 bytes short of 2^64 into its view",
         [](tinygltf::Model& m) { m.accessors[kRigPositions].byteOffset = 12344; },
         [](std::string& t) { replaceOnce(t, "\"byteOffset\":12344", "\"byteOffset\":18446744073709551612"); },
         "past the end"},
        {"an absurd vertex count", [](tinygltf::Model& m) { m.accessors[kRigPositions].count = 20000000; }, nullptr,
         "more than the reader accepts"},
    });
}

// Sparse counts, indices and offsets that lie, on the morph rig's sparse
// target: accessor 8, its indices (bytes 1, 3) in buffer view 8, its values in
// view 9.
TEST(GltfReader, RefusesLyingSparseAccessors) {
    expectRefusals({
        {"more sparse values than elements",
         [](tinygltf::Model& m) { m.accessors[8].sparse.count = 5; },
         nullptr, "claims 5 sparse values for its 4 elements"},
        {"no sparse values",
         [](tinygltf::Model& m) { m.accessors[8].sparse.count = 0; },
         nullptr, "claims 0 sparse values"},
        {"a sparse count near 2^31",
         [](tinygltf::Model& m) { m.accessors[8].sparse.count = 2147483647; },
         nullptr, "claims 2147483647 sparse values"},
        {"a sparse index past the elements",
         [](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[8].byteOffset + 1] = 4; },
         nullptr, "sparse index 4, past its 4 elements"},
        {"sparse indices that repeat",
         [](tinygltf::Model& m) { m.buffers[0].data[m.bufferViews[8].byteOffset + 1] = 1; },
         nullptr, "sparse indices do not increase"},
        {"sparse indices that are not integers",
         [](tinygltf::Model& m) { m.accessors[8].sparse.indices.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT; },
         nullptr, "sparse indices are not unsigned integers"},
        {"sparse indices in a buffer view that does not exist",
         [](tinygltf::Model& m) { m.accessors[8].sparse.indices.bufferView = 40; },
         nullptr, "sparse indices names buffer view 40"},
        {"sparse values past their buffer view",
         [](tinygltf::Model& m) { m.accessors[8].sparse.values.byteOffset = 4; },
         nullptr, "sparse values reaches past the end of its buffer view"},
        {"a sparse offset below zero",
         [](tinygltf::Model& m) { m.accessors[8].sparse.values.byteOffset = -4; },
         nullptr, "negative byte offset"},
        {"a sparse value not finite",
         [](tinygltf::Model& m) {
             const float nan = bitsToFloat(0x7fc00000u);
             std::memcpy(m.buffers[0].data.data() + m.bufferViews[9].byteOffset + 4, &nan, 4);
         },
         nullptr, "sparse values holds a number that is not finite"},
    }, [] { return morphRig(true); });
}

// Channels on nodes that are not there, keys that are not finite, decrease or
// do not match their values.
TEST(GltfReader, RefusesBrokenAnimations) {
    expectRefusals({
        {"a key time not finite", [](tinygltf::Model& m) { setFloat(m, kRigTimes, 1, bitsToFloat(0x7fc00000u)); },
         nullptr, "not finite"},
        {"a rotation key not finite", [](tinygltf::Model& m) { setFloat(m, kRigRotations, 2, INFINITY); }, nullptr,
         "not finite"},
        {"key times that decrease", [](tinygltf::Model& m) { setFloat(m, kRigTimes, 1, -1); }, nullptr, "decrease"},
        {"a cubic spline with one value per key time",
         [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "CUBICSPLINE"; }, nullptr,
         "values for 2 key times (a cubic spline needs 6: three per key time)"},
        {"fewer values than key times", [](tinygltf::Model& m) { m.accessors[kRigRotations].count = 1; }, nullptr,
         "values for 2 key times"},
        {"a channel on a node that does not exist",
         [](tinygltf::Model& m) { m.animations[0].channels[0].target_node = 30; }, nullptr, "node 30"},
        {"an unknown interpolation", [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "BOUNCY"; },
         nullptr, "BOUNCY"},
    });
}

// Images missing, lying about where they are or how large, or damaged.
TEST(GltfReader, RefusesImagesItCannotDecode) {
    expectRefusals({
        {"an image's buffer view 8 bytes short of 2^64",
         [](tinygltf::Model& m) {
             addImage(m, "");
             m.images[0].uri.clear();
             m.images[0].mimeType = "image/png";
             tinygltf::BufferView view;
             view.buffer = 0;
             view.byteOffset = 8;
             view.byteLength = ~uint64_t(0) - 7;
             m.bufferViews.push_back(view);
             m.images[0].bufferView = static_cast<int>(m.bufferViews.size() - 1);
         },
         nullptr, "image 0's buffer view reaches past the end"},
        {"a missing image", [](tinygltf::Model& m) { addImage(m, "missing.png"); }, nullptr, "image 0 cannot be read"},
        {"an image that is no image",
         [](tinygltf::Model& m) { addImage(m, "data:image/png;base64," + base64({1, 2, 3, 4, 5, 6, 7, 8})); },
         nullptr, "not an image"},
        {"an absurd image",
         [](tinygltf::Model& m) { addImage(m, "data:image/png;base64," + base64(pngHeader(30000, 100))); }, nullptr,
         "more than the reader accepts"},
        {"a damaged image",
         [](tinygltf::Model& m) { addImage(m, "data:image/png;base64," + base64(pngHeader(64, 64))); }, nullptr,
         "cannot be decoded"},
    });
}

// Another version, or an extension the reader cannot read.
TEST(GltfReader, RefusesWhatItCannotRead) {
    expectRefusals({
        {"a required extension it cannot read",
         [](tinygltf::Model& m) {
             m.extensionsRequired = {"KHR_mesh_quantization", "EXT_mesh_gpu_instancing"};
             m.extensionsUsed = m.extensionsRequired;
         },
         nullptr, "requires the extension EXT_mesh_gpu_instancing"},
        {"glTF 1", [](tinygltf::Model&) {}, [](std::string& t) { replaceOnce(t, "\"2.0\"", "\"1.0\""); },
         "version 1.0"},
    });
}

// The conversion's sizes (import_limits.h), refused by the reader as it reads,
// before anything of that size is: a file just past one gets the reader's
// line; a file at it is read, and the conversion takes what was read, or (a
// count claimed without the data) is refused by the next check instead.
void addJointsBelowTheTip(tinygltf::Model& m, int count) {
    m.skins[0].inverseBindMatrices = -1;  // every joint bound at identity
    for (int i = 0; i < count; ++i) {
        m.nodes[2].children.push_back(static_cast<int>(m.nodes.size()));
        m.skins[0].joints.push_back(static_cast<int>(m.nodes.size()));
        m.nodes.emplace_back();
        m.nodes.back().name = "joint" + std::to_string(i);  // tinygltf writes an empty node as null
    }
}

void copyTheAnimation(tinygltf::Model& m, int copies) {
    for (int i = 0; i < copies; ++i) m.animations.push_back(m.animations[0]);
}

// A weights channel of `keys` key times on the morph rig's mesh, its times
// and weights all zeros (accessors without data).
void addZeroWeightKeys(tinygltf::Model& m, size_t keys) {
    tinygltf::Accessor zeros;
    zeros.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    zeros.type = TINYGLTF_TYPE_SCALAR;
    zeros.count = keys;
    m.accessors.push_back(zeros);
    tinygltf::AnimationSampler s;
    s.input = s.output = static_cast<int>(m.accessors.size() - 1);
    m.animations[0].samplers.push_back(s);
    tinygltf::AnimationChannel ch;
    ch.sampler = static_cast<int>(m.animations[0].samplers.size() - 1);
    ch.target_node = 0;
    ch.target_path = "weights";
    m.animations[0].channels.push_back(ch);
}

// The rig's one primitive drawn as a strip of `indices` indices, claimed
// without the data.
void claimStripIndices(tinygltf::Model& m, size_t indices) {
    m.meshes[0].primitives[0].mode = TINYGLTF_MODE_TRIANGLE_STRIP;
    m.accessors[kRigIndices].count = indices;
}

TEST(GltfReader, RefusesPastTheConversionsSizesAndReadsUpToThem) {
    const struct {
        const char* what;
        std::function<tinygltf::Model()> make;
        const char* reasonPart;  // null: read, and taken by the conversion
    } cases[] = {
        {"4096 joints", [] { tinygltf::Model m = tinyRig(); addJointsBelowTheTip(m, 4094); return m; }, nullptr},
        {"4097 joints", [] { tinygltf::Model m = tinyRig(); addJointsBelowTheTip(m, 4095); return m; },
         "has 4097 joints, more than the reader accepts (4096)"},
        {"4,000,000 positions claimed",
         [] { tinygltf::Model m = tinyRig(); m.accessors[kRigPositions].count = 4000000; return m; },
         "reaches past the end of its buffer view"},
        {"4,000,001 positions claimed",
         [] { tinygltf::Model m = tinyRig(); m.accessors[kRigPositions].count = 4000001; return m; },
         "claims 4000001 elements, more than the reader accepts"},
        {"a strip of 8,000,000 triangles claimed",
         [] { tinygltf::Model m = tinyRig(); claimStripIndices(m, 8000002); return m; },
         "indices) reaches past the end of its buffer view"},
        {"a strip of 8,000,001 triangles claimed",
         [] { tinygltf::Model m = tinyRig(); claimStripIndices(m, 8000003); return m; },
         "mesh 0 primitive 0 draws 8000001 triangles: with those before it, more than the reader accepts (8000000)"},
        {"a list of 8,000,001 triangles claimed",
         [] { tinygltf::Model m = tinyRig(); m.accessors[kRigIndices].count = 24000003; return m; },
         "draws 8000001 triangles"},
        {"1000 animations", [] { tinygltf::Model m = tinyRig(); copyTheAnimation(m, 999); return m; }, nullptr},
        {"1001 animations", [] { tinygltf::Model m = tinyRig(); copyTheAnimation(m, 1000); return m; },
         "has 1001 animations, more than the reader accepts (1000)"},
        // The morph rig's clip holds 4 key times before these.
        {"2,000,000 key times in a clip",
         [] {
             tinygltf::Model m = morphRig(false);
             addZeroWeightKeys(m, 999998);
             addZeroWeightKeys(m, 999998);
             return m;
         },
         nullptr},
        {"2,000,001 key times in a clip",
         [] {
             tinygltf::Model m = morphRig(false);
             addZeroWeightKeys(m, 999998);
             addZeroWeightKeys(m, 999999);
             return m;
         },
         "animation 0 channel 3 brings its animation's key times to 2000001, more than the reader accepts (2000000)"},
    };
    TempDir dir;
    for (const auto& size : cases) {
        SCOPED_TRACE(size.what);
        const std::string path = writeModel(size.make(), dir.file("sized.gltf"));
        ImportCharacter c;
        std::string reason;
        const bool read = readGltfCharacter(path, ImportReadOptions{}, c, reason);
        if (size.reasonPart) {
            EXPECT_FALSE(read);
            EXPECT_NE(reason.find(size.reasonPart), std::string::npos) << reason;
        } else {
            EXPECT_TRUE(read) << reason;
            EXPECT_TRUE(read && checkCharacter(c, reason)) << reason;
        }
    }
}

TEST(GltfReader, RefusesFilesThatAreNotGltfOrAreCut) {
    TempDir dir;
    const std::string cesium = readText(sample("CesiumMan"));
    std::string deep = "{\"asset\":{\"version\":\"2.0\"},\"extras\":";
    for (int i = 0; i < 100000; ++i) deep += "[";
    std::string lyingGlb = cesium.substr(0, 64);
    lyingGlb[12] = '\xff', lyingGlb[13] = '\xff', lyingGlb[14] = '\xff', lyingGlb[15] = '\x7f';
    const struct {
        const char* what;
        std::string bytes;
        const char* reasonPart;
    } cases[] = {
        {"text", "hello, world\n", "not a glTF file"},
        {"empty", "", "not a glTF file"},
        {"a binary header cut short", cesium.substr(0, 12), "truncated"},
        {"a binary file cut in its JSON", cesium.substr(0, 1000), "truncated"},
        {"a binary file cut in its buffer", cesium.substr(0, cesium.size() / 2), "is truncated (its header gives"},
        {"a JSON chunk longer than the file", lyingGlb, "truncated"},
        {"a binary chunk longer than the file", [&] {
             // Its length word (after the JSON chunk) grown by 4, the header's total kept.
             std::string bytes = cesium;
             uint32_t json = 0, bin = 0;
             std::memcpy(&json, bytes.data() + 12, 4);
             std::memcpy(&bin, bytes.data() + 20 + json, 4);
             bin += 4;
             std::memcpy(&bytes[20 + json], &bin, 4);
             return bytes;
         }(),
         "its binary chunk reaches past the end of the file"},
        {"a binary of version 1", std::string(cesium).replace(4, 1, "\x01"), "glTF binary of version 1, not 2"},
        {"JSON cut short", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", "not a valid glTF file"},
        {"JSON nested without end", deep, "nests"},
        {"a part naming one the file lacks, which tinygltf threw on",
         readText(std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/hostile/tinygltf_out_of_range.glb"),
         "names a part it does not have"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.what);
        const std::string path = dir.path() + "/bad.glb";
        writeText(path, bad.bytes);
        ImportCharacter c;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, c, reason));
        EXPECT_NE(reason.find(bad.reasonPart), std::string::npos) << reason;
    }
    std::string reason;
    ImportCharacter c;
    EXPECT_FALSE(readGltfCharacter(dir.path(), ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
    EXPECT_FALSE(readGltfCharacter(dir.path() + "/none.glb", ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "cannot be opened: No such file or directory");
    // Named pipes nobody writes to, as the file and as a buffer it names:
    // refused at once, not waited on.
    const std::string pipe = dir.file("pipe.glb");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(readGltfCharacter(pipe, ImportReadOptions{}, c, reason));
    EXPECT_EQ(reason, "not a regular file");
    ASSERT_EQ(mkfifo(dir.file("pipe.bin").c_str(), 0600), 0);
    std::string text = readText(writeModel(tinyRig(), dir.file("piped.gltf")));
    const size_t uri = text.find("\"uri\":\"data:");
    ASSERT_NE(uri, std::string::npos);
    text.replace(uri, text.find('"', uri + 7) + 1 - uri, "\"uri\":\"pipe.bin\"");
    writeText(dir.file("piped.gltf"), text);
    EXPECT_FALSE(readGltfCharacter(dir.file("piped.gltf"), ImportReadOptions{}, c, reason));
    EXPECT_NE(reason.find("not a valid glTF file"), std::string::npos) << reason;
}


}  // namespace
