/*
 * Checks that the skeleton loader takes in each field of a valid file, derives the bone-space data
 * from it, and refuses broken files without keeping any part of them. A typical test takes
 * smallFigure, changes it as a SkelFile or as encoded bytes, and loads the result from memory or
 * from a temporary folder. Accepted files are compared with values worked out again from the input
 * records. Refused files run through one table of cases, which also bounds the largest allocation,
 * so that a count in a file cannot make the loader reserve memory before it is checked.
 */
#include "skeleton/skeleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "skel_fixtures.h"
#include "skeleton/skel_format.h"
#include "support/allocation_probe.h"
#include "support/capture_stdout.h"
#include "support/temp_dir.h"


namespace {

// Writes the lowest byte first, as the format stores its integers: 0x20000000 becomes 00 00 00 20.
// It overwrites in place, so the string must already reach offset + 4.
void putU32(std::string& bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = char(v >> (8 * i));
}

using namespace skel_format;

// Offset of vertex record k in an encoded file (vertices before it have
// the influence counts given).
size_t vertexOffset(const SkelFile& file, size_t k) {
    // Vertex records vary in length, so the ones before k have to be added up. For vertex 2 of the
    // small figure: 25 + 4·113 = 477 for header and bones, then two records of 16 + 8 bytes, which
    // gives 525.
    size_t offset = kHeaderSize + kBoneSize * file.bones.size();
    for (size_t i = 0; i < k; ++i) offset += kVertexFixedSize + kInfluenceSize * file.vertices[i].bones.size();
    return offset;
}

// Counts and arrays are checked separately, because a load that fails midway could reset one and
// leave the other filled.
void expectEmpty(const Skeleton& s) {
    EXPECT_TRUE(s.instances.empty());
    EXPECT_TRUE(s.boneIndex.empty());
    EXPECT_TRUE(s.texCoords.empty());
    EXPECT_TRUE(s.normals.empty());
    EXPECT_TRUE(s.vertices.empty());
    EXPECT_TRUE(s.triangles.empty());
    EXPECT_TRUE(s.bones.empty());
    EXPECT_EQ(0u, s.vertexCount + s.triangleCount + s.boneCount + s.normalCount + s.texCoordCount);
}

TEST(SkeletonLoad, RoundTripsEveryFieldAndDerivesTheBoneSpaceData) {
    SkelFile file = smallFigure();
    // A bone matrix that is not the bind-pose inverse, so storage order and
    // the transform are both visible.
    const float rowMajor[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1};
    file.bones[3].inverseBindColumnMajor = toColumnMajor(rowMajor);
    TempDir dir;
    const std::string path = dir.write("figure.skel", encodeSkel(file));

    Skeleton s;
    // A failing ASSERT_TRUE leaves only the lambda. The ASSERT on boneCount further down is what
    // ends the test before an empty array is indexed.
    std::string printed = captureStdout([&] { ASSERT_TRUE(s.load(path)); });
    EXPECT_EQ("", printed);

    ASSERT_EQ(4u, s.boneCount);
    ASSERT_EQ(4u, s.bones.size());
    for (uint32_t i = 0; i < 4; ++i) {
        const SkelBoneRecord& in = file.bones[i];
        const Bone& bone = s.bones[i];
        EXPECT_EQ(in.name, bone.name);
        EXPECT_EQ(int32_t(i), s.findBone(in.name.c_str()));
        EXPECT_EQ(in.parent, bone.parent);
        // Bone 0's stored position (5, 6, 7) must come back as zero; the others are kept as
        // stored.
        EXPECT_TRUE(vecNear(i == 0 ? Vec3() : toVec3(in.position), bone.position, 0.0f));
        EXPECT_TRUE(vecNear(toVec3(in.rotation), bone.rotation, 0.0f));
        Matrix4 t, r, bindLocal;
        t.setTranslation(bone.position);
        r.setEuler(bone.rotation);
        // Translation times rotation turns a point first and then moves it by the bone's offset.
        // The other order would turn the offset as well, and the comparison by bits would fail.
        bindLocal.setProduct(t, r);
        EXPECT_TRUE(sameBits(bindLocal, bone.bindLocal)) << "bone " << i;
        Matrix4 inverseBind;
        inverseBind.set(in.inverseBindColumnMajor.data());
        inverseBind.transpose();
        EXPECT_TRUE(sameBits(inverseBind, bone.inverseBind)) << "bone " << i;
    }
    EXPECT_EQ(4.0f, s.bones[3].inverseBind.m[3]);

    ASSERT_EQ(6u, s.vertexCount);
    ASSERT_EQ(6u, s.vertices.size());
    for (uint32_t k = 0; k < 6; ++k) {
        const SkelVertexRecord& in = file.vertices[k];
        const SkinVertex& v = s.vertices[k];
        EXPECT_TRUE(vecNear(toVec3(in.position), v.position, 0.0f));
        ASSERT_EQ(in.bones.size(), v.influenceCount);
        ASSERT_EQ(in.bones.size(), v.bones.size());
        ASSERT_EQ(in.bones.size(), v.weights.size());
        ASSERT_EQ(in.bones.size(), v.bonePositions.size());
        for (uint32_t j = 0; j < v.influenceCount; ++j) {
            EXPECT_EQ(in.bones[j], v.bones[j]);
            EXPECT_EQ(in.weights[j], v.weights[j]);
            // Entry j holds the vertex as seen from its j-th bone, so bones, weights and
            // bonePositions must stay parallel and equally long.
            const Vec3 expected = transformPoint(s.bones[in.bones[j]].inverseBind, v.position);
            EXPECT_TRUE(vecNear(expected, v.bonePositions[j], 0.0f));
        }
    }

    ASSERT_EQ(2u, s.triangleCount);
    ASSERT_EQ(2u, s.triangles.size());
    for (uint32_t t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(file.triangles[t].vertices[c], s.triangles[t].vertices[c]);
            EXPECT_EQ(file.triangles[t].normals[c], s.triangles[t].normals[c]);
            EXPECT_EQ(file.triangles[t].texCoords[c], s.triangles[t].texCoords[c]);
        }

    ASSERT_EQ(4u, s.normalCount);
    ASSERT_EQ(4u, s.normals.size());
    // The owner is the vertex of the last corner naming the normal. The triangles pair vertices 0
    // 1 2 with normals 0 1 2, then vertices 1 3 4 with normals 2 1 0. So normal 0 ends with vertex
    // 4, normal 1 with 3 and normal 2 with 1, while normal 3 is never named and keeps -1.
    const int32_t owner[4] = {4, 3, 1, -1};
    for (uint32_t k = 0; k < 4; ++k) {
        const SkinNormal& n = s.normals[k];
        EXPECT_TRUE(vecNear(toVec3(file.normals[k]), n.normal, 0.0f));
        EXPECT_EQ(owner[k], n.vertex) << "normal " << k;
        if (n.vertex < 0) continue;
        const SkinVertex& v = s.vertices[n.vertex];
        // A normal has one bone-space copy for each influence of its owner: normal 0 belongs to
        // vertex 4 and so has two, for spine and head.
        ASSERT_EQ(v.influenceCount, n.boneNormals.size());
        for (uint32_t j = 0; j < v.influenceCount; ++j)
            EXPECT_TRUE(vecNear(transformVector(s.bones[v.bones[j]].inverseBind, n.normal), n.boneNormals[j], 0.0f));
    }

    ASSERT_EQ(3u, s.texCoordCount);
    ASSERT_EQ(3u, s.texCoords.size());
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(file.texCoords[k][0], s.texCoords[k].u);
        EXPECT_EQ(file.texCoords[k][1], s.texCoords[k].v);
    }
    EXPECT_EQ(-1, s.findBone("pelvis"));
    EXPECT_EQ(-1, s.findBone(nullptr));
}

