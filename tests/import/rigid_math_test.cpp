// The rotation helpers against the runtime's own math: the Euler orders of
// the skeleton and animation files, and continuity of key angles.
#include "import/rigid_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix4.h"
#include "math/quaternion.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

ImportQuat fromRuntime(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

TEST(RigidMath, EulerAnglesMeanWhatTheLoadersBuildFromThem) {
    const ImportEuler samples[] = {{0.3, -0.7, 1.2}, {2.9, 1.4, -3.0}, {-1.0, 0.0, 0.5}, {0.1, kPi / 2, 0.2}};
    for (const ImportEuler& e : samples) {
        // The skeleton's bind rotation: the runtime's setEuler, Rz · Ry · Rx.
        Quaternion bind;
        bind.setEuler(static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2]));
        EXPECT_LT(quatAngleBetween(fromRuntime(bind), quatFromEulerZyx(e)), 1e-6);
        // An animation key: RotY · RotX · RotZ as the animation loader builds it.
        Matrix4 y, x, z, m;
        y.setRotationY(static_cast<float>(e[1]));
        x.setRotationX(static_cast<float>(e[0]));
        z.setRotationZ(static_cast<float>(e[2]));
        m.setProduct(y, x);
        m.postMultiply(z);
        Quaternion key;
        key.setFromMatrix(m);
        EXPECT_LT(quatAngleBetween(fromRuntime(key), quatFromEulerYxz(e)), 1e-6);
        // And back.
        EXPECT_LT(quatAngleBetween(quatFromEulerZyx(eulerZyxFromQuat(quatFromEulerZyx(e))), quatFromEulerZyx(e)), 1e-9);
        EXPECT_LT(
            quatAngleBetween(quatFromEulerYxz(eulerYxzFromQuat(quatFromEulerYxz(e), {0, 0, 0})), quatFromEulerYxz(e)),
            1e-9);
    }
}

TEST(RigidMath, KeyAnglesStayContinuousThroughFullTurnsAndTheOtherSolution) {
    // A rotation about Y turning through several full turns, then through the
    // pole of X, where the angle triples jump unless the nearest is chosen.
    ImportEuler previous{0, 0, 0};
    for (int step = 0; step <= 400; ++step) {
        const double a = step * 0.05;
        const ImportQuat q = quatFromEulerYxz({0.6 * std::sin(a), a, 0.3 * std::cos(a)});
        const ImportEuler e = eulerYxzFromQuat(q, previous);
        EXPECT_LT(quatAngleBetween(quatFromEulerYxz(e), q), 1e-9) << step;
        if (step > 0) {
            for (int i = 0; i < 3; ++i) EXPECT_LT(std::fabs(e[i] - previous[i]), 0.2) << step << " axis " << i;
        }
        previous = e;
    }
    EXPECT_NEAR(previous[1], 20.0, 1e-6);  // the Y angle kept counting
}

TEST(RigidMath, TheRigidPartOfAScaledTransformIsItsRotation) {
    ImportTransform t;
    t.translation = {1, 2, 3};
    t.rotation = {std::cos(0.4), 0.0, std::sin(0.4), 0.0};
    t.scale = {2.0, 0.5, 3.0};
    ImportMatrix rigid;
    ASSERT_TRUE(rigidPart(transformMatrix(t), rigid));
    ImportTransform unscaled = t;
    unscaled.scale = {1, 1, 1};
    const ImportMatrix expected = transformMatrix(unscaled);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(rigid[i], expected[i], 1e-12) << i;
    t.scale = {-1, 1, 1};
    EXPECT_FALSE(rigidPart(transformMatrix(t), rigid));  // a mirror has no rotation
}

}  // namespace
