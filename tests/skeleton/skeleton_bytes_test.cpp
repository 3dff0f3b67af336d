// The skeleton loader against a tiny SKEL file written out byte by byte from
// the layout in docs/formats.md, not by our writer: a field swapped in both
// the writer and the loader would pass the round trips, not this.
#include "skeleton/skeleton.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "skel_fixtures.h"
#include "support/hex_bytes.h"

namespace {

// Floats used: 1.0 = 0000803f, 2.0 = 00000040, 3.0 = 00004040, 0.25 =
// 0000803e, 0.75 = 0000403f, 0.5 = 0000003f, -1.0 = 000080bf, -2.0 = 000000c0.
const std::string kTinySkel = fromHex({
    // Header, 25 bytes: "SKEL", a fifth byte of any value, then boneCount 2,
    // vertexCount 3, triangleCount 1, normalCount 1, texCoordCount 1.
    "534b454c 07 02000000 03000000 01000000 01000000 01000000",
    // Bone 0, 113 bytes: name "root" and 17 zero bytes; position (2, 2, 2),
    // which is ignored for bone 0; rotation (0, 0, 0); parent -1; inverse
    // bind matrix, column-major: the identity.
    "726f6f74 0000000000000000000000000000000000",
    "00000040 00000040 00000040",
    "00000000 00000000 00000000",
    "ffffffff",
    "0000803f 00000000 00000000 00000000",
    "00000000 0000803f 00000000 00000000",
    "00000000 00000000 0000803f 00000000",
    "00000000 00000000 00000000 0000803f",
    // Bone 1: name "arm" and 18 zero bytes; position (1, 2, 0) in bone 0's
    // space; rotation (0, 0, 0); parent 0; inverse bind: a translation by
    // (-1, -2, 0), in floats 12 to 14.
    "61726d 000000000000000000000000000000000000",
    "0000803f 00000040 00000000",
    "00000000 00000000 00000000",
    "00000000",
    "0000803f 00000000 00000000 00000000",
    "00000000 0000803f 00000000 00000000",
    "00000000 00000000 0000803f 00000000",
    "000080bf 000000c0 00000000 0000803f",
    // Vertex 0 at (0, 0, 0): one influence, bone 0, weight 1.
    "00000000 00000000 00000000 01000000 00000000 0000803f",
    // Vertex 1 at (1, 2, 0): one influence, bone 1, weight 1.
    "0000803f 00000040 00000000 01000000 01000000 0000803f",
    // Vertex 2 at (1, 3, 0): two influences, bones 0 and 1, weights 0.25
    // and 0.75 (bone indices first, then the weights).
    "0000803f 00004040 00000000 02000000 00000000 01000000 0000803e 0000403f",
    // Triangle: vertices 0 1 2, normals 0 0 0, texture coordinates 0 0 0.
    "00000000 01000000 02000000 00000000 00000000 00000000 00000000 00000000 00000000",
    // Normal (0, 0, 1).
    "00000000 00000000 0000803f",
    // Texture coordinate (0.5, 0.25).
    "0000003f 0000803e",
});

// Where the fields that the bad copies change sit, counted from the same
// layout.
constexpr size_t kBoneCountAt = 5;
constexpr size_t kVertexCountAt = 9;
constexpr size_t kBone0At = 25;
constexpr size_t kBone1At = kBone0At + 113;
constexpr size_t kVertex2At = kBone1At + 113 + 24 + 24;
constexpr size_t kTriangleAt = kVertex2At + 32;

TEST(SkeletonBytes, TheTableIsAsLongAsTheLayoutSays) {
    EXPECT_EQ(kTinySkel.size(), 25u + 2 * 113 + (16 + 8) + (16 + 8) + (16 + 16) + 36 + 12 + 8);
}

TEST(SkeletonBytes, EveryFieldLandsWhereTheLayoutPutsIt) {
    Skeleton s;
    ASSERT_TRUE(loadSkelBytes(s, kTinySkel));
    ASSERT_EQ(s.boneCount, 2u);
    ASSERT_EQ(s.vertexCount, 3u);
    ASSERT_EQ(s.triangleCount, 1u);
    ASSERT_EQ(s.normalCount, 1u);
    ASSERT_EQ(s.texCoordCount, 1u);

    EXPECT_EQ(s.bones[0].name, "root");
    EXPECT_EQ(s.bones[1].name, "arm");
    EXPECT_EQ(s.findBone("arm"), 1);
    EXPECT_TRUE(vecNear(s.bones[0].position, Vec3(), 0.0f)) << "bone 0's stored position is ignored";
    EXPECT_TRUE(vecNear(s.bones[1].position, Vec3(1.0f, 2.0f, 0.0f), 0.0f));
    EXPECT_TRUE(vecNear(s.bones[1].rotation, Vec3(), 0.0f));
    EXPECT_EQ(s.bones[0].parent, -1);
    EXPECT_EQ(s.bones[1].parent, 0);
    // Stored column-major, kept row-major: the translation ends in the last
    // column.
    EXPECT_EQ(s.bones[1].inverseBind.m[3], -1.0f);
    EXPECT_EQ(s.bones[1].inverseBind.m[7], -2.0f);
    EXPECT_EQ(s.bones[1].inverseBind.m[11], 0.0f);
    EXPECT_EQ(s.bones[1].inverseBind.m[12], 0.0f);
    EXPECT_EQ(s.bones[1].bindLocal.m[3], 1.0f);
    EXPECT_EQ(s.bones[1].bindLocal.m[7], 2.0f);

    EXPECT_TRUE(vecNear(s.vertices[2].position, Vec3(1.0f, 3.0f, 0.0f), 0.0f));
    ASSERT_EQ(s.vertices[2].influenceCount, 2u);
    EXPECT_EQ(s.vertices[2].bones[0], 0);
    EXPECT_EQ(s.vertices[2].bones[1], 1);
    EXPECT_EQ(s.vertices[2].weights[0], 0.25f);
    EXPECT_EQ(s.vertices[2].weights[1], 0.75f);
    // In bone 1's space vertex 1 sits at bone 1's origin, vertex 2 one above.
    EXPECT_TRUE(vecNear(s.vertices[1].bonePositions[0], Vec3(), 0.0f));
    EXPECT_TRUE(vecNear(s.vertices[2].bonePositions[1], Vec3(0.0f, 1.0f, 0.0f), 0.0f));

    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s.triangles[0].vertices[c], uint32_t(c));
        EXPECT_EQ(s.triangles[0].normals[c], 0u);
        EXPECT_EQ(s.triangles[0].texCoords[c], 0u);
    }
    EXPECT_TRUE(vecNear(s.normals[0].normal, Vec3(0.0f, 0.0f, 1.0f), 0.0f));
    EXPECT_EQ(s.normals[0].vertex, 2) << "the vertex of the last corner naming it";
    EXPECT_EQ(s.texCoords[0].u, 0.5f);
    EXPECT_EQ(s.texCoords[0].v, 0.25f);
}

