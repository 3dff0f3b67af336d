// The Euler encodings of the skeleton and animation files against what the
// runtime's loaders build from the angles, at gimbal lock too, and the
// continuity of a track's angles.
#include "offline/euler_encoding.h"

#include <gtest/gtest.h>

#include <cmath>

#include "offline/angles.h"
#include "runtime_math.h"

namespace {

constexpr double kFloatRotation = 1e-6;  // radians: what float rounding leaves
constexpr double kDoubleRotation = 1e-9;
// The asin of an angle's sine loses half the digits at ±90° (√ε ≈ 1.5e-8):
// well under the 1.2e-7 step of a float angle there, which is what a file keeps.
constexpr double kPoleLoss = 3e-8;

// What the animation loader builds from a key: RotY · RotX · RotZ.
Quatd runtimeKeyRotation(const Euler& e) {
    Matrix4 y, x, z, m;
    y.setRotationY(static_cast<float>(e[1]));
    x.setRotationX(static_cast<float>(e[0]));
    z.setRotationZ(static_cast<float>(e[2]));
    m.setProduct(y, x);
    m.postMultiply(z);
    Quaternion key;
    key.setFromMatrix(m);
    return fromRuntime(key);
}

// What the skeleton loader builds from a bind rotation: setEuler, Rz · Ry · Rx.
Quatd runtimeBindRotation(const Euler& e) {
    Quaternion bind;
    bind.setEuler(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]));
    return fromRuntime(bind);
}

struct AngleCase {
    const char* name;
    Euler angles;
};

// Ordinary triples, wide ones, and each order's gimbal lock (y = ±90° for
// the skeleton's, x = ±90° for the animation's).
const AngleCase kAngles[] = {
    {"ordinary", {0.3, -0.7, 1.2}},         {"wide", {2.9, 1.4, -3.0}},
    {"one zero", {-1.0, 0.0, 0.5}},         {"y at +90 degrees", {0.1, kPi / 2, 0.2}},
    {"y at -90 degrees", {0.4, -kPi / 2, -0.3}}, {"x at +90 degrees", {kPi / 2, 0.7, -0.4}},
    {"x at -90 degrees", {-kPi / 2, -1.1, 0.6}},
};

TEST(EulerEncoding, AnglesMeanWhatTheLoadersBuildFromThemAndEncodeBackToTheRotation) {
    for (const AngleCase& c : kAngles) {
        SCOPED_TRACE(c.name);
        const Quatd bind = quatFromEulerZyx(c.angles);
        EXPECT_LT(quatAngleBetween(runtimeBindRotation(c.angles), bind), kFloatRotation);
        EXPECT_LT(quatAngleBetween(quatFromEulerZyx(eulerZyxFromQuat(bind)), bind), kDoubleRotation);

        const Quatd key = quatFromEulerYxz(c.angles);
        EXPECT_LT(quatAngleBetween(runtimeKeyRotation(c.angles), key), kFloatRotation);
        const Euler encoded = eulerYxzFromQuat(key, {0, 0, 0});
        const bool atPole = std::fabs(std::fabs(c.angles[0]) - kPi / 2) < 1e-6;
        EXPECT_LT(quatAngleBetween(quatFromEulerYxz(encoded), key), kDoubleRotation + (atPole ? kPoleLoss : 0.0));
        // The matrix form is the same encoder.
        EXPECT_EQ(eulerYxzFromRotation(rotationFromQuat(key), {0, 0, 0}), encoded);
    }
}

TEST(EulerEncoding, AtGimbalLockTheFreeAngleGoesWhereTheEncoderPromises) {
    // The skeleton's: all of the shared turn on z, none on x.
    const Euler bind = eulerZyxFromQuat(quatFromEulerZyx({0.3, kPi / 2, 0.2}));
    EXPECT_EQ(bind[0], 0.0);
    EXPECT_NEAR(bind[1], kPi / 2, 1e-6);
    // The animation's: z stays where the previous key had it, y takes the turn.
    const Quatd key = quatFromEulerYxz({kPi / 2, 0.5, 0.25});
    for (double previousZ : {0.0, 0.25, -1.0}) {
        const Euler e = eulerYxzFromQuat(key, {kPi / 2, 0.4, previousZ});
        EXPECT_EQ(e[2], previousZ);
        EXPECT_LT(quatAngleBetween(quatFromEulerYxz(e), key), kDoubleRotation + kPoleLoss) << previousZ;
    }
    // The principal form puts it all on y.
    const Euler principal = eulerYxzFromRotation(rotationFromQuat(key));
    EXPECT_EQ(principal[2], 0.0);
    EXPECT_LT(quatAngleBetween(quatFromEulerYxz(principal), key), kDoubleRotation + kPoleLoss);
}

TEST(EulerEncoding, ThePrincipalKeyTripleStaysInItsRangesWhereTheContinuousOneNeedNot) {
    for (const AngleCase& c : kAngles) {
        SCOPED_TRACE(c.name);
        const Quatd key = quatFromEulerYxz(c.angles);
        const Euler e = eulerYxzFromRotation(rotationFromQuat(key));
        EXPECT_LE(std::fabs(e[0]), kPi / 2);
        EXPECT_LE(std::fabs(e[1]), kPi);
        EXPECT_LE(std::fabs(e[2]), kPi);
        const bool atPole = std::fabs(std::fabs(c.angles[0]) - kPi / 2) < 1e-6;
        EXPECT_LT(quatAngleBetween(quatFromEulerYxz(e), key), kDoubleRotation + (atPole ? kPoleLoss : 0.0));
    }
    // y and z near a half turn: the other triple, x past 90°, is nearer
    // {0, 0, 0}, and the continuous form takes it.
    const Matrix4d wide = rotationFromEulerYxz({0.1, 3.0, 3.0});
    const Euler principal = eulerYxzFromRotation(wide);
    EXPECT_NEAR(principal[1], 3.0, 1e-12);
    EXPECT_GT(std::fabs(eulerYxzFromRotation(wide, {0, 0, 0})[0]), kPi / 2);
}

TEST(EulerEncoding, KeyAnglesStayContinuousThroughFullTurnsAndTheOtherSolution) {
    // A rotation about Y turning through several full turns while X swings
    // past ±90°, where the angle triples jump unless the nearest is chosen.
    Euler previous{0, 0, 0};
    for (int step = 0; step <= 400; ++step) {
        const double a = step * 0.05;
        const Quatd q = quatFromEulerYxz({1.8 * std::sin(a), a, 0.3 * std::cos(a)});
        const Euler e = eulerYxzFromQuat(q, previous);
        EXPECT_LT(quatAngleBetween(quatFromEulerYxz(e), q), kDoubleRotation) << step;
        if (step > 0) {
            for (size_t i = 0; i < 3; ++i) EXPECT_LT(std::fabs(e[i] - previous[i]), 0.2) << step << " axis " << i;
        }
        previous = e;
    }
    EXPECT_NEAR(previous[1], 20.0, 1e-6);  // the Y angle kept counting
}

TEST(EulerEncoding, NearestTurnAddsWholeTurnsOnly) {
    EXPECT_EQ(nearestTurn(0.5, 0.4), 0.5);
    EXPECT_NEAR(nearestTurn(-3.0, 3.0), 2 * kPi - 3.0, 1e-15);
    EXPECT_NEAR(nearestTurn(0.1, 20.0), 0.1 + 3 * 2 * kPi, 1e-12);
}

}  // namespace
