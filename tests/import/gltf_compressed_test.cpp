// Compressed glTF: Draco meshes and meshopt buffer views decode to the
// character the uncompressed file holds, and damaged or lying compressed
// data is refused with a reason, never read past its end.
#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "import/gltf_reader.h"
#include "import/gltf_test_model.h"
#include "import/import_run.h"
#include "support/temp_dir.h"

namespace {

std::string dataPath(const std::string& relative) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + relative; }

using gltf_test::readText;
using gltf_test::replaceOnce;

double heightOf(const std::vector<ImportVec3>& points) {
    double low = std::numeric_limits<double>::max(), high = -low;
    for (const ImportVec3& p : points) {
        low = std::min(low, p[1]);
        high = std::max(high, p[1]);
    }
    return high - low;
}

// The farthest any point of `a` lies from the nearest point of `b`.
double farthestFromNearest(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b) {
    // One direction only: points of `b` that nothing in `a` comes near go unnoticed, so callers
    // ask both ways round. An empty `a` gives 0, which would pass any upper limit, and an empty
    // `b` gives the largest double. Each pair is measured, about 11.7 million distances for 3,572
    // against 3,273 points, which is why few times are sampled.
    double worst = 0;
    for (const ImportVec3& p : a) {
        double nearest = std::numeric_limits<double>::max();
        for (const ImportVec3& q : b) nearest = std::min(nearest, distance(p, q));
        worst = std::max(worst, nearest);
    }
    return worst;
}

const char* const kDracoGltf = "gltf/CesiumMan-Draco/CesiumMan.gltf";

TEST(GltfDraco, CesiumManDecodesToThePlainCesiumMan) {
    TempDir dir;
    ImportedFolder plain, draco;
    ASSERT_TRUE(importAndLoad(dataPath("gltf/CesiumMan/CesiumMan.glb"), dir.file("plain"), plain));
    ASSERT_TRUE(importAndLoad(dataPath(kDracoGltf), dir.file("draco"), draco));
    // The skeleton, its scale and its placement are the plain file's: they
    // come from the joints and the extremes of the bind pose.
    EXPECT_NEAR(draco.scale(), plain.scale(), 1e-6 * plain.scale());
    ASSERT_EQ(draco.clipNames(), plain.clipNames());
    // The lists were just found equal, so one name serves both folders, and at() throws on an
    // empty list instead of reading past it.
    const std::string clip = plain.clipNames().at(0);
    for (const double seconds : {0.0, 0.37, 1.1, 1.9}) {
        SCOPED_TRACE(seconds);
        ImportedFolder::Frame a, b;
        std::string error;
        ASSERT_TRUE(plain.sample(clip, seconds, a, error)) << error;
        ASSERT_TRUE(draco.sample(clip, seconds, b, error)) << error;
        // The plain skin's height is the yardstick for each tolerance below. It must be a sensible
        // size first, since a collapsed skin would make the limits meaningless.
        const double height = heightOf(a.skin);
        ASSERT_GT(height, 1.0);
        // Fatal on purpose: the loop below indexes the second list by the first one's size.
        ASSERT_EQ(a.boneOrigins.size(), b.boneOrigins.size());
        for (size_t bone = 0; bone < a.boneOrigins.size(); ++bone)
            EXPECT_LT(distance(a.boneOrigins[bone], b.boneOrigins[bone]), 1e-6 * height) << "bone " << bone;
        // Draco splits vertices at its own seams (3,572 points for 3,273) and
        // keeps positions on its quantisation grid, which moves the sample's
        // points by up to 4.1e-4 of the height: every point of either skin
        // lies on the other within that.
        const double grid = 5e-4;
        // Both directions are needed. If decoding lost an arm, each remaining Draco point would
        // still lie near a plain one and only the second check would fail; stray extra points
        // would fail only the first.
        EXPECT_LT(farthestFromNearest(b.skin, a.skin), grid * height);
        EXPECT_LT(farthestFromNearest(a.skin, b.skin), grid * height);
        EXPECT_NEAR(heightOf(b.skin), height, grid * height);
    }
}