TEST(SkeletonBytes, TrailingBytesAreNotRead) {
    Skeleton s;
    ASSERT_TRUE(loadSkelBytes(s, kTinySkel + std::string("\xde\xad\xbe\xef", 4)));
    EXPECT_EQ(s.texCoords[0].v, 0.25f);
}

TEST(SkeletonBytes, KnownBadCopiesAreRefusedAndLeaveNothing) {
    using Change = std::function<void(std::string&)>;
    auto setByte = [](size_t at, uint8_t value) -> Change { return [=](std::string& b) { b[at] = char(value); }; };
    auto keep = [](size_t n) -> Change { return [=](std::string& b) { b.resize(n); }; };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"fourth magic byte", setByte(3, 'l')},
        {"boneCount 0", setByte(kBoneCountAt, 0)},
        {"vertexCount 4: the counts call for more bytes than there are", setByte(kVertexCountAt, 4)},
        {"bone 0's name without a zero byte", [](std::string& b) { b.replace(kBone0At, 21, std::string(21, 'x')); }},
        {"bone 1 its own parent", setByte(kBone1At + 45, 1)},
        {"an influence naming bone 2 of 2", setByte(kVertex2At + 20, 2)},
        {"a corner naming normal 1 of 1", setByte(kTriangleAt + 16, 1)},
        {"header cut short", keep(24)},
        {"last texture coordinate cut short", keep(kTinySkel.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = kTinySkel;
        c.change(bytes);
        Skeleton s;
        EXPECT_FALSE(loadSkelBytes(s, bytes));
        EXPECT_EQ(s.boneCount, 0u);
        EXPECT_TRUE(s.bones.empty());
        EXPECT_TRUE(s.vertices.empty());
    }
}

}  // namespace
