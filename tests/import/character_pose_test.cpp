#include "import/character_pose.h"

#include <gtest/gtest.h>

#include <cmath>

#include "offline/angles.h"

namespace {

// A quarter turn about +Z as a quaternion (w, x, y, z).
std::array<double, 4> quarterTurnZ() { return {std::cos(kPi / 4), 0, 0, std::sin(kPi / 4)}; }

void expectNear(const ImportVec3& a, const ImportVec3& b, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "component " << i;
}

// Two joints in a chain along +Y below a node that lifts everything by 10;
// one vertex at the tip bound half to each, stored with weights summing to 2.
ImportCharacter twoBoneArm() {
    ImportCharacter c;
    c.joints.resize(2);
    c.joints[0].name = "shoulder";
    c.joints[0].above = kImportIdentity;
    c.joints[0].above[7] = 10.0;
    c.joints[1].name = "elbow";
    c.joints[1].parent = 0;
    c.joints[1].rest.translation = {0, 1, 0};
    ImportVertex v;
    v.position = {0, 12, 0};  // mesh space is the world of the rest pose here
    v.normal = {1, 0, 0};
    v.influences = {{0, 1.0f}, {1, 1.0f}};
    c.vertices.push_back(v);
    return c;
}

TEST(CharacterPose, WorldMatricesComposeAboveParentAndLocalInAnyJointOrder) {
    ImportCharacter c = twoBoneArm();
    // List the child first: parents need not come first.
    std::swap(c.joints[0], c.joints[1]);
    c.joints[0].parent = 1;
    c.joints[0].rest.rotation = quarterTurnZ();
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0.0));
    expectNear(transformPoint(world[1], {0, 0, 0}), {0, 10, 0}, 1e-12);
    expectNear(transformPoint(world[0], {0, 0, 0}), {0, 11, 0}, 1e-12);
    // The child's quarter turn takes its +X to world +Y.
    expectNear(transformPoint(world[0], {1, 0, 0}), {0, 12, 0}, 1e-12);
}

TEST(CharacterPose, AParentCycleLeavesItsJointsAtIdentityAndEnds) {
    ImportCharacter c = twoBoneArm();
    c.joints[0].parent = 1;
    const auto world = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0.0));
    EXPECT_EQ(world[0], kImportIdentity);
    EXPECT_EQ(world[1], kImportIdentity);
}

TEST(CharacterPose, SkinningNormalisesWeightsAndUsesTheRestPoseWithoutInverseBinds) {
    ImportCharacter c = twoBoneArm();
    // At rest the skin stays where it is stored.
    const auto rest = jointWorldMatrices(c, sampleLocalTransforms(c, nullptr, 0.0));
    expectNear(skinVertices(c, rest)[0].position, {0, 12, 0}, 1e-12);

    // Turn the elbow a quarter about Z: its half of the vertex swings from
    // (0, 12) to (-1, 11); the shoulder's half stays.
    ImportClip clip;
    ImportChannel turn;
    turn.joint = 1;
    turn.path = ImportPath::Rotation;
    turn.times = {0.0};
    const auto q = quarterTurnZ();
    turn.values.assign(q.begin(), q.end());
    clip.channels.push_back(turn);
    const auto posed = jointWorldMatrices(c, sampleLocalTransforms(c, &clip, 0.0));
    const SkinnedVertex v = skinVertices(c, posed)[0];
    expectNear(v.position, {-0.5, 11.5, 0}, 1e-12);
    // Normal: half (1, 0, 0) and half (0, 1, 0), renormalised.
    expectNear(v.normal, {std::sqrt(0.5), std::sqrt(0.5), 0}, 1e-12);
}