TEST(GltfDraco, TheReaderNotesTheDecodingAndKeepsEveryTriangle) {
    ImportCharacter c;
    std::string reason;
    ASSERT_TRUE(readGltfCharacter(dataPath(kDracoGltf), ImportReadOptions{}, c, reason)) << reason;
    EXPECT_EQ(c.joints.size(), 19u);
    EXPECT_EQ(c.vertices.size(), 3572u);
    EXPECT_EQ(c.triangles.size(), 4672u);
    EXPECT_TRUE(std::any_of(c.notes.begin(), c.notes.end(), [](const std::string& n) {
        return n.find("KHR_draco_mesh_compression") != std::string::npos;
    }));
    // The at(0) is evaluated only when the expectation fails, because gtest builds the message on
    // that branch alone, so it does not throw when there are no warnings.
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.at(0);
}

// The sample's JSON and binary, spoiled, in a folder of their own.
struct DracoCase {
    // `spoil` edits the two texts in place, and `reasonPart` must occur somewhere in the reader's
    // refusal. Matching a part rather than the whole leaves room for the wording around it.
    const char* what;
    std::function<void(std::string& json, std::string& bin)> spoil;
    const char* reasonPart;
};

TEST(GltfDraco, RefusesDamagedOrLyingCompressedData) {
    const std::string json = readText(dataPath(kDracoGltf));
    const std::string bin = readText(dataPath("gltf/CesiumMan-Draco/CesiumMan_data.bin"));
    // Without these checks a missing sample would show up as a row of confusing failures in the
    // cases instead of one plain failure here.
    ASSERT_FALSE(json.empty());
    ASSERT_FALSE(bin.empty());
    const std::vector<DracoCase> cases = {
        {"a view that names no buffer view",
         [](std::string& j, std::string&) { replaceOnce(j, "\"bufferView\": 4,", "\"bufferView\": 400,"); },
         "buffer view 400"},
        {"a view with no bufferView",
         [](std::string& j, std::string&) { replaceOnce(j, "\"bufferView\": 4,", ""); }, "has no bufferView"},
        {"a bufferView that is not an integer",
         [](std::string& j, std::string&) { replaceOnce(j, "\"bufferView\": 4,", "\"bufferView\": 4.5,"); },
         "not an integer"},
        {"a view longer than its buffer",
         [](std::string& j, std::string&) { replaceOnce(j, "\"byteLength\": 48166", "\"byteLength\": 98166"); },
         "past the end of buffer 0"},
        {"Draco bytes overwritten",
         [](std::string&, std::string& b) {
             // Inside the Draco view (from byte 41,344 to the end).
             for (size_t i = 41344 + 64; i < b.size(); i += 7) b[i] = static_cast<char>(b[i] ^ 0x5a);
         },
         "Draco data"},
        {"an attribute id the Draco data lacks",
         [](std::string& j, std::string&) { replaceOnce(j, "\"POSITION\": 2,", "\"POSITION\": 9,"); },
         "no attribute 9 (POSITION)"},
        {"two attributes filled from one accessor",
         [](std::string& j, std::string&) {
             // NORMAL's accessor named as TEXCOORD_0's too.
             const size_t at = j.find("\"TEXCOORD_0\":");
             // An ASSERT returns only from the function it stands in, here the lambda. The loop
             // that calls spoil() therefore has to ask for fatal failures itself.
             ASSERT_NE(at, std::string::npos);
             const size_t comma = j.find(',', at);
             const size_t normal = j.find("\"NORMAL\":");
             // The 9 is the length of the quoted key with its colon, so this takes what stands
             // between the colon and the next comma: `"NORMAL": 7,` gives " 7". It relies on a
             // comma following the first NORMAL entry in the text.
             const std::string normalAccessor = j.substr(normal + 9, j.find(',', normal) - normal - 9);
             // Only the text up to the comma is replaced, so the comma stays and the JSON still
             // parses. The refusal must come from the shared accessor, not from broken syntax.
             j.replace(at, comma - at, "\"TEXCOORD_0\":" + normalAccessor);
         },
         "other compressed data fills too"},
    };
    for (const DracoCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Fresh copies for each case, so that one case's damage does not carry over into the next.
        std::string j = json, b = bin;
        c.spoil(j, b);
        // Stops when an ASSERT inside spoil() failed; otherwise the reader would be tested on a
        // file that was never spoiled as the case describes.
        if (::testing::Test::HasFatalFailure()) return;
        // The binary and the picture keep the names they have in the sample's folder, so the
        // JSON's relative references still resolve and the spoiled part is the only thing left to
        // refuse.
        dir.write("CesiumMan_data.bin", b);
        dir.write("CesiumMan_img0.jpg", readText(dataPath("gltf/CesiumMan-Draco/CesiumMan_img0.jpg")));
        const std::string path = dir.write("CesiumMan.gltf", j);
        ImportCharacter character;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, character, reason));
        // Being refused is not enough: a file turned down for some unrelated reason would pass the
        // check above, but not this one.
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
}

