#include "skeleton/skin_deformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "skel_fixtures.h"
#include "skeleton/skeleton.h"

namespace {

// The bind-pose transform of bone k: bindLocal down the chain from its root.
Matrix4 bindWorld(const Skeleton& s, int32_t k) {
    const Bone& bone = s.bones[k];
    if (bone.parent < 0) return bone.bindLocal;
    Matrix4 world;
    world.setProduct(bindWorld(s, bone.parent), bone.bindLocal);
    return world;
}

Vec3 originOf(const Matrix4& m) { return Vec3(m.m[3], m.m[7], m.m[11]); }

Quaternion turn(float ax, float ay, float az) {
    Quaternion q;
    q.setEuler(ax, ay, az);
    return q;
}

std::vector<SkinKernel> availableKernels() {
    std::vector<SkinKernel> kernels;
    for (SkinKernel k : {SkinKernel::Reference, SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) kernels.push_back(k);
    return kernels;
}

const Vec3 kJunk(-1234.5f, 9876.25f, 3.0e30f);

class SkinDeformerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadSkel(skeleton, smallFigure())); }
    Skeleton skeleton;
};

TEST_F(SkinDeformerTest, FreshInstanceShowsTheBindPose) {
    const SkelFile file = smallFigure();
    for (SkinKernel kernel : availableKernels()) {
        SCOPED_TRACE(int(kernel));
        // The constructor deforms with the best kernel; deform again after
        // marking every bone to run the chosen one.
        SkinDeformer mesh(&skeleton);
        mesh.setSkinKernel(kernel);
        for (BoneState& state : mesh.boneStates) state.dirty = true;
        mesh.deform();
        ASSERT_EQ(4u, mesh.boneCount());
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_TRUE(matricesNear(bindWorld(skeleton, k), mesh.boneStates[k].modelMatrix, 0.0f));
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_TRUE(vecNear(toVec3(file.vertices[k].position), mesh.deformedPositions[k])) << "vertex " << k;
        EXPECT_TRUE(vecNear(toVec3(file.normals[1]), mesh.deformedNormals[1]));
        EXPECT_TRUE(vecNear(toVec3(file.normals[2]), mesh.deformedNormals[2]));
        // No influences, no triangle: they stay at zero.
        EXPECT_TRUE(vecNear(Vec3(), mesh.deformedPositions[5], 0.0f));
        EXPECT_TRUE(vecNear(Vec3(), mesh.deformedNormals[3], 0.0f));
        for (const BoneState& state : mesh.boneStates) EXPECT_FALSE(state.dirty);
    }
}

TEST_F(SkinDeformerTest, WeightsAreNotNormalised) {
    // Vertex 4: spine 0.5 + head 0.25, both in the bind pose.
    const SkelFile file = smallFigure();
    SkinDeformer mesh(&skeleton);
    const Vec3 bind = toVec3(file.vertices[4].position);
    EXPECT_TRUE(vecNear(scaled(0.75f, bind), mesh.deformedPositions[4]));
    EXPECT_TRUE(vecNear(scaled(0.75f, toVec3(file.normals[0])), mesh.deformedNormals[0]));
}

TEST_F(SkinDeformerTest, TurningOneBoneMovesExactlyItsSubtree) {
    const SkinDeformer bind(&skeleton);
    SkinDeformer mesh(&skeleton);
    Pose pose(4);
    pose.setRotation(1, turn(0.0f, 0.0f, 0.6f));
    mesh.applyPose(pose);
    mesh.deform();

    EXPECT_TRUE(sameBits(bind.boneStates[0].modelMatrix, mesh.boneStates[0].modelMatrix));
    EXPECT_TRUE(sameBits(bind.boneStates[3].modelMatrix, mesh.boneStates[3].modelMatrix));
    EXPECT_FALSE(matricesNear(bind.boneStates[1].modelMatrix, mesh.boneStates[1].modelMatrix, 1e-3f));
    EXPECT_FALSE(matricesNear(bind.boneStates[2].modelMatrix, mesh.boneStates[2].modelMatrix, 1e-3f));
    // The spine turns about its own origin, after its bind orientation.
    Matrix4 rotation, expected;
    pose.rotation(1).toMatrix(rotation);
    expected.setProduct(bindWorld(skeleton, 1), rotation);
    EXPECT_TRUE(matricesNear(expected, mesh.boneStates[1].modelMatrix));

    for (uint32_t k : {0u, 3u}) EXPECT_TRUE(vecNear(bind.deformedPositions[k], mesh.deformedPositions[k], 0.0f));
    for (uint32_t k : {1u, 2u, 4u}) EXPECT_FALSE(vecNear(bind.deformedPositions[k], mesh.deformedPositions[k], 1e-3f));
}

