/*
 * Checks the vector operations on small values worked out by hand. Outputs are mostly prefilled
 * with 99, so a component that is never written shows up, and one test writes the result into its
 * own input.
 */
#include "math/vec3.h"

#include <gtest/gtest.h>

#include "support/math_matchers.h"

namespace {

TEST(Vec3, DefaultIsZeroAndSetKeepsOrder) {
    const Vec3 zero;
    EXPECT_VEC3_NEAR(zero, Vec3(0, 0, 0), 0.0f);
    Vec3 v;
    v.set(1, 2, 3);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 3.0f);
}

struct LerpCase {
    float t;
    Vec3 expected;
};

// a = (2, -4, 8), b = (6, 4, 0): t is clamped to [0, 1] before blending.
TEST(Vec3, LerpClampsTAndWeightsAByOneMinusT) {
    const Vec3 a(2, -4, 8), b(6, 4, 0);
    // At t = 0.25, x is 0.75 · 2 + 0.25 · 6 = 3. The values of ±1e30 would give enormous
    // components if t were not clamped.
    const LerpCase cases[] = {
        {-0.5f, a},
        {-1e30f, a},
        {0.0f, a},
        {0.25f, Vec3(3, -2, 6)},
        {0.5f, Vec3(4, 0, 4)},
        {1.0f, b},
        {2.0f, b},
        {1e30f, b},
    };
    for (const LerpCase& c : cases) {
        Vec3 out(99, 99, 99);
        out.lerp(a, b, c.t);
        EXPECT_VEC3_NEAR(out, c.expected, 1e-6f) << "t = " << c.t;
    }
}

TEST(Vec3, LerpIntoAnOperandReadsItFirst) {
    Vec3 a(2, -4, 8);
    const Vec3 b(6, 4, 0);
    // Storing b · t first would make x 1.5 and then blend that instead of the original 2, giving
    // 2.625 rather than 3.
    a.lerp(a, b, 0.25f);
    EXPECT_VEC3_NEAR(a, Vec3(3, -2, 6), 1e-6f);
}

TEST(Vec3, DifferenceIsFirstMinusSecond) {
    struct Case {
        Vec3 a, b, expected;
    };
    // The first two cases swap the operands, so a reversed subtraction fails on sign.
    const Case cases[] = {
        {Vec3(5, 7, 9), Vec3(1, 2, 3), Vec3(4, 5, 6)},
        {Vec3(1, 2, 3), Vec3(5, 7, 9), Vec3(-4, -5, -6)},
        {Vec3(1.5f, -2, 0), Vec3(1.5f, -2, 0), Vec3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        Vec3 out(99, 99, 99);
        out.difference(c.a, c.b);
        EXPECT_VEC3_NEAR(out, c.expected, 0.0f);
    }
}

TEST(Vec3, ScaledMultipliesEveryComponent) {
    EXPECT_VEC3_NEAR(scaled(2.0f, Vec3(1, -2, 3)), Vec3(2, -4, 6), 0.0f);
    EXPECT_VEC3_NEAR(scaled(-0.5f, Vec3(1, -2, 3)), Vec3(-0.5f, 1, -1.5f), 0.0f);
    EXPECT_VEC3_NEAR(scaled(0.0f, Vec3(1, -2, 3)), Vec3(0, 0, 0), 0.0f);
}

}  // namespace