TEST(SkeletonLoad, FifthMagicByteRootPositionAndTrailingBytesDoNotMatter) {
    SkelFile plain = smallFigure();
    SkelFile varied = plain;
    varied.fifthMagicByte = 0xA7;
    varied.bones[0].position = {-3.0f, 40.0f, 0.5f};
    Skeleton a, b;
    ASSERT_TRUE(loadSkel(a, plain));
    ASSERT_TRUE(loadSkelBytes(b, encodeSkel(varied) + "trailing bytes"));
    EXPECT_EQ(a.texCoordCount, b.texCoordCount);
    // The last texture coordinate is the final record before the trailing text, so it would be the
    // first to show a shifted read.
    EXPECT_EQ(a.texCoords.back().v, b.texCoords.back().v);
    ASSERT_EQ(a.boneCount, b.boneCount);
    for (uint32_t i = 0; i < a.boneCount; ++i) {
        EXPECT_TRUE(vecNear(a.bones[i].position, b.bones[i].position, 0.0f));
        EXPECT_TRUE(sameBits(a.bones[i].bindLocal, b.bones[i].bindLocal));
    }
    EXPECT_TRUE(vecNear(Vec3(), b.bones[0].position, 0.0f));
    for (uint32_t k = 0; k < a.vertexCount; ++k)
        for (uint32_t j = 0; j < a.vertices[k].influenceCount; ++j)
            EXPECT_TRUE(vecNear(a.vertices[k].bonePositions[j], b.vertices[k].bonePositions[j], 0.0f));
}

