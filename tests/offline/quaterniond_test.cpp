// The double-precision rotations against the viewer's float Quaternion, which
// plays what the offline tools write: the same rotation within float
// rounding, and exact in double where the runtime cannot be.
#include "offline/quaterniond.h"

#include <gtest/gtest.h>

#include <cmath>

#include "offline/angles.h"
#include "runtime_math.h"

namespace {

// A rotation is q or -q: the angle between them says whether they agree.
constexpr double kFloatRotation = 1e-6;   // radians: what float rounding leaves
constexpr double kDoubleRotation = 1e-12;

struct RotationCase {
    const char* name;
    Vec3d axis;
    double angle;
};

// One of each branch of the matrix conversion: w largest (small turns) and
// x, y or z largest (turns near a half turn, where w is near 0 and the
// trace-only formula divides by almost nothing).
const RotationCase kRotations[] = {
    {"identity", {0, 0, 1}, 0.0},
    {"small about a slanted axis", {0.3, -0.5, 0.8}, 0.7},
    {"half turn about x, less 1e-7", {1, 0, 0}, kPi - 1e-7},
    {"half turn about y, less 1e-7", {0, 1, 0}, kPi - 1e-7},
    {"half turn about z, less 1e-7", {0, 0, 1}, kPi - 1e-7},
    {"exact half turn about a slanted axis", {0.48, 0.6, 0.64}, kPi},
    {"almost a whole turn", {0, 0.8, -0.6}, 2 * kPi - 0.01},
};

TEST(Quaterniond, MatrixToQuaternionAgreesWithTheRuntimeAndRoundTripsInDouble) {
    for (const RotationCase& c : kRotations) {
        SCOPED_TRACE(c.name);
        const Quatd q = axisAngleQuat(c.axis, c.angle);
        const Matrix4d m = rotationFromQuat(q);
        EXPECT_LT(quatAngleBetween(quatFromRotation(m), q), kDoubleRotation);
        Quaternion runtime;
        runtime.setFromMatrix(toRuntime(m));
        EXPECT_LT(quatAngleBetween(fromRuntime(runtime), quatFromRotation(m)), kFloatRotation);
        // And the matrix of a quaternion is the runtime's.
        Matrix4 runtimeMatrix;
        toRuntime(q).toMatrix(runtimeMatrix);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], runtimeMatrix.m[i], 1e-6) << "element " << i;
        EXPECT_NEAR(determinant3(m), 1.0, 1e-12);
    }
}

TEST(Quaterniond, ProductAppliesTheRightOperandFirstAsTheRuntimeDoes) {
    const Quatd a = axisAngleQuat({0, 0, 1}, kPi / 2), b = axisAngleQuat({1, 0, 0}, kPi / 2);
    const Quatd ab = multiplyQuats(a, b);
    Quaternion runtime = toRuntime(a);
    runtime.multiply(toRuntime(b));
    EXPECT_LT(quatAngleBetween(ab, fromRuntime(runtime)), kFloatRotation);
    // b first: +Y turns to +Z about x, then to +Z still about z.
    const Vec3d y = transformDirection(rotationFromQuat(ab), {0, 1, 0});
    EXPECT_NEAR(y[2], 1.0, 1e-12);
    const Matrix4d product = multiplyMatrices(rotationFromQuat(a), rotationFromQuat(b));
    EXPECT_LT(quatAngleBetween(quatFromRotation(product), ab), kDoubleRotation);
}

