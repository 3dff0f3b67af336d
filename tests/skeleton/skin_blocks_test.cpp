#include "skeleton/skin_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "skel_fixtures.h"
#include "skeleton/skin_deformer.h"

namespace {

// A skin where a cut can go wrong: runs of vertices whose outputs follow one
// another (so their groups store 16 bytes at a time, over the next output),
// vertices with two or three normals (one record each, every one writing the
// position), influence counts of 1 to 4 and unit weights.
SkelFile hazardousFigure() {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    SkelFile file;
    const uint32_t boneCount = 12;
    file.bones.resize(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        SkelBoneRecord& bone = file.bones[i];
        bone.name = "b" + std::to_string(i);
        bone.parent = i == 0 ? -1 : int32_t(random() % i);
        bone.position = {unit(random), unit(random), unit(random)};
        bone.rotation = {unit(random), unit(random), unit(random)};
    }
    setInverseBindsFromBindPose(file);
    const uint32_t vertexCount = 2000;
    file.vertices.resize(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        SkelVertexRecord& vertex = file.vertices[v];
        vertex.position = {unit(random), unit(random), unit(random)};
        const uint32_t n = 1 + (v / 97) % 4;
        for (uint32_t j = 0; j < n; ++j) {
            vertex.bones.push_back(int32_t(random() % boneCount));
            vertex.weights.push_back(n == 1 && v % 3 ? 1.0f : unit(random));
        }
        file.normals.push_back({unit(random), unit(random), unit(random)});
    }
    // Normal k belongs to vertex k; every fifth vertex has one or two more.
    for (uint32_t t = 0; t + 2 < vertexCount; t += 3)
        file.triangles.push_back({{t, t + 1, t + 2}, {t, t + 1, t + 2}, {0, 0, 0}});
    for (uint32_t v = 0; v < vertexCount; v += 5) {
        const uint32_t extra = uint32_t(file.normals.size());
        file.normals.push_back({unit(random), unit(random), unit(random)});
        file.normals.push_back({unit(random), unit(random), unit(random)});
        file.triangles.push_back({{v, v, v}, {extra, extra + 1, v % 2 ? extra : v}, {0, 0, 0}});
    }
    file.texCoords = {{0.0f, 0.0f}};
    return file;
}

Pose somePose(uint32_t boneCount) {
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        Quaternion q;
        q.setEuler(0.3f * float(i % 5), -0.2f * float(i % 3), 0.1f * float(i % 7));
        pose.setRotation(i, q);
    }
    pose.setRootHeight(0.4f);
    return pose;
}

