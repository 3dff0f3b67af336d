/*
 * Checks pose blending mostly with rotations about Y, so that an expected result is a plain angle
 * that can be worked out by hand. makePose builds a pose from an angle step per bone and the root
 * values, and the fixture holds two such poses. The blend tests on that fixture mix these or other
 * poses into a target and read the angles back through angleY. The final test turns bones about
 * several axes and compares the blend with fastSlerp bit for bit and with Quaternion::slerp within
 * a tolerance.
 */
#include "skeleton/pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "math/fast_slerp.h"

namespace {

Quaternion turnY(float angle) {
    Quaternion q;
    q.setEuler(0.0f, angle, 0.0f);
    return q;
}

// The angle about Y of a rotation that turns about Y only.
float angleY(const Quaternion& q) { return 2.0f * std::atan2(q.y, q.w); }

// from: bone i turned 0.1·i about Y, root at (1, 0, 2), heading 0.2, height 0.5.
// to:   bone i turned 0.3·i, root at (3, 0, -2), heading 0.6, height 1.5.
Pose makePose(uint32_t bones, float step, const Vec3& root, float heading, float height) {
    Pose pose(bones);
    for (uint32_t i = 0; i < bones; ++i) pose.setRotation(i, turnY(step * float(i)));
    pose.setRootTranslation(root);
    pose.setRootHeading(turnY(heading));
    pose.setRootHeight(height);
    return pose;
}

class PoseBlendTest : public ::testing::Test {
protected:
    // Both have five bones and differ by well under half a turn, at most 0.8 on bone 4 (0.4 to
    // 1.2), so the short way round is the plain difference of the angles. Halfway gives 0.2·i for
    // bone i, root x 2 and height 1.
    const Pose from = makePose(5, 0.1f, Vec3(1.0f, 0.0f, 2.0f), 0.2f, 0.5f);
    const Pose to = makePose(5, 0.3f, Vec3(3.0f, 0.0f, -2.0f), 0.6f, 1.5f);
};

TEST(Pose, DefaultsAndBoneCount) {
    const Pose empty;
    EXPECT_EQ(0u, empty.boneCount());
    EXPECT_EQ(0.0f, empty.rootHeight());
    EXPECT_EQ(1.0f, empty.rootHeading().w);
    const Pose three(3);
    EXPECT_EQ(3u, three.boneCount());
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(1.0f, three.rotation(i).w);
}

TEST(Pose, RotationOutOfRangeIsIgnoredAndReadsAsIdentity) {
    Pose pose(3);
    pose.setRotation(2, turnY(0.4f));
    // Index 5 is well past the end and 3 is the first invalid one, so a bounds check that is off
    // by one shows up too. The count tested next proves that such writes do not grow the pose.
    pose.setRotation(5, turnY(1.0f));
    pose.setRotation(3, turnY(1.0f));
    EXPECT_EQ(3u, pose.boneCount());
    EXPECT_NEAR(0.4f, angleY(pose.rotation(2)), 1e-6f);
    const Quaternion beyond = pose.rotation(5);
    EXPECT_EQ(1.0f, beyond.w);
    EXPECT_EQ(0.0f, beyond.x);
    EXPECT_EQ(0.0f, beyond.y);
    EXPECT_EQ(0.0f, beyond.z);
    EXPECT_EQ(1.0f, pose.rotation(3).w);
}

TEST_F(PoseBlendTest, DifferentBoneCountsLeaveTheTargetAsItWas) {
    Pose target = makePose(3, 0.7f, Vec3(9.0f, 0.0f, 9.0f), 1.0f, 4.0f);
    // The sources differ by a single bone, so the blend has to give up before it writes anything.
    // The target's three bones match neither source, so a resize ahead of that check would show in
    // boneCount.
    target.blend(Pose(20), Pose(21), 0.5f);
    EXPECT_EQ(3u, target.boneCount());
    EXPECT_NEAR(1.4f, angleY(target.rotation(2)), 1e-6f);
    EXPECT_EQ(9.0f, target.rootTranslation().x);
    EXPECT_NEAR(1.0f, angleY(target.rootHeading()), 1e-6f);
    EXPECT_EQ(4.0f, target.rootHeight());
}

TEST_F(PoseBlendTest, EndsGiveFromAndTo) {
    Pose target;
    target.blend(from, to, 0.0f);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(0.1f * float(i), angleY(target.rotation(i)), 1e-5f);
    EXPECT_EQ(1.0f, target.rootTranslation().x);
    EXPECT_EQ(2.0f, target.rootTranslation().z);
    EXPECT_NEAR(0.2f, angleY(target.rootHeading()), 1e-5f);
    EXPECT_EQ(0.5f, target.rootHeight());

    // This blends into the target just filled, so whatever the first blend left must be
    // overwritten. The angles need a tolerance because they pass through sines and atan2; root
    // translation and height must be exact at both ends.
    target.blend(from, to, 1.0f);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(0.3f * float(i), angleY(target.rotation(i)), 1e-5f);
    EXPECT_EQ(3.0f, target.rootTranslation().x);
    EXPECT_EQ(-2.0f, target.rootTranslation().z);
    EXPECT_NEAR(0.6f, angleY(target.rootHeading()), 1e-5f);
    EXPECT_EQ(1.5f, target.rootHeight());
}

TEST_F(PoseBlendTest, PastOneExtrapolatesAllButTheTranslation) {
    Pose target;
    const float f = 1.1f;
    target.blend(from, to, f);
    // The translation's factor stops at 1. Unclamped, x would be 1 + 1.1·2 = 3.2 instead of 3.
    EXPECT_EQ(3.0f, target.rootTranslation().x);
    EXPECT_EQ(-2.0f, target.rootTranslation().z);
    // The height does go past its end: 1.65 - 0.05 = 1.6, beyond the 1.5 of the second pose.
    EXPECT_FLOAT_EQ(1.1f * 1.5f - 0.1f * 0.5f, target.rootHeight());
    // Bone i goes 10% past 0.3·i: 0.1·i + 1.1·(0.2·i).
    for (uint32_t i = 1; i < 5; ++i) EXPECT_NEAR(0.32f * float(i), angleY(target.rotation(i)), 1e-5f);
    // The heading extrapolates like the bones: 0.2 + 1.1·0.4 = 0.64.
    EXPECT_NEAR(0.64f, angleY(target.rootHeading()), 1e-5f);
}

TEST_F(PoseBlendTest, TargetTakesTheBoneCountOfItsSources) {
    Pose grows;
    grows.blend(from, to, 0.5f);
    EXPECT_EQ(5u, grows.boneCount());
    for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(0.2f * float(i), angleY(grows.rotation(i)), 1e-5f);

    Pose shrinks = makePose(8, 0.05f, Vec3(), 0.0f, 0.0f);
    shrinks.blend(from, to, 0.5f);
    EXPECT_EQ(5u, shrinks.boneCount());
    // Bone 6 is now out of range and reads as the identity. Had the old bones stayed, it would
    // still be turned by 6·0.05 = 0.3 and w would be below 1.
    EXPECT_EQ(1.0f, shrinks.rotation(6).w);
}

TEST_F(PoseBlendTest, TargetMayBeOneOfItsSources) {
    Pose target = from;
    // The target is also the first source, so the blend must not clear or overwrite a value that
    // it still has to read.
    target.blend(target, to, 0.5f);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_NEAR(0.2f * float(i), angleY(target.rotation(i)), 1e-5f);
    EXPECT_EQ(2.0f, target.rootTranslation().x);
    EXPECT_EQ(1.0f, target.rootHeight());
}

// More bones than one batch of the fast slerp, turned every which way, at
// factors inside and just past [0, 1]: every rotation has the bits fastSlerp
// gives it alone, and stays within float rounding of the reference slerp.
TEST(PoseBlend, EveryRotationIsTheFastSlerpAndNearTheReference) {
    // 37 is odd, so batches of 2, 4 or 8 leave a remainder, and the bones in it must get the same
    // bits as those in full batches.
    const uint32_t bones = 37;
    Pose from(bones), to(bones);
    for (uint32_t i = 0; i < bones; ++i) {
        Quaternion a, b;
        a.setEuler(0.1f * float(i), -0.05f * float(i), 0.3f);
        b.setEuler(-0.2f, 0.07f * float(i), 0.11f * float(i % 5));
        from.setRotation(i, a);
        to.setRotation(i, b);
    }
    from.setRootHeading(turnY(0.3f));
    to.setRootHeading(turnY(-1.2f));
    for (float f : {0.0f, 0.3f, 0.5f, 0.999f, 1.0f, 1.05f}) {
        SCOPED_TRACE(f);
        Pose target;
        target.blend(from, to, f);
        for (uint32_t i = 0; i < bones; ++i) {
            const Quaternion fast = fastSlerp(from.rotation(i), to.rotation(i), f);
            const Quaternion got = target.rotation(i);
            // Comparing memory is stricter than comparing floats, since it also tells 0.0 from
            // -0.0.
            EXPECT_EQ(0, std::memcmp(&fast, &got, sizeof got)) << "bone " << i;
            Quaternion reference;
            reference.slerp(from.rotation(i), to.rotation(i), f);
            // Comparing by component also fixes the sign: q and -q are the same rotation, but a
            // result with the other sign would fail here.
            EXPECT_NEAR(reference.w, got.w, 1e-6f) << "bone " << i;
            EXPECT_NEAR(reference.x, got.x, 1e-6f) << "bone " << i;
            EXPECT_NEAR(reference.y, got.y, 1e-6f) << "bone " << i;
            EXPECT_NEAR(reference.z, got.z, 1e-6f) << "bone " << i;
        }
        const Quaternion heading = fastSlerp(from.rootHeading(), to.rootHeading(), f);
        EXPECT_EQ(0, std::memcmp(&heading, &target.rootHeading(), sizeof heading));
    }
}

}  // namespace