TEST(Quaterniond, SlerpFollowsTheRuntimeAlongTheShorterArc) {
    struct SlerpCase {
        const char* name;
        Quatd a, b;
    };
    const Quatd turn = axisAngleQuat({0.2, 1, -0.3}, 2.5);
    const SlerpCase cases[] = {
        {"a wide turn", {1, 0, 0, 0}, turn},
        {"the far sign of the same turn", {1, 0, 0, 0}, {-turn[0], -turn[1], -turn[2], -turn[3]}},
        {"two turns 1e-5 apart", turn, multiplyQuats(turn, axisAngleQuat({1, 0, 0}, 1e-5))},
        {"not unit as stored", {2, 0, 0, 0}, {0, 0, 0, 0.5}},
    };
    for (const SlerpCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (double t : {0.0, 0.25, 0.5, 0.9, 1.0}) {
            const Quatd q = slerpQuats(c.a, c.b, t);
            EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12) << "t " << t;
            Quaternion runtime;
            runtime.slerp(toRuntime(normalizedQuaternion(c.a)), toRuntime(normalizedQuaternion(c.b)),
                          static_cast<float>(t));
            EXPECT_LT(quatAngleBetween(q, fromRuntime(runtime)), kFloatRotation) << "t " << t;
            // The shorter arc: the angle travelled is t of the whole.
            EXPECT_NEAR(quatAngleBetween(c.a, q), t * quatAngleBetween(c.a, c.b), 1e-9) << "t " << t;
        }
    }
}

TEST(Quaterniond, AxisTurnsAndAnglesBetweenMeanWhatTheySay) {
    for (int axis = 0; axis < 3; ++axis) {
        Vec3d unit{0, 0, 0};
        unit[static_cast<size_t>(axis)] = 3.0;  // any length
        EXPECT_LT(quatAngleBetween(axisQuat(axis, 0.8), axisAngleQuat(unit, 0.8)), kDoubleRotation) << axis;
    }
    // A quarter turn about z takes +X to +Y.
    const Vec3d x = transformDirection(rotationFromQuat(axisAngleQuat({0, 0, 2}, kPi / 2)), {1, 0, 0});
    EXPECT_NEAR(x[0], 0.0, 1e-15);
    EXPECT_NEAR(x[1], 1.0, 1e-15);
    // Tiny angles stay exact, and q and -q are one rotation.
    const Quatd q = axisAngleQuat({0, 1, 0}, 0.4);
    EXPECT_NEAR(quatAngleBetween(q, multiplyQuats(q, axisQuat(0, 1e-9))), 1e-9, 1e-15);
    EXPECT_NEAR(quatAngleBetween(q, {-q[0], -q[1], -q[2], -q[3]}), 0.0, 1e-15);
    EXPECT_NEAR(quatAngleBetween(q, conjugateQuat(q)), 0.8, 1e-12);
    // A zero or non-finite quaternion is taken as no turn.
    EXPECT_EQ(normalizedQuaternion({0, 0, 0, 0}), (Quatd{1, 0, 0, 0}));
    EXPECT_EQ(normalizedQuaternion({NAN, 0, 0, 0}), (Quatd{1, 0, 0, 0}));
}

TEST(Quaterniond, TheRigidPartOfAScaledOrShearedBlockIsTheNearestRotation) {
    const Matrix4d rotation = rotationFromQuat(axisAngleQuat({0, 1, 0}, 0.8));
    Matrix4d scaled = multiplyMatrices(rotation, scaleMatrix({2.0, 0.5, 3.0}));
    scaled[3] = 1;
    scaled[7] = 2;
    scaled[11] = 3;
    Matrix4d rigid;
    ASSERT_TRUE(rigidPart(scaled, rigid));
    Matrix4d expected = rotation;
    expected[3] = 1;
    expected[7] = 2;
    expected[11] = 3;
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(rigid[i], expected[i], 1e-12) << i;

    // A small shear: still a rotation, near the unsheared one.
    Matrix4d sheared = rotation;
    sheared[1] += 0.01;
    ASSERT_TRUE(rigidPart(sheared, rigid));
    EXPECT_NEAR(determinant3(rigid), 1.0, 1e-12);
    EXPECT_LT(quatAngleBetween(quatFromRotation(rigid), quatFromRotation(rotation)), 0.01);

    // A mirror or a flat block has no rotation near it; out stays as it was.
    rigid = kIdentity4d;
    EXPECT_FALSE(rigidPart(multiplyMatrices(rotation, scaleMatrix({-1, 1, 1})), rigid));
    EXPECT_FALSE(rigidPart(multiplyMatrices(rotation, scaleMatrix({1, 0, 1})), rigid));
    EXPECT_EQ(rigid, kIdentity4d);
}

}  // namespace