TEST_F(SkinDeformerTest, RootHeightMovesEveryBoneByOneTurnedOffset) {
    // Bone 3 made a second root: only bone 0 carries the height.
    SkelFile file = smallFigure();
    file.bones[3].parent = -1;
    Skeleton twoRoots;
    ASSERT_TRUE(loadSkel(twoRoots, file));
    const SkinDeformer bind(&twoRoots);
    SkinDeformer mesh(&twoRoots);
    Pose pose(4);
    const float h = 0.7f;
    pose.setRootHeight(h);
    mesh.applyPose(pose);
    mesh.deform();

    Matrix4 lift, expected;
    lift.setTranslation(0.0f, h, 0.0f);
    expected.setProduct(twoRoots.bones[0].bindLocal, lift);
    EXPECT_TRUE(matricesNear(expected, mesh.boneStates[0].modelMatrix));
    const Vec3 offset = transformVector(twoRoots.bones[0].bindLocal, Vec3(0.0f, h, 0.0f));
    EXPECT_GT(std::fabs(offset.z), 0.1f);  // the tilted root turns the lift
    for (uint32_t k = 0; k < 3; ++k) {
        Vec3 moved;
        moved.difference(originOf(mesh.boneStates[k].modelMatrix), originOf(bind.boneStates[k].modelMatrix));
        EXPECT_TRUE(vecNear(offset, moved)) << "bone " << k;
    }
    EXPECT_TRUE(sameBits(bind.boneStates[3].modelMatrix, mesh.boneStates[3].modelMatrix));
}

TEST_F(SkinDeformerTest, SecondDeformRecomputesBonesButReblendsNothing) {
    SkinDeformer mesh(&skeleton);
    Pose pose(4);
    pose.setRotation(2, turn(0.3f, 0.1f, 0.0f));
    pose.setRootHeight(0.2f);
    mesh.applyPose(pose);
    mesh.deform();
    const Matrix4 head = mesh.boneStates[2].modelMatrix;
    std::fill(mesh.deformedPositions.begin(), mesh.deformedPositions.end(), kJunk);
    std::fill(mesh.deformedNormals.begin(), mesh.deformedNormals.end(), kJunk);
    std::fill(mesh.boneStates[2].modelMatrix.m, mesh.boneStates[2].modelMatrix.m + 16, 77.0f);

    mesh.deform();
    EXPECT_TRUE(sameBits(head, mesh.boneStates[2].modelMatrix));
    for (const Vec3& p : mesh.deformedPositions) EXPECT_TRUE(vecNear(kJunk, p, 0.0f));
    for (const Vec3& n : mesh.deformedNormals) EXPECT_TRUE(vecNear(kJunk, n, 0.0f));
}

TEST_F(SkinDeformerTest, PoseForAnotherBoneCountChangesNothing) {
    SkinDeformer mesh(&skeleton);
    Pose first(4);
    first.setRotation(1, turn(0.2f, 0.0f, 0.0f));
    mesh.applyPose(first);
    mesh.deform();
    const std::vector<BoneState> before = mesh.boneStates;
    for (uint32_t n : {0u, 3u, 5u}) {
        Pose other(n);
        for (uint32_t i = 0; i < n; ++i) other.setRotation(i, turn(0.5f, 0.5f, 0.5f));
        other.setRootHeight(3.0f);
        mesh.applyPose(other);
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(0, std::memcmp(&before[k], &mesh.boneStates[k], offsetof(BoneState, dirty))) << n << " " << k;
            EXPECT_FALSE(mesh.boneStates[k].dirty);
        }
    }
}