std::vector<SkinKernel> packedKernels() {
    std::vector<SkinKernel> kernels;
    for (SkinKernel k : {SkinKernel::Scalar, SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

class SkinBlocksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(loadSkel(skeleton, hazardousFigure()));
        const SkinPack& pack = skeleton.pack();
        // The fixture has what a careless cut would break.
        ASSERT_TRUE(std::any_of(pack.groups.begin(), pack.groups.end(),
                                [](const SkinPackGroup& g) { return g.wideStores; }));
        size_t repeated = 0;
        for (size_t r = 1; r < pack.vertices.size(); ++r)
            repeated += pack.vertices[r].position == pack.vertices[r - 1].position;
        ASSERT_GT(repeated, 300u);
    }
    Skeleton skeleton;
};

// No position or normal is written by two blocks.
TEST_F(SkinBlocksTest, NoOutputIsWrittenByTwoBlocks) {
    const SkinPack& pack = skeleton.pack();
    for (size_t target : {size_t(1), size_t(5), size_t(64), size_t(700), size_t(100000)}) {
        SCOPED_TRACE(target);
        std::vector<size_t> starts;
        cutSkinBlocks(pack, target, starts);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(0u, starts[0]);
        for (size_t b = 1; b < starts.size(); ++b) EXPECT_GE(starts[b] - starts[b - 1], target);
        if (target == 1) {
            // Some cuts are refused, most are made.
            EXPECT_LT(starts.size(), pack.vertices.size());
            EXPECT_GT(starts.size(), pack.vertices.size() / 3);
        }
        if (target == 100000) {
            EXPECT_EQ(1u, starts.size());
        }
        std::vector<int> positionOwner(skeleton.vertexCount + 1, -1), normalOwner(skeleton.normalCount + 1, -1);
        size_t shared = 0;
        for (size_t b = 0; b < starts.size(); ++b) {
            const size_t end = b + 1 < starts.size() ? starts[b + 1] : pack.vertices.size();
            for (size_t r = starts[b]; r < end; ++r) {
                const SkinPackVertex& v = pack.vertices[r];
                int& p = positionOwner[v.position];
                shared += p >= 0 && p != int(b);
                p = int(b);
                if (v.normal == SkinPackVertex::kNoNormal) continue;
                int& q = normalOwner[v.normal];
                shared += q >= 0 && q != int(b);
                q = int(b);
            }
        }
        EXPECT_EQ(0u, shared);
    }
}

// Blocks blended last to first, on a mesh full of junk, give the whole
// pass's bits for every packed kernel, though the whole pass stores 16 bytes
// where it may and the blocks never do.
TEST_F(SkinBlocksTest, BlocksInAnyOrderGiveTheWholePassBits) {
    const Pose pose = somePose(skeleton.boneCount);
    const Vec3 junk(-1234.5f, 9876.25f, 3.0e30f);
    for (SkinKernel kernel : packedKernels()) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer whole(&skeleton);
        whole.setSkinKernel(kernel);
        std::fill(whole.deformedPositions.begin(), whole.deformedPositions.end(), junk);
        std::fill(whole.deformedNormals.begin(), whole.deformedNormals.end(), junk);
        whole.applyPose(pose);
        whole.deform();
        for (size_t target : {size_t(1), size_t(3), size_t(64), size_t(500)}) {
            SCOPED_TRACE(target);
            std::vector<size_t> starts;
            cutSkinBlocks(skeleton.pack(), target, starts);
            SkinDeformer blocks(&skeleton);
            blocks.setSkinKernel(kernel);
            std::fill(blocks.deformedPositions.begin(), blocks.deformedPositions.end(), junk);
            std::fill(blocks.deformedNormals.begin(), blocks.deformedNormals.end(), junk);
            blocks.applyPose(pose);
            ASSERT_TRUE(blocks.beginDeform());
            for (size_t b = starts.size(); b-- > 0;)
                blocks.blendSkinRecords(starts[b], b + 1 < starts.size() ? starts[b + 1] : skeleton.pack().vertices.size());
            blocks.endDeform();
            EXPECT_EQ(0, std::memcmp(whole.deformedPositions.data(), blocks.deformedPositions.data(),
                                     sizeof(Vec3) * whole.deformedPositions.size()));
            EXPECT_EQ(0, std::memcmp(whole.deformedNormals.data(), blocks.deformedNormals.data(),
                                     sizeof(Vec3) * whole.deformedNormals.size()));
            for (uint32_t k = 0; k < skeleton.boneCount; ++k) {
                EXPECT_TRUE(sameBits(whole.boneStates[k].modelMatrix, blocks.boneStates[k].modelMatrix)) << k;
                EXPECT_FALSE(blocks.boneStates[k].dirty) << k;
            }
        }
    }
}

// beginDeform leaves nothing to the caller when there is no whole skin to
// blend: a second deform with nothing moved, and the per-influence loop.
TEST_F(SkinBlocksTest, BeginDeformDoesItAllWhenNoWholeBlendIsDue) {
    SkinDeformer mesh(&skeleton);
    mesh.applyPose(somePose(skeleton.boneCount));
    mesh.deform();
    EXPECT_FALSE(mesh.beginDeform());
    SkinDeformer reference(&skeleton);
    reference.setSkinKernel(SkinKernel::Reference);
    reference.applyPose(somePose(skeleton.boneCount));
    EXPECT_FALSE(reference.beginDeform());
    for (uint32_t k = 0; k < skeleton.boneCount; ++k) EXPECT_FALSE(reference.boneStates[k].dirty) << k;
}

}  // namespace