// ---------------------------------------------------------------------------
// EXT_meshopt_compression, made with meshoptimizer's own encoder from the
// plain CesiumMan: every vertex and index view compressed into the binary
// chunk, the views left pointing into a second, fallback buffer that holds
// nothing, as gltfpack writes it.

struct Glb {
    // The two chunks of a binary glTF, without headers. Buffer 0 of the JSON is the content of
    // `bin`.
    nlohmann::json json;
    std::vector<unsigned char> bin;
};

// Lays out a 12-byte header, then the JSON and BIN chunks, each behind 8 bytes of length and type.
// Chunks must end on a multiple of 4, so the JSON is padded with spaces, which parse as nothing,
// and the binary with zeros; the lengths written include the padding. The padding goes into local
// copies and `glb` stays as it was.
std::string glbBytes(const Glb& glb) {
    std::string json = glb.json.dump();
    while (json.size() % 4) json.push_back(' ');
    std::vector<unsigned char> bin = glb.bin;
    while (bin.size() % 4) bin.push_back(0);
    std::string out;
    // Appends the four bytes as they lie in memory, which is the order GLB wants on a
    // little-endian host.
    auto word = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    out = "glTF";
    word(2);
    word(static_cast<uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    word(static_cast<uint32_t>(json.size()));
    out += "JSON";
    out += json;
    word(static_cast<uint32_t>(bin.size()));
    // The length is given because the chunk type ends in a zero byte; built from the literal
    // alone, the string would stop after three characters and shift all that follows.
    out += std::string("BIN\0", 4);
    out.append(reinterpret_cast<const char*>(bin.data()), bin.size());
    return out;
}

// The inverse of glbBytes, by fixed offsets: the JSON length at 12, its text at 20, the BIN length
// right after the text, and the data 8 bytes further on, hence 28 plus the JSON length. It checks
// nothing, so it needs a whole GLB with a JSON chunk followed by a BIN chunk.
Glb readGlb(const std::string& bytes) {
    uint32_t jsonLength = 0, binLength = 0;
    std::memcpy(&jsonLength, bytes.data() + 12, 4);
    std::memcpy(&binLength, bytes.data() + 20 + jsonLength, 4);
    Glb glb;
    glb.json = nlohmann::json::parse(bytes.substr(20, jsonLength));
    const char* bin = bytes.data() + 28 + jsonLength;
    glb.bin.assign(bin, bin + binLength);
    return glb;
}

// The element size of every accessor reading view `v`, 0 when they differ
// or none reads it.
size_t elementSizeOf(const nlohmann::json& root, size_t v) {
    size_t size = 0;
    for (const nlohmann::json& a : root["accessors"]) {
        if (!a.contains("bufferView") || a["bufferView"].get<size_t>() != v) continue;
        const size_t bytes = tinygltf::GetComponentSizeInBytes(a["componentType"].get<uint32_t>());
        const std::string type = a["type"].get<std::string>();
        // Types not named here count as 16 components, which is right for MAT4. A float VEC3 gives
        // 4 * 3 = 12 bytes, an unsigned short VEC4 2 * 4 = 8.
        const size_t components = type == "SCALAR" ? 1 : type == "VEC2" ? 2 : type == "VEC3" ? 3 : type == "VEC4" ? 4 : 16;
        // The 0 tells meshoptCompressed that the view has no single stride, and it then copies the
        // view uncompressed.
        if (size && size != bytes * components) return 0;
        size = bytes * components;
    }
    return size;
}

// Rebuilds the binary view by view, each either encoded or copied, and redirects the JSON to
// match. Accessors need no change: they address a view's decoded bytes, whose layout stays the
// same. `compressedViews` is reset, then counts the encoded views, so a caller can tell that
// compression really took place.
Glb meshoptCompressed(const Glb& plain, size_t& compressedViews) {
    Glb out;
    out.json = plain.json;
    compressedViews = 0;
    nlohmann::json& views = out.json["bufferViews"];
    for (size_t v = 0; v < views.size(); ++v) {
        nlohmann::json& view = views[v];
        const size_t offset = view.value("byteOffset", size_t(0)), length = view["byteLength"].get<size_t>();
        const unsigned char* bytes = plain.bin.data() + offset;
        // Without a byteStride the elements are tightly packed, so the accessors' element size is
        // the stride.
        const size_t stride = view.contains("byteStride") ? view["byteStride"].get<size_t>() : elementSizeOf(plain.json, v);
        // 34963 is ELEMENT_ARRAY_BUFFER, the target glTF gives to index data. A view without a
        // target, as animation keys have, counts as not being indices.
        const bool indices = view.value("target", 0) == 34963;
        std::vector<unsigned char> encoded;
        std::string mode;
        // The triangle encoder takes whole triangles only, hence the test for a multiple of 3. The
        // vertex encoder in the other branch needs a stride that is a multiple of 4 and at most
        // 256. A view that fits neither keeps an empty mode.
        if (stride && length % stride == 0 && indices && (stride == 2 || stride == 4) && (length / stride) % 3 == 0) {
            std::vector<unsigned int> list(length / stride);
            for (size_t i = 0; i < list.size(); ++i) {
                uint16_t s16 = 0;
                uint32_t s32 = 0;
                // The encoder takes 32-bit indices, so 16-bit ones are widened. The stride
                // recorded in the extension stays 2, so decoding gives back the original width.
                if (stride == 2) std::memcpy(&s16, bytes + 2 * i, 2), s32 = s16;
                else std::memcpy(&s32, bytes + 4 * i, 4);
                list[i] = s32;
            }
            encoded.resize(meshopt_encodeIndexBufferBound(list.size(), 65536));
            // The buffer is first sized for the worst case, then cut to the length the encoder
            // returns. The encoder returns 0 when the output does not fit, which leaves `encoded`
            // empty and sends the view down the copying path.
            encoded.resize(meshopt_encodeIndexBuffer(encoded.data(), encoded.size(), list.data(), list.size()));
            mode = "TRIANGLES";
        } else if (stride && length % stride == 0 && stride % 4 == 0 && stride <= 256 && !indices) {
            encoded.resize(meshopt_encodeVertexBufferBound(length / stride, stride));
            encoded.resize(meshopt_encodeVertexBuffer(encoded.data(), encoded.size(), bytes, length / stride, stride));
            mode = "ATTRIBUTES";
        }
        while (out.bin.size() % 4) out.bin.push_back(0);
        if (mode.empty() || encoded.empty()) {  // kept as it is (the image, odd strides)
            view["buffer"] = 0;
            view["byteOffset"] = out.bin.size();
            out.bin.insert(out.bin.end(), bytes, bytes + length);
            continue;
        }
        // The view keeps its own byteOffset and byteLength, which now describe a range in the
        // fallback buffer. The extension says where the compressed bytes really are. Its count
        // times byteStride must equal the view's byteLength: 1,200 bytes at stride 12 make a count
        // of 100.
        view["buffer"] = 1;
        view["extensions"]["EXT_meshopt_compression"] = {{"buffer", 0},
                                                         {"byteOffset", out.bin.size()},
                                                         {"byteLength", encoded.size()},
                                                         {"byteStride", stride},
                                                         {"count", length / stride},
                                                         {"mode", mode}};
        out.bin.insert(out.bin.end(), encoded.begin(), encoded.end());
        ++compressedViews;
    }
    // Written after the loop because the length of buffer 0 is known only then. Buffer 1 declares
    // the plain binary's size, so the ranges of the redirected views stay within it although it
    // has no bytes.
    out.json["buffers"] = nlohmann::json::array(
        {{{"byteLength", out.bin.size()}},
         {{"byteLength", plain.bin.size()}, {"extensions", {{"EXT_meshopt_compression", {{"fallback", true}}}}}}});
    out.json["extensionsUsed"] = {"EXT_meshopt_compression"};
    out.json["extensionsRequired"] = {"EXT_meshopt_compression"};
    return out;
}

// Turns the corners round until the smallest index leads, keeping the winding: (7, 2, 5) becomes
// (2, 5, 7), while the flipped (7, 5, 2) becomes (2, 7, 5). Two triangles thus compare equal when
// they differ only in their starting corner, and not when one faces the other way.
std::array<uint32_t, 3> rotatedToSmallest(const ImportTriangle& t) {
    const auto& v = t.vertices;
    const int first = v[0] <= v[1] && v[0] <= v[2] ? 0 : v[1] <= v[2] ? 1 : 2;
    return {v[first], v[(first + 1) % 3], v[(first + 2) % 3]};
}

TEST(GltfMeshopt, CesiumManCompressedWithMeshoptimizerReadsAsThePlainFile) {
    const Glb plain = readGlb(readText(dataPath("gltf/CesiumMan/CesiumMan.glb")));
    size_t compressedViews = 0;
    const Glb packed = meshoptCompressed(plain, compressedViews);
    ASSERT_GE(compressedViews, 8u);  // indices, every vertex attribute, the clip's keys
    // Shows that the encoded views really shrank the file; the comparison below would hold just as
    // well for views that had merely been copied.
    ASSERT_LT(packed.bin.size(), plain.bin.size());
    TempDir dir;
    const std::string path = dir.write("meshopt.glb", glbBytes(packed));
    ImportCharacter a, b;
    std::string reason;
    ASSERT_TRUE(readGltfCharacter(dataPath("gltf/CesiumMan/CesiumMan.glb"), ImportReadOptions{}, a, reason)) << reason;
    ASSERT_TRUE(readGltfCharacter(path, ImportReadOptions{}, b, reason)) << reason;
    // meshoptimizer is lossless without filters: every number is the file's.
    ASSERT_EQ(b.vertices.size(), a.vertices.size());
    for (size_t v = 0; v < a.vertices.size(); ++v) {
        // Exact equality, with no tolerance, and fatal, so that one wrong stride does not print a
        // failure for each vertex that follows.
        ASSERT_EQ(b.vertices[v].position, a.vertices[v].position) << v;
        ASSERT_EQ(b.vertices[v].normal, a.vertices[v].normal) << v;
        ASSERT_EQ(b.vertices[v].texCoord, a.vertices[v].texCoord) << v;
        ASSERT_EQ(b.vertices[v].influences.size(), a.vertices[v].influences.size()) << v;
        for (size_t i = 0; i < a.vertices[v].influences.size(); ++i) {
            EXPECT_EQ(b.vertices[v].influences[i].joint, a.vertices[v].influences[i].joint);
            EXPECT_EQ(b.vertices[v].influences[i].weight, a.vertices[v].influences[i].weight);
        }
    }
    // Its triangle encoding may start a triangle at another corner.
    ASSERT_EQ(b.triangles.size(), a.triangles.size());
    for (size_t t = 0; t < a.triangles.size(); ++t)
        ASSERT_EQ(rotatedToSmallest(b.triangles[t]), rotatedToSmallest(a.triangles[t])) << t;
    ASSERT_EQ(b.joints.size(), a.joints.size());
    for (size_t j = 0; j < a.joints.size(); ++j) EXPECT_EQ(b.joints[j].inverseBind, a.joints[j].inverseBind) << j;
    ASSERT_EQ(b.clips.size(), 1u);
    ASSERT_EQ(b.clips[0].channels.size(), a.clips[0].channels.size());
    for (size_t c = 0; c < a.clips[0].channels.size(); ++c) {
        EXPECT_EQ(b.clips[0].channels[c].times, a.clips[0].channels[c].times) << c;
        EXPECT_EQ(b.clips[0].channels[c].values, a.clips[0].channels[c].values) << c;
    }
    // The picture's view goes through the copying path, so this checks that views left alone
    // survive having their offsets moved. The size is tested first so that images[0] is read only
    // if it exists.
    EXPECT_TRUE(b.images.size() == 1 && b.images[0].rgba == a.images[0].rgba);
}

TEST(GltfMeshopt, RefusesLyingOrDamagedStreams) {
    const Glb plain = readGlb(readText(dataPath("gltf/CesiumMan/CesiumMan.glb")));
    size_t compressedViews = 0;
    const Glb packed = meshoptCompressed(plain, compressedViews);
    // The first compressed vertex view, and its extension object.
    size_t first = 0;
    // contains() has to come first, since the const operator[] must not be asked for a missing
    // key. The search has no end of its own and relies on the packer having encoded at least one
    // vertex view.
    while (!packed.json["bufferViews"][first].contains("extensions") ||
           packed.json["bufferViews"][first]["extensions"]["EXT_meshopt_compression"]["mode"] != "ATTRIBUTES")
        ++first;
    const std::string viewName = "buffer view " + std::to_string(first);
    struct Case {
        const char* what;
        // `ext` is a reference into the JSON of the same `glb`, so a case can change the
        // description, the bytes or both.
        std::function<void(nlohmann::json& ext, Glb& glb)> spoil;
        std::string reasonPart;
    };
    const std::vector<Case> cases = {
        {"a count that does not fill the view", [](nlohmann::json& e, Glb&) { e["count"] = e["count"].get<int>() + 1; },
         viewName + "'s EXT_meshopt_compression decodes to"},
        {"a stream past the end of its buffer",
         [](nlohmann::json& e, Glb&) { e["byteLength"] = e["byteLength"].get<int>() + 10000000; }, "past the end of buffer 0"},
        {"a stride no mode takes", [](nlohmann::json& e, Glb&) { e["byteStride"] = 6; }, "do not go together"},
        {"a stride past 256", [](nlohmann::json& e, Glb&) { e["byteStride"] = 260; }, "byteStride is not an integer"},
        {"an unknown mode", [](nlohmann::json& e, Glb&) { e["mode"] = "SPIRALS"; }, "mode SPIRALS"},
        {"a filter on indices",
         [](nlohmann::json& e, Glb&) {
             // Mode and stride are changed to a pair that suits indices, so that the filter is
             // what remains to be refused.
             e["mode"] = "TRIANGLES";
             e["byteStride"] = 4;
             e["filter"] = "OCTAHEDRAL";
         },
         "filter OCTAHEDRAL"},
        {"no buffer", [](nlohmann::json& e, Glb&) { e.erase("buffer"); }, "has no buffer"},
        {"a stream cut short", [](nlohmann::json& e, Glb&) { e["byteLength"] = e["byteLength"].get<int>() / 2; },
         "cannot be decoded"},
        {"a damaged stream",
         [](nlohmann::json& e, Glb& g) {
             const size_t at = e["byteOffset"].get<size_t>(), length = e["byteLength"].get<size_t>();
             // Starts one past the header byte, which is set on its own below. Altered payload
             // bytes alone might still decode, into wrong numbers, because the stream carries no
             // checksum; the header makes the refusal certain.
             for (size_t i = at + 1; i < at + length; i += 3) g.bin[i] ^= 0xa5;
             g.bin[at] = 0x00;  // not the header byte of any version
         },
         "cannot be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Glb spoiled = packed;
        // The extension object is taken from the copy, not from `packed`, so the next case starts
        // from an undamaged file again.
        c.spoil(spoiled.json["bufferViews"][first]["extensions"]["EXT_meshopt_compression"], spoiled);
        TempDir dir;
        ImportCharacter character;
        std::string reason;
        // glbBytes computes the chunk lengths anew, so the container itself is well formed and the
        // reader gets as far as the spoiled extension.
        EXPECT_FALSE(readGltfCharacter(dir.write("bad.glb", glbBytes(spoiled)), ImportReadOptions{}, character, reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
}

}  // namespace