TEST_F(SkinDeformerTest, OnlyItemsOfDirtyBonesAreReblended) {
    // Marking the spine alone: its child, the head, is marked by the walk;
    // vertices on root and arm keep whatever they held.
    SkinDeformer mesh(&skeleton);
    const std::vector<Vec3> positions = mesh.deformedPositions;
    const std::vector<Vec3> normals = mesh.deformedNormals;
    std::fill(mesh.deformedPositions.begin(), mesh.deformedPositions.end(), kJunk);
    std::fill(mesh.deformedNormals.begin(), mesh.deformedNormals.end(), kJunk);
    mesh.boneStates[1].dirty = true;
    mesh.deform();
    for (uint32_t k : {1u, 2u, 4u}) EXPECT_TRUE(vecNear(positions[k], mesh.deformedPositions[k], 0.0f)) << k;
    for (uint32_t k : {0u, 3u, 5u}) EXPECT_TRUE(vecNear(kJunk, mesh.deformedPositions[k], 0.0f)) << k;
    // Normals 0 and 2 belong to vertices 4 and 1; normal 1 to vertex 3.
    for (uint32_t k : {0u, 2u}) EXPECT_TRUE(vecNear(normals[k], mesh.deformedNormals[k], 0.0f)) << k;
    for (uint32_t k : {1u, 3u}) EXPECT_TRUE(vecNear(kJunk, mesh.deformedNormals[k], 0.0f)) << k;
    for (const BoneState& state : mesh.boneStates) EXPECT_FALSE(state.dirty);
}

// A random figure that exercises every path of the skin loops: a random
// tree, inverse binds that are not the bind pose, 0 to 6 influences with
// repeats and weights of any sign, one vertex with more influences than a
// chunk holds, normals shared between vertices or named by nobody, and
// stretches of consecutive vertices (and of their normals) with one bone
// list, of lengths that do and do not divide by eight.
SkelFile randomFigure(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    SkelFile file;
    const uint32_t boneCount = 40;
    file.bones.resize(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        SkelBoneRecord& bone = file.bones[i];
        bone.name = "b" + std::to_string(i);
        bone.parent = i == 0 || random() % 7 == 0 ? -1 : int32_t(random() % i);
        bone.position = {unit(random), unit(random), unit(random)};
        bone.rotation = {3.0f * unit(random), 3.0f * unit(random), 3.0f * unit(random)};
        for (float& f : bone.inverseBindColumnMajor) f = 2.0f * unit(random);
    }
    const uint32_t vertexCount = 3000, shared = 600;
    file.vertices.resize(vertexCount);
    uint32_t stretchLeft = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        SkelVertexRecord& vertex = file.vertices[v];
        vertex.position = {10.0f * unit(random), 10.0f * unit(random), 10.0f * unit(random)};
        if (v < shared && stretchLeft > 0) {
            --stretchLeft;
            vertex.bones = file.vertices[v - 1].bones;
        } else {
            if (v < shared) stretchLeft = random() % 30;
            const uint32_t n = v == 1234 ? 700 : random() % 7;
            for (uint32_t j = 0; j < n; ++j) vertex.bones.push_back(int32_t(random() % boneCount));
        }
        for (size_t j = 0; j < vertex.bones.size(); ++j) vertex.weights.push_back(unit(random));
    }
    const uint32_t normalCount = 2500;
    for (uint32_t n = 0; n < normalCount; ++n) file.normals.push_back({unit(random), unit(random), unit(random)});
    file.texCoords = {{0.0f, 0.0f}};
    // Normal k belongs to vertex k for the first ones, so they share the
    // vertices' stretches; the rest are named at random, and the last 100
    // by nobody.
    for (uint32_t t = 0; t < shared / 3; ++t)
        file.triangles.push_back({{3 * t, 3 * t + 1, 3 * t + 2}, {3 * t, 3 * t + 1, 3 * t + 2}, {0, 0, 0}});
    for (uint32_t t = 0; t < 2000; ++t) {
        SkelTriangleRecord triangle;
        for (int c = 0; c < 3; ++c) {
            triangle.vertices[c] = random() % vertexCount;
            triangle.normals[c] = shared + random() % (normalCount - 100 - shared);
        }
        file.triangles.push_back(triangle);
    }
    return file;
}

Pose randomPose(uint32_t boneCount, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f);
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) pose.setRotation(i, turn(angle(random), angle(random), angle(random)));
    pose.setRootHeight(angle(random));
    return pose;
}

// Bits of the items the packed loops write (those with influences; normals
// whose vertex has them); the others must keep what was there.
struct SkinBits {
    uint32_t positionMismatches = 0, normalMismatches = 0;
};

SkinBits compareWrittenItems(const Skeleton& skeleton, const SkinDeformer& a, const SkinDeformer& b) {
    SkinBits bits;
    for (uint32_t k = 0; k < skeleton.vertexCount; ++k) {
        if (skeleton.vertices[k].influenceCount == 0) continue;  // left as it was in each mesh
        bits.positionMismatches += std::memcmp(&a.deformedPositions[k], &b.deformedPositions[k], 12) != 0;
    }
    for (uint32_t k = 0; k < skeleton.normalCount; ++k) {
        const int32_t v = skeleton.normals[k].vertex;
        if (v < 0 || skeleton.vertices[v].influenceCount == 0) continue;
        bits.normalMismatches += std::memcmp(&a.deformedNormals[k], &b.deformedNormals[k], 12) != 0;
    }
    return bits;
}

