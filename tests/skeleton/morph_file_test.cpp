// Morph targets in a SKEL file's "MRPH" chunk: spelled out byte by byte once
// from the layout in docs/formats.md, the writer's files read back, and
// copies with one lie each, refused with one line saying why.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "offline/skel_writer.h"
#include "skel_fixtures.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"
#include "support/hex_bytes.h"

namespace {

// Two bones, two vertices on bone 0, one normal.
SkelFile twoVertices() {
    SkelFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    file.bones[1].parent = 0;
    file.vertices.resize(2);
    file.vertices[0].position = {1.0f, 0.0f, 0.0f};
    file.vertices[1].position = {0.0f, 2.0f, 0.0f};
    // Full weight on a single bone keeps blending out of the result, so a deformed position can be
    // read straight off the morphed position.
    for (SkelVertexRecord& v : file.vertices) {
        v.bones = {0};
        v.weights = {1.0f};
    }
    file.normals = {{1.0f, 0.0f, 0.0f}};
    return file;
}

// Floats: 1.0 = 0000803f, 0.5 = 0000003f.
const std::string kExtension = fromHex({
    // "DRVX", version 1, 66 bytes of chunks: "MRPH", 58 bytes, 1 target.
    "44525658 01000000 42000000",
    "4d525048 3a000000 01000000",
    // Name of 2 bytes "up", default weight 0.5.
    "02000000 7570 0000003f",
    // Vertices sparse, 1 entry: vertex 1 moves by (0, 1, 0).
    "01000000 01000000 01000000 00000000 0000803f 00000000",
    // Normals dense, 1 entry: (0, 0, 1).
    "00000000 01000000 00000000 00000000 0000803f",
});

// The in-memory twin of the target spelled out in kExtension. The two must change together, as the
// writer's output for this one is compared with those bytes.
MorphTarget upTarget() {
    MorphTarget target;
    target.name = "up";
    target.defaultWeight = 0.5f;
    target.positions.indices = {1};
    target.positions.deltas = {Vec3(0.0f, 1.0f, 0.0f)};
    target.normals.dense = true;
    target.normals.deltas = {Vec3(0.0f, 0.0f, 1.0f)};
    return target;
}

TEST(MorphFile, TargetsLandWhereTheLayoutPutsThem) {
    SkelFile file = twoVertices();
    // Encoded while the file has no targets, so these are the bytes that come before the
    // extension. The same string is used again below as the expected start of the full file.
    const std::string sections = encodeSkel(file);
    Skeleton skeleton;
    ASSERT_TRUE(loadSkelBytes(skeleton, sections + kExtension)) << skeleton.refusal;
    ASSERT_EQ(1u, skeleton.morphs().targets.size());
    const MorphTarget& target = skeleton.morphs().targets[0];
    EXPECT_EQ("up", target.name);
    EXPECT_EQ(0.5f, target.defaultWeight);
    // Fatal checks on the kind and the size, because the lines below index into the lists.
    ASSERT_FALSE(target.positions.dense);
    ASSERT_EQ(1u, target.positions.size());
    EXPECT_EQ(1u, target.positions.indices[0]);
    EXPECT_TRUE(vecNear(target.positions.deltas[0], Vec3(0.0f, 1.0f, 0.0f), 0.0f));
    ASSERT_TRUE(target.normals.dense);
    EXPECT_TRUE(vecNear(target.normals.deltas[0], Vec3(0.0f, 0.0f, 1.0f), 0.0f));

    // The writer writes those bytes; the default weight shows at once.
    file.morphTargets = {upTarget()};
    EXPECT_EQ(sections + kExtension, encodeSkel(file));
    // No pose or weight is set, so only the default weight acts. Vertex 1 goes from y = 2 to 2 +
    // 0.5 · 1 = 2.5, and vertex 0, which the sparse list doesn't name, stays where it was.
    SkinDeformer mesh(&skeleton);
    EXPECT_TRUE(vecNear(mesh.deformedPositions[0], Vec3(1.0f, 0.0f, 0.0f), 0.0f));
    EXPECT_TRUE(vecNear(mesh.deformedPositions[1], Vec3(0.0f, 2.5f, 0.0f), 0.0f));
}

TEST(MorphFile, TheWriterKeepsOnlyTheMovedElementsWhereThatIsSmaller) {
    std::vector<Vec3> few(100), many(100);
    few[7] = Vec3(0.0f, 1.0f, 0.0f);
    few[42] = Vec3(-1.0f, 0.0f, 0.0f);
    for (uint32_t e = 0; e < 100; ++e) many[e] = Vec3(float(e), 0.0f, 0.0f);  // all but the first move
    // A dense entry takes 12 bytes and a sparse one 16, with its index. Two moved elements cost 32
    // bytes against 1200, so the list is sparse. 99 moved ones would cost 1584 against 1200, so it
    // is dense and keeps the zero delta of element 0 as well.
    const MorphDeltas sparse = morphDeltasFrom(few), dense = morphDeltasFrom(many);
    EXPECT_FALSE(sparse.dense);
    EXPECT_EQ((std::vector<uint32_t>{7, 42}), sparse.indices);
    EXPECT_TRUE(dense.dense);
    EXPECT_EQ(100u, dense.size());
}

// Overwrites four bytes in place, lowest byte first as the file stores them, so 66 becomes 42 00
// 00 00. The length of the string doesn't change.
void setU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Offsets into kExtension.
constexpr size_t kChunkBytes = 8, kPayloadLength = 16, kTargetCount = 20, kNameLength = 24, kPositionKind = 34,
                 kPositionCount = 38, kPositionIndex = 42, kNormalCount = 62;

// The offsets count from the "DRVX" tag. Its header takes 12 bytes, so the chunk's length is at 16
// and its payload starts at 20. The two-byte name at 28 puts the default weight at 30 and the
// position list at 34, so a name of another length would shift the offsets from kPositionKind on.
TEST(MorphFile, EachLieIsRefusedWithOneLine) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"no targets", [](std::string& b) { setU32(b, kTargetCount, 0); }, "target count 0"},
        {"a huge target count", [](std::string& b) { setU32(b, kTargetCount, 0xFFFFFFFFu); }, "target count"},
        {"more targets than the bytes", [](std::string& b) { setU32(b, kTargetCount, 2); }, "morph target 1"},
        {"a name past the chunk", [](std::string& b) { setU32(b, kNameLength, 200); }, "name"},
        {"a list of an unknown kind", [](std::string& b) { setU32(b, kPositionKind, 2); }, "kind 2"},
        {"a vertex index past the end", [](std::string& b) { setU32(b, kPositionIndex, 2); }, "vertex 2 of 2"},
        {"a huge vertex index", [](std::string& b) { setU32(b, kPositionIndex, 0xFFFFFFF0u); }, "vertex"},
        {"more sparse entries than the vertices", [](std::string& b) { setU32(b, kPositionCount, 3); }, "3 deltas for 2"},
        {"a second entry where the list has one", [](std::string& b) { setU32(b, kPositionCount, 2); }, "do not rise"},
        {"a dense list of the wrong length", [](std::string& b) { setU32(b, kNormalCount, 0); }, "0 deltas for 1"},
        {"bytes after the last target",
         [](std::string& b) {
             // Both lengths grow with the four added bytes, 66 to 70 and 58 to 62. The chunk still
             // fits its surroundings, and the only thing wrong is what is left over after the last
             // target.
             b += std::string(4, '\0');
             setU32(b, kChunkBytes, 70);
             setU32(b, kPayloadLength, 62);
         },
         "4 bytes follow"},
        {"the chunk twice",
         [](std::string& b) {
             // Skips the 12-byte header and copies the 66 bytes of the chunk, tag and length
             // included. The total is then set to 132 so that the second copy lies within the
             // extension.
             const std::string chunk = b.substr(12);
             b += chunk;
             setU32(b, kChunkBytes, uint32_t(2 * chunk.size()));
         },
         "appears twice"},
    };
    const std::string sections = encodeSkel(twoVertices());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils its own copy, so no lie carries over into the next one.
        std::string extension = kExtension;
        c.spoil(extension);
        Skeleton skeleton;
        EXPECT_FALSE(loadSkelBytes(skeleton, sections + extension));
        EXPECT_NE(std::string::npos, skeleton.refusal.find("SKEL file refused: chunk \"MRPH\"")) << skeleton.refusal;
        EXPECT_NE(std::string::npos, skeleton.refusal.find(c.says)) << skeleton.refusal;
        EXPECT_EQ(std::string::npos, skeleton.refusal.find('\n'));
        EXPECT_TRUE(skeleton.morphs().empty());
    }
}

}  // namespace