TEST(CharacterPose, AVertexWithNoWeightFollowsItsHomeJoint) {
    ImportCharacter c = twoBoneArm();
    c.vertices[0].influences = {{0, 0.0f}};
    c.vertices[0].homeJoint = 1;
    c.joints[1].hasInverseBind = true;
    c.joints[1].inverseBind = kImportIdentity;
    c.joints[1].inverseBind[7] = -11.0;  // the elbow sits at y = 11 in the bind pose
    ImportClip clip;
    ImportChannel lift;
    lift.joint = 1;
    lift.path = ImportPath::Translation;
    lift.componentsPerKey = 3;
    lift.times = {0.0};
    lift.values = {0, 3, 0};
    clip.channels.push_back(lift);
    const auto posed = jointWorldMatrices(c, sampleLocalTransforms(c, &clip, 0.0));
    expectNear(skinVertices(c, posed)[0].position, {0, 14, 0}, 1e-12);
}

struct SampleCase {
    const char* name;
    ImportInterpolation interpolation;
    double time;
    double expected;
};

// Scalar-like channel: translation x goes 0 -> 10 over [1, 3] s; the cubic
// one has zero tangents, so it eases (smoothstep) between the values.
TEST(CharacterPose, ChannelSamplingFollowsEachInterpolation) {
    const SampleCase cases[] = {
        {"before the first key holds it", ImportInterpolation::Linear, 0.0, 0.0},
        {"after the last key holds it", ImportInterpolation::Linear, 5.0, 10.0},
        {"linear midpoint", ImportInterpolation::Linear, 2.0, 5.0},
        {"linear quarter", ImportInterpolation::Linear, 1.5, 2.5},
        {"step holds until the next key", ImportInterpolation::Step, 2.999, 0.0},
        {"step takes the key at its time", ImportInterpolation::Step, 3.0, 10.0},
        {"cubic midpoint", ImportInterpolation::CubicSpline, 2.0, 5.0},
        {"cubic quarter eases in", ImportInterpolation::CubicSpline, 1.5, 10.0 * (3 * 0.0625 - 2 * 0.015625)},
    };
    for (const SampleCase& sc : cases) {
        ImportChannel ch;
        ch.path = ImportPath::Translation;
        ch.componentsPerKey = 3;
        ch.interpolation = sc.interpolation;
        ch.times = {1.0, 3.0};
        if (sc.interpolation == ImportInterpolation::CubicSpline)
            ch.values = {0, 0, 0, 0, 7, 0, 0, 0, 0, /**/ 0, 0, 0, 10, 7, 0, 0, 0, 0};
        else
            ch.values = {0, 7, 0, 10, 7, 0};
        const auto v = sampleChannel(ch, sc.time);
        EXPECT_NEAR(v[0], sc.expected, 1e-12) << sc.name;
        EXPECT_NEAR(v[1], 7.0, 1e-12) << sc.name;
    }
}

TEST(CharacterPose, RotationKeysAreNormalisedAndInterpolatedTheShortWay) {
    ImportChannel ch;
    ch.path = ImportPath::Rotation;
    ch.times = {0.0, 1.0};
    // Identity stored slightly short, then the quarter turn stored negated
    // (the same rotation): the short way is a one-eighth turn at the middle.
    const auto q = quarterTurnZ();
    ch.values = {0.707, 0, 0, 0, -q[0], -q[1], -q[2], -q[3]};
    const auto first = sampleChannel(ch, 0.0);
    EXPECT_NEAR(first[0], 1.0, 1e-12);
    const auto mid = sampleChannel(ch, 0.5);
    const double angle = 2 * std::acos(std::fabs(mid[0]));
    EXPECT_NEAR(angle, kPi / 4, 1e-9);
}

TEST(CharacterPose, InverseOfATransformUndoesIt) {
    ImportTransform t;
    t.translation = {1, -2, 3};
    t.rotation = quarterTurnZ();
    t.scale = {2, 3, 0.5};
    const ImportMatrix m = transformMatrix(t);
    ImportMatrix inverse{};
    ASSERT_TRUE(invertMatrix(m, inverse));
    const ImportMatrix product = multiplyMatrices(m, inverse);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], kImportIdentity[i], 1e-12) << "element " << i;
    ImportMatrix singular{};
    EXPECT_FALSE(invertMatrix(singular, inverse));
}

}  // namespace