// Every packed kernel gives the bits of the scalar model of the packed loop,
// and every kernel gives the reference's bone matrices to the bit.
// Turns about one axis at a time, by angles of either sign, half turns and
// none, with quaternion components of -0: rotation matrices full of signed
// zeros, where a shortcut past the reference's products would show.
Pose axisPose(uint32_t boneCount) {
    Pose pose(boneCount);
    const float angles[] = {0.0f, -0.0f, 0.5f, -0.5f, 3.14159265f, -3.14159265f, 1.5707964f, -2.0f};
    for (uint32_t i = 0; i < boneCount; ++i) {
        const float a = angles[i % 8];
        const uint32_t axis = (i / 8) % 3;
        Quaternion q = turn(axis == 0 ? a : 0.0f, axis == 1 ? a : 0.0f, axis == 2 ? a : 0.0f);
        if (i % 5 == 0) q.x = -q.x == 0.0f ? -0.0f : q.x;
        pose.setRotation(i, q);
    }
    pose.setRootHeight(-0.0f);
    return pose;
}

TEST(SkinDeformerKernels, PackedLoopsMatchTheirScalarModelToTheBit) {
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, randomFigure(7)));
    // Every group shape: one to six influences and the 700 of vertex 1234.
    EXPECT_GE(skeleton.pack().groups.size(), 7u);
    SkinDeformer reference(&skeleton), model(&skeleton);
    reference.setSkinKernel(SkinKernel::Reference);
    model.setSkinKernel(SkinKernel::Scalar);
    ASSERT_EQ(SkinKernel::Scalar, model.skinKernel());
    std::vector<SkinKernel> fast;
    for (SkinKernel k : {SkinKernel::Sse2, SkinKernel::Avx2})
        if (skinKernelAvailable(k)) fast.push_back(k);
    ASSERT_FALSE(fast.empty()) << "no vector loop on this processor";
    for (SkinKernel kernel : fast) {
        SCOPED_TRACE(int(kernel));
        SkinDeformer mesh(&skeleton);
        mesh.setSkinKernel(kernel);
        ASSERT_EQ(kernel, mesh.skinKernel());
        for (uint32_t seed : {1u, 2u, 0u}) {
            const Pose pose = seed ? randomPose(skeleton.boneCount, seed) : axisPose(skeleton.boneCount);
            reference.applyPose(pose);
            reference.deform();
            model.applyPose(pose);
            model.deform();
            // Junk in the outputs shows any item the packed loop misses.
            std::fill(mesh.deformedPositions.begin(), mesh.deformedPositions.end(), kJunk);
            std::fill(mesh.deformedNormals.begin(), mesh.deformedNormals.end(), kJunk);
            mesh.applyPose(pose);
            for (uint32_t k = 0; k < skeleton.boneCount; ++k) {
                const BoneState& a = model.boneStates[k];  // posed by the plain loop, then deformed
                const BoneState& b = mesh.boneStates[k];
                EXPECT_EQ(0, std::memcmp(&a.scale, &b.scale, sizeof(Vec3))) << k;
                EXPECT_EQ(0, std::memcmp(&a.translation, &b.translation, sizeof(Vec3))) << k;
                EXPECT_TRUE(b.dirty) << k;
            }
            mesh.deform();
            for (uint32_t k = 0; k < skeleton.boneCount; ++k) {
                EXPECT_TRUE(sameBits(reference.boneStates[k].rotationMatrix, mesh.boneStates[k].rotationMatrix)) << k;
                EXPECT_TRUE(sameBits(reference.boneStates[k].localMatrix, mesh.boneStates[k].localMatrix)) << k;
                EXPECT_TRUE(sameBits(reference.boneStates[k].modelMatrix, mesh.boneStates[k].modelMatrix)) << k;
                EXPECT_TRUE(sameBits(reference.boneStates[k].modelMatrix, model.boneStates[k].modelMatrix)) << k;
            }
            const SkinBits bits = compareWrittenItems(skeleton, model, mesh);
            EXPECT_EQ(0u, bits.positionMismatches);
            EXPECT_EQ(0u, bits.normalMismatches);
            // Items without influences or without a vertex are not written.
            for (uint32_t k = 0; k < skeleton.vertexCount; ++k) {
                if (skeleton.vertices[k].influenceCount == 0) {
                    EXPECT_TRUE(vecNear(kJunk, mesh.deformedPositions[k], 0.0f));
                }
            }
            for (uint32_t k = skeleton.normalCount - 100; k < skeleton.normalCount; ++k)
                EXPECT_TRUE(vecNear(kJunk, mesh.deformedNormals[k], 0.0f));
        }
    }
}

