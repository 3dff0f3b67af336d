/*
 * Runs each pose kernel the processor offers on the same input as the Reference kernel and
 * compares the bone states they leave. One test feeds bare quaternions to poseRotations, the other
 * feeds bones and a Pose to composeChannelLocals; both walk a table of cases, then bone counts,
 * then kernels. The state arrays start with identical junk, so a field that only one of the two
 * kernels writes shows as a difference. The expected numbers come from Reference itself, so a
 * change to its arithmetic has to be matched in the other kernels.
 */
#include "skeleton/bone_pose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "bone_kernels.h"

namespace {

using namespace bone_kernels;

// Whether two kernels left the same states, number for number.
void expectSameStates(const std::vector<BoneState>& model, const std::vector<BoneState>& fast) {
    for (size_t k = 0; k < model.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(sameMatrix(model[k].rotationMatrix, fast[k].rotationMatrix));
        EXPECT_TRUE(sameMatrix(model[k].localMatrix, fast[k].localMatrix));
        // Reads x, y and z as three floats in a row, which relies on Vec3 storing them in that
        // order without padding.
        EXPECT_TRUE(sameNumbers(&model[k].scale.x, &fast[k].scale.x, 3));
        EXPECT_TRUE(sameNumbers(&model[k].translation.x, &fast[k].translation.x, 3));
        EXPECT_EQ(model[k].dirty, fast[k].dirty);
    }
}

// Rotations whose squares overflow or that are not numbers, one in a group
// of four bones, one alone at the end.
std::vector<Quaternion> unboundedTurns(uint32_t n) {
    std::vector<Quaternion> turns = randomTurns(n, 5);
    // The square of 3.0e19 is 9e38, past the largest float of about 3.4e38, so it becomes
    // infinite. With n = 8 the altered turns are 4, 7 and 1; with n = 3 the first and last of
    // these writes share turn 1. The write to turn 1 needs n to be at least 2.
    turns[n / 2].y = 3.0e19f;
    turns[n - 1].w = std::numeric_limits<float>::quiet_NaN();
    turns[1].z = -std::numeric_limits<float>::infinity();
    return turns;
}

TEST(BonePoseKernels, EveryKernelPosesRotationsWithTheModelsNumbers) {
    const struct {
        const char* what;
        std::function<std::vector<Quaternion>(uint32_t)> turns;
    } cases[] = {
        {"random turns", [](uint32_t n) { return randomTurns(n, 1); }},
        {"turns about one axis with signed zeros", axisTurns},
        {"overflowing, infinite and NaN components", unboundedTurns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One bone, then counts that leave each remainder after the root and
        // groups of two and four.
        for (uint32_t n : {1u, 2u, 4u, 5u, 7u, 8u, 37u}) {
            SCOPED_TRACE(n);
            // At least three turns are built because unboundedTurns writes to index 1 even when a
            // single bone is posed. Only the first n are meant for the kernels, so with n = 1 the
            // one turn used is an ordinary one.
            const std::vector<Quaternion> turns = c.turns(std::max(n, 3u));
            std::vector<BoneState> model = junkStates(n);
            poseRotations(SkinKernel::Reference, turns.data(), -0.75f, model.data(), n);
            for (SkinKernel kernel : fastKernels()) {
                SCOPED_TRACE(int(kernel));
                std::vector<BoneState> fast = junkStates(n);
                poseRotations(kernel, turns.data(), -0.75f, fast.data(), n);
                expectSameStates(model, fast);
            }
        }
    }
}

// A pose of n bones: random turns and, by bone, no channel, a translation,
// a scale, or both, the root's too; a mirroring scale now and then.
Pose channelPose(uint32_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Pose pose(n);
    const std::vector<Quaternion> turns = randomTurns(n, seed);
    for (uint32_t i = 0; i < n; ++i) {
        pose.setRotation(i, turns[i]);
        // The remainder of i by 4 picks the channels: 0 none, 1 translation, 2 scale, 3 both. Bone
        // 0 therefore has none here. Among the scaled bones, those divisible by 3 are mirrored in
        // y, such as 3 and 6.
        if (i % 4 == 1 || i % 4 == 3) pose.setBoneTranslation(i, Vec3(unit(random), unit(random), -0.0f));
        if (i % 4 >= 2) pose.setBoneScale(i, Vec3(1.0f + unit(random), i % 3 ? 0.5f : -1.0f, 1.25f));
    }
    pose.setRootHeight(0.4f);
    return pose;
}

TEST(BonePoseKernels, EveryKernelComposesBoneChannelsWithTheModelsNumbers) {
    const struct {
        const char* what;
        bool bindScales;
        Pose (*pose)(uint32_t, uint32_t);
    } cases[] = {
        {"channels of every kind", false, channelPose},
        {"channels over bind scales", true, channelPose},
        {"rotations only over bind scales", true,
         [](uint32_t n, uint32_t) {
             // With no channel set, the scales have to come from the bones' bind scales.
             Pose pose(n);
             const std::vector<Quaternion> turns = axisTurns(n);
             for (uint32_t i = 0; i < n; ++i) pose.setRotation(i, turns[i]);
             return pose;
         }},
        {"both channels on every bone, the root too", true,
         [](uint32_t n, uint32_t seed) {
             Pose pose = channelPose(n, seed);
             // Replaces the mixed channels with both kinds on every bone, including bone 0, which
             // channelPose leaves without one; the turns and root height stay.
             for (uint32_t i = 0; i < n; ++i) {
                 pose.setBoneTranslation(i, Vec3(0.25f * float(i % 5), -0.0f, 0.5f));
                 pose.setBoneScale(i, Vec3(1.5f, i % 2 ? -0.5f : 2.0f, 0.75f));
             }
             return pose;
         }},
        {"an infinite root height", false,
         [](uint32_t n, uint32_t seed) {
             Pose pose = channelPose(n, seed);
             // Infinity times zero is NaN, so a kernel that skips a multiplication by zero can
             // leave a finite number where the model has NaN.
             pose.setRootHeight(std::numeric_limits<float>::infinity());
             return pose;
         }},
        {"a NaN root height over bind scales", true,
         [](uint32_t n, uint32_t seed) {
             Pose pose = channelPose(n, seed);
             pose.setRootHeight(std::numeric_limits<float>::quiet_NaN());
             return pose;
         }},
        {"overflowing, infinite and NaN turns with channels", false,
         [](uint32_t n, uint32_t seed) {
             Pose pose = channelPose(n, seed);
             const std::vector<Quaternion> turns = unboundedTurns(std::max(n, 3u));
             for (uint32_t i = 0; i < n; ++i) pose.setRotation(i, turns[i]);
             return pose;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Bone 0 alone, then 1, 8 and 39 bones after it: 8 fills two groups of four, and 39 leaves
        // three over.
        for (uint32_t n : {1u, 2u, 9u, 40u}) {
            SCOPED_TRACE(n);
            const std::vector<Bone> bones = randomBones(n, n, c.bindScales);
            const Pose pose = c.pose(n, 3);
            std::vector<BoneState> model = junkStates(n);
            composeChannelLocals(SkinKernel::Reference, bones.data(), pose, model.data(), n);
            for (SkinKernel kernel : fastKernels()) {
                SCOPED_TRACE(int(kernel));
                std::vector<BoneState> fast = junkStates(n);
                composeChannelLocals(kernel, bones.data(), pose, fast.data(), n);
                expectSameStates(model, fast);
            }
        }
    }
}

}  // namespace