TEST(SkeletonLoad, LaterBoneOfADuplicateNameWins) {
    SkelFile file = smallFigure();
    file.bones[3].name = "spine";
    Skeleton s;
    ASSERT_TRUE(loadSkel(s, file));
    EXPECT_EQ(3, s.findBone("spine"));
    // Four bones give three entries, because the name shared by bones 1 and 3 is one key. Bone 1
    // can then be reached only by its index.
    EXPECT_EQ(3u, s.boneIndex.size());
}

TEST(SkeletonLoad, VertexWithoutInfluencesAndUnnamedNormalHaveEmptyLists) {
    Skeleton s;
    ASSERT_TRUE(loadSkel(s, smallFigure()));
    const SkinVertex& bare = s.vertices[5];
    EXPECT_EQ(0u, bare.influenceCount);
    EXPECT_TRUE(bare.bones.empty());
    EXPECT_TRUE(bare.weights.empty());
    EXPECT_TRUE(bare.bonePositions.empty());
    EXPECT_EQ(-1, s.normals[3].vertex);
    EXPECT_TRUE(s.normals[3].boneNormals.empty());
}

TEST(SkeletonLoad, NormalBelongsToTheLastCornerNamingIt) {
    // Normal 0: first named by two-influence vertex 4, last by vertex 0, so
    // it ends with vertex 0's single bone-space entry. Normal 1: named twice
    // in one triangle, corner 2 (vertex 3) comes after corner 0 (vertex 4).
    SkelFile file = smallFigure();
    file.triangles = {{{4, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {{0, 2, 1}, {0, 2, 1}, {0, 1, 2}},
                      {{4, 2, 3}, {1, 2, 1}, {0, 1, 2}}};
    Skeleton s;
    ASSERT_TRUE(loadSkel(s, file));
    EXPECT_EQ(0, s.normals[0].vertex);
    // The list is replaced and not added to: with the two entries of vertex 4 kept, there would be
    // three here.
    EXPECT_EQ(1u, s.normals[0].boneNormals.size());
    EXPECT_EQ(3, s.normals[1].vertex);
    EXPECT_EQ(1u, s.normals[1].boneNormals.size());
}

TEST(SkeletonLoad, InverseBindIsStoredColumnMajor) {
    SkelFile file = smallFigure();
    // The translation (7, 8, 9) sits in floats 12 to 14, the fourth column. Kept row-major, it
    // must end up in m[3], m[7] and m[11]; without the transpose, m[12] would be 7 instead of 0.
    std::array<float, 16> columnMajor{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1};
    file.bones[2].inverseBindColumnMajor = columnMajor;
    Skeleton s;
    ASSERT_TRUE(loadSkel(s, file));
    const float* m = s.bones[2].inverseBind.m;
    EXPECT_EQ(7.0f, m[3]);
    EXPECT_EQ(8.0f, m[7]);
    EXPECT_EQ(9.0f, m[11]);
    EXPECT_EQ(0.0f, m[12]);
    EXPECT_EQ(1.0f, m[15]);
}

TEST(SkeletonLoad, VertexAtABoneOriginIsAtTheBoneSpaceOrigin) {
    // With inverse binds that invert the bind pose, a vertex placed at the
    // spine's bind-pose origin has bone-space position (0, 0, 0).
    SkelFile file = smallFigure();
    // The first load serves only to get the bind matrices that the loader derives. Root times
    // spine then gives the spine's place in the model, the vertex is moved there, and a second
    // load is the one tested.
    Skeleton first;
    ASSERT_TRUE(loadSkel(first, file));
    Matrix4 spineWorld;
    spineWorld.setProduct(first.bones[0].bindLocal, first.bones[1].bindLocal);
    const Vec3 origin = transformPoint(spineWorld, Vec3());
    file.vertices[1].position = {origin.x, origin.y, origin.z};
    Skeleton s;
    ASSERT_TRUE(loadSkel(s, file));
    EXPECT_TRUE(vecNear(Vec3(), s.vertices[1].bonePositions[0], 1e-6f));
}

struct Refusal {
    const char* what;
    std::function<std::string()> bytes;  // the file; empty function: no file
};

std::string figureBytes() { return encodeSkel(smallFigure()); }

// Changes the figure before it is encoded, which suits records that are whole but name something
// that does not exist, such as a bone index one past the end.
std::string withFigure(const std::function<void(SkelFile&)>& change) {
    SkelFile file = smallFigure();
    change(file);
    return encodeSkel(file);
}

// Changes the encoded bytes, which suits a field that has to disagree with the data around it,
// such as an influence count with too little behind it.
std::string patched(const std::function<void(std::string&)>& change) {
    std::string bytes = figureBytes();
    change(bytes);
    return bytes;
}

TEST(SkeletonLoad, RefusesBrokenFilesAndStaysEmpty) {
    const SkelFile figure = smallFigure();
    // Cases that name an index use the first invalid one, so a check with <= in place of < would
    // let them through. The influence count 0x20000000 is chosen with care too: at 8 bytes each it
    // comes to 2^32, which wraps to 0 in 32 bits and would look as if it fitted.
    const Refusal refusals[] = {
        {"missing file", nullptr},
        {"empty file", [] { return std::string(); }},
        {"wrong fourth magic byte", [] { return patched([](std::string& b) { b[3] = 'l'; }); }},
        {"header cut short", [] { return figureBytes().substr(0, kHeaderSize - 1); }},
        {"no bones",
         [] {
             // The length agrees with the counts here, so only the rule that a skeleton has at
             // least one bone refuses this file.
             SkelFile file;
             return encodeSkel(file);
         }},
        {"30 bytes claiming four billion vertices",
         [] {
             // Thirty bytes are the 25-byte header and five more, too few for even one bone. An
             // array sized from the vertex count before that is noticed would take many gigabytes.
             std::string b = figureBytes().substr(0, 30);
             putU32(b, kBoneCountOffset, 1);
             putU32(b, kVertexCountOffset, 0xFFFFFFFFu);
             putU32(b, kTriangleCountOffset, 0);
             putU32(b, kNormalCountOffset, 0);
             putU32(b, kTexCoordCountOffset, 0);
             return b;
         }},
        {"every count at its maximum",
         [] {
             std::string b = figureBytes();
             // Steps through the five counts, which lie one after another up to the end of the
             // header. Record sizes times such counts pass 32 bits, so a total worked out in 32
             // bits could wrap to something small.
             for (size_t offset = kBoneCountOffset; offset < kHeaderSize; offset += 4) putU32(b, offset, 0xFFFFFFFFu);
             return b;
         }},
        {"file one byte short of its last texture coordinate",
         [] {
             const std::string b = figureBytes();
             return b.substr(0, b.size() - 1);
         }},
        {"influence count larger than the rest of the file",
         [&] { return patched([&](std::string& b) { putU32(b, vertexOffset(figure, 2) + kVertexInfluenceCountOffset, 0x20000000u); }); }},
        {"bone name without a zero byte",
         [] { return patched([](std::string& b) { b.replace(kHeaderSize, kBoneNameSize, std::string(kBoneNameSize, 'x')); }); }},
        {"bone that is its own parent", [] { return withFigure([](SkelFile& f) { f.bones[2].parent = 2; }); }},
        {"influence naming bone boneCount", [] { return withFigure([](SkelFile& f) { f.vertices[1].bones[0] = 4; }); }},
        {"influence naming a negative bone",
         [] { return withFigure([](SkelFile& f) { f.vertices[1].bones[0] = -1; }); }},
        {"corner naming vertex vertexCount",
         [] { return withFigure([](SkelFile& f) { f.triangles[1].vertices[2] = 6; }); }},
        {"corner naming normal normalCount",
         [] { return withFigure([](SkelFile& f) { f.triangles[0].normals[1] = 4; }); }},
        {"corner naming texture coordinate texCoordCount",
         [] { return withFigure([](SkelFile& f) { f.triangles[1].texCoords[0] = 3; }); }},
        {"normals multiplying one vertex's many influences past the file size",
         [] {
             return withFigure([](SkelFile& f) {
                 // Each index in this file is valid; what must be refused is the product. All 300
                 // normals belong to vertex 0 with its 1000 influences, so the bone-space normals
                 // would number 300,000, from a file of about 16 KB.
                 SkelVertexRecord& heavy = f.vertices[0];
                 heavy.bones.assign(1000, 0);
                 heavy.weights.assign(1000, 0.001f);
                 f.normals.assign(300, {0.0f, 1.0f, 0.0f});
                 f.triangles.clear();
                 // Each triangle names three new normals, n to n + 2, so 100 triangles cover all
                 // 300.
                 for (uint32_t n = 0; n < 300; n += 3) f.triangles.push_back({{0, 0, 0}, {n, n + 1, n + 2}, {0, 0, 0}});
             });
         }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        TempDir dir;
        const std::string path = refusal.bytes ? dir.write("broken.skel", refusal.bytes()) : dir.file("absent.skel");
        Skeleton s;
        // Starts as true, so the false expected below has to come from the load itself.
        bool loaded = true;
        size_t largest = 0;
        const std::string printed = captureStdout([&] {
            // The probe lives only around the load, so building the broken file is not measured,
            // and its result is read before it goes out of scope.
            AllocationProbe probe;
            loaded = s.load(path);
            largest = probe.largest();
        });
        EXPECT_FALSE(loaded);
        EXPECT_EQ("", printed);
        expectEmpty(s);
        // Nothing is sized from a count before it is checked: the largest
        // allocation is the file buffer itself or a structure of its size.
        EXPECT_LE(largest, size_t(1) << 20);
    }
}

}  // namespace

namespace {

// A folder opens like a file on Linux but has no length to read.
TEST(SkeletonLoad, RefusesAFolder) {
    TempDir dir;
    Skeleton s;
    // The path exists and can be opened, so a loader that checks only whether opening worked would
    // go on; it also has to refuse when there is no usable length.
    EXPECT_FALSE(s.load(dir.path()));
    expectEmpty(s);
}

}  // namespace
