// The packed skin loops on real characters: the demo fighter and the
// imported walking man, posed by their own animations' kind of turns, stay
// within the bound of the per-influence reference loop (see
// tests/skeleton/skin_deformer_test.cpp for the bound on random skins).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "bake/skin_mesh.h"
#include "characters/walking_man.h"
#include "skeleton/pose.h"
#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

namespace {

struct Character {
    const char* name;
    std::string skeleton;  // the SKEL file's bytes
};

Pose turnedPose(uint32_t boneCount, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> angle(-0.8f, 0.8f);
    Pose pose(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        Quaternion q;
        q.setEuler(angle(random), angle(random), angle(random));
        pose.setRotation(i, q);
    }
    pose.setRootHeight(0.1f);
    return pose;
}

// Largest distance of a deformed position from the origin: the skin's size.
double skinSize(const SkinDeformer& deformer) {
    double size = 0.0;
    for (const Vec3& p : deformer.deformedPositions)
        size = std::max(size, std::sqrt(double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z));
    return size;
}

TEST(SkinCharacters, PackedLoopsStayWithinTheirBoundOnTheFighterAndTheWalkingMan) {
    std::vector<Character> characters;
    characters.push_back({"fighter", encodeSkel(bake::buildFighterSkel())});
    Character walker{"walking man", ""};
    std::string unused, reason;
    ASSERT_TRUE(readWalkingMan(walker.skeleton, unused, reason)) << reason;
    characters.push_back(walker);
    const double u = std::ldexp(1.0, -24);
    for (const Character& c : characters) {
        SCOPED_TRACE(c.name);
        const std::string& bytes = c.skeleton;
        Skeleton skeleton;
        ASSERT_TRUE(skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        SkinDeformer reference(&skeleton), packed(&skeleton);
        reference.setSkinKernel(SkinKernel::Reference);
        packed.setSkinKernel(bestSkinKernel());
        ASSERT_NE(SkinKernel::Reference, packed.skinKernel());
        for (uint32_t seed : {1u, 2u, 3u}) {
            const Pose pose = turnedPose(skeleton.boneCount, seed);
            reference.applyPose(pose);
            reference.deform();
            packed.applyPose(pose);
            packed.deform();
            const double size = skinSize(reference);
            ASSERT_GT(size, 0.1);
            double largest = 0.0;
            uint32_t outside = 0, checked = 0;
            for (uint32_t k = 0; k < skeleton.vertexCount; ++k) {
                const SkinVertex& v = skeleton.vertices[k];
                if (v.influenceCount == 0) continue;
                const float* a = &reference.deformedPositions[k].x;
                const float* b = &packed.deformedPositions[k].x;
                for (int r = 0; r < 3; ++r, ++checked) {
                    // The sum of the magnitudes of the terms, as on random skins.
                    double magnitude = 0.0;
                    for (uint32_t j = 0; j < v.influenceCount; ++j) {
                        const float* m = reference.boneStates[v.bones[j]].modelMatrix.m + 4 * r;
                        const float* ib = skeleton.bones[v.bones[j]].inverseBind.m;
                        double term = std::fabs(m[3]);
                        for (int i = 0; i < 3; ++i)
                            term += std::fabs(m[i]) *
                                    (std::fabs(ib[4 * i] * v.position.x) + std::fabs(ib[4 * i + 1] * v.position.y) +
                                     std::fabs(ib[4 * i + 2] * v.position.z) + std::fabs(ib[4 * i + 3]));
                        magnitude += std::fabs(v.weights[j]) * term;
                    }
                    const double error = std::fabs(double(a[r]) - double(b[r]));
                    outside += !(error <= (2.0 * v.influenceCount + 12.0) * u * magnitude);
                    largest = std::max(largest, error);
                }
            }
            EXPECT_GT(checked, 8000u);
            EXPECT_EQ(0u, outside);
            // Relative to the skin's size (its farthest vertex from the
            // origin): below 1e-6, about 17 units of 2^-24; the walking
            // man's bone-space positions are larger than its skin, so its
            // errors are several units of the skin's own.
            EXPECT_LE(largest, 1e-6 * size) << "largest " << largest << " of a skin of size " << size;
            std::printf("%s, pose %u: largest difference %.3g, %.3g of the skin's size %.3g\n", c.name, seed,
                        largest, largest / size, size);
        }
    }
}

}  // namespace