// The packed loops round differently from the per-influence sum, by at most
// (2n + 12) units of 2^-24 of the sum of the magnitudes of the terms
// involved (n influences): the four products of each skinning-matrix element,
// the n of the blend and the four of the transform in the packed loop, the
// 4 + n of the reference. Checked component by component on random skins:
// inverse binds that are not the bind pose, weights of any sign, a vertex
// with 700 influences.
TEST(SkinDeformerKernels, PackedLoopsStayWithinTheirBoundOfThePerInfluenceSum) {
    const double u = std::ldexp(1.0, -24);
    for (uint32_t figureSeed : {7u, 8u, 9u}) {
        SCOPED_TRACE(figureSeed);
        Skeleton skeleton;
        ASSERT_TRUE(loadSkel(skeleton, randomFigure(figureSeed)));
        SkinDeformer reference(&skeleton), packed(&skeleton);
        reference.setSkinKernel(SkinKernel::Reference);
        packed.setSkinKernel(bestSkinKernel());
        const Pose pose = randomPose(skeleton.boneCount, figureSeed + 100);
        reference.applyPose(pose);
        reference.deform();
        packed.applyPose(pose);
        packed.deform();
        // |w| · (|M| · (|IB| · |p| + |IB translation|) + |M translation|) per
        // output row, summed over the influences; no translation for normals.
        auto magnitude = [&](const SkinVertex& v, const Vec3& input, bool point, int row) {
            double sum = 0.0;
            for (uint32_t j = 0; j < v.influenceCount; ++j) {
                const float* m = reference.boneStates[v.bones[j]].modelMatrix.m + 4 * row;
                const float* ib = skeleton.bones[v.bones[j]].inverseBind.m;
                double term = point ? std::fabs(m[3]) : 0.0;
                for (int k = 0; k < 3; ++k) {
                    const float* ibk = ib + 4 * k;
                    double inner = std::fabs(ibk[0] * input.x) + std::fabs(ibk[1] * input.y) +
                                   std::fabs(ibk[2] * input.z) + (point ? std::fabs(ibk[3]) : 0.0);
                    term += std::fabs(m[k]) * inner;
                }
                sum += std::fabs(v.weights[j]) * term;
            }
            return sum;
        };
        auto component = [](const Vec3& v, int row) { return row == 0 ? v.x : row == 1 ? v.y : v.z; };
        uint32_t checked = 0, outside = 0;
        for (uint32_t k = 0; k < skeleton.vertexCount; ++k) {
            const SkinVertex& v = skeleton.vertices[k];
            if (v.influenceCount == 0) continue;
            for (int row = 0; row < 3; ++row, ++checked) {
                const double bound = (2.0 * v.influenceCount + 12.0) * u * magnitude(v, v.position, true, row);
                const double error = std::fabs(double(component(packed.deformedPositions[k], row)) -
                                               double(component(reference.deformedPositions[k], row)));
                outside += !(error <= bound);
            }
        }
        for (uint32_t k = 0; k < skeleton.normalCount; ++k) {
            const SkinNormal& n = skeleton.normals[k];
            if (n.vertex < 0 || skeleton.vertices[n.vertex].influenceCount == 0) continue;
            const SkinVertex& v = skeleton.vertices[n.vertex];
            for (int row = 0; row < 3; ++row, ++checked) {
                const double bound = (2.0 * v.influenceCount + 12.0) * u * magnitude(v, n.normal, false, row);
                const double error = std::fabs(double(component(packed.deformedNormals[k], row)) -
                                               double(component(reference.deformedNormals[k], row)));
                outside += !(error <= bound);
            }
        }
        EXPECT_GT(checked, 10000u);
        EXPECT_EQ(0u, outside);
        // The loops do round differently: a bound that is never approached
        // would hide a loop that merely copies the reference.
        const SkinBits bits = compareWrittenItems(skeleton, reference, packed);
        EXPECT_GT(bits.positionMismatches, 0u);
    }
}

}  // namespace
