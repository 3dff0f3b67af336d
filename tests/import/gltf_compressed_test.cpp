// Compressed glTF: Draco meshes and meshopt buffer views decode to the
// character the uncompressed file holds, and damaged or lying compressed
// data is refused with a reason, never read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "import/gltf_reader.h"
#include "import/import_run.h"
#include "support/temp_dir.h"

namespace {

std::string dataPath(const std::string& relative) { return std::string(DRAVIK_TEST_DATA_DIR) + "/" + relative; }

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

double distance(const ImportVec3& a, const ImportVec3& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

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
    const std::string clip = plain.clipNames().at(0);
    for (const double seconds : {0.0, 0.37, 1.1, 1.9}) {
        SCOPED_TRACE(seconds);
        ImportedFolder::Frame a, b;
        std::string error;
        ASSERT_TRUE(plain.sample(clip, seconds, a, error)) << error;
        ASSERT_TRUE(draco.sample(clip, seconds, b, error)) << error;
        const double height = heightOf(a.skin);
        ASSERT_GT(height, 1.0);
        ASSERT_EQ(a.boneOrigins.size(), b.boneOrigins.size());
        for (size_t bone = 0; bone < a.boneOrigins.size(); ++bone)
            EXPECT_LT(distance(a.boneOrigins[bone], b.boneOrigins[bone]), 1e-6 * height) << "bone " << bone;
        // Draco splits vertices at its own seams (3,572 points for 3,273) and
        // keeps positions on its quantisation grid, which moves the sample's
        // points by up to 4.1e-4 of the height: every point of either skin
        // lies on the other within that.
        const double grid = 5e-4;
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
    EXPECT_TRUE(c.warnings.empty()) << c.warnings.at(0);
}

// The sample's JSON and binary, spoiled, in a folder of their own.
struct DracoCase {
    const char* what;
    std::function<void(std::string& json, std::string& bin)> spoil;
    const char* reasonPart;
};

TEST(GltfDraco, RefusesDamagedOrLyingCompressedData) {
    const std::string json = readBytes(dataPath(kDracoGltf));
    const std::string bin = readBytes(dataPath("gltf/CesiumMan-Draco/CesiumMan_data.bin"));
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
             ASSERT_NE(at, std::string::npos);
             const size_t comma = j.find(',', at);
             const size_t normal = j.find("\"NORMAL\":");
             const std::string normalAccessor = j.substr(normal + 9, j.find(',', normal) - normal - 9);
             j.replace(at, comma - at, "\"TEXCOORD_0\":" + normalAccessor);
         },
         "other compressed data fills too"},
    };
    for (const DracoCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string j = json, b = bin;
        c.spoil(j, b);
        if (::testing::Test::HasFatalFailure()) return;
        dir.write("CesiumMan_data.bin", b);
        dir.write("CesiumMan_img0.jpg", readBytes(dataPath("gltf/CesiumMan-Draco/CesiumMan_img0.jpg")));
        const std::string path = dir.write("CesiumMan.gltf", j);
        ImportCharacter character;
        std::string reason;
        EXPECT_FALSE(readGltfCharacter(path, ImportReadOptions{}, character, reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
}

}  // namespace
