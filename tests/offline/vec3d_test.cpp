// The double-precision point helpers: the right-handed cross product, and the
// edges where a helper must not divide by nothing.
#include "offline/vec3d.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Vec3d, CrossIsRightHandedAndDotMeasuresTheAngle) {
    EXPECT_EQ(cross({1, 0, 0}, {0, 1, 0}), (Vec3d{0, 0, 1}));
    EXPECT_EQ(cross({0, 1, 0}, {0, 0, 1}), (Vec3d{1, 0, 0}));
    EXPECT_EQ(cross({0, 0, 1}, {1, 0, 0}), (Vec3d{0, 1, 0}));
    // The cross product works out to (1.25, 6.3, 8.15) and a · b to -1.3, so the identity below
    // reads 107.675 + 1.69 = 6.34 * 17.25 = 109.365.
    const Vec3d a{0.3, -2, 1.5}, b{4, 0.5, -1};
    const Vec3d c = cross(a, b);
    EXPECT_NEAR(dot(c, a), 0.0, 1e-12);
    EXPECT_NEAR(dot(c, b), 0.0, 1e-12);
    // |a × b|² + (a · b)² = |a|² |b|²
    EXPECT_NEAR(dot(c, c) + dot(a, b) * dot(a, b), dot(a, a) * dot(b, b), 1e-12);
    EXPECT_NEAR(distance(a, b), length(subtract(a, b)), 1e-15);
    EXPECT_EQ(add(a, scaled(-1, a)), (Vec3d{0, 0, 0}));
}

TEST(Vec3d, NormalizedAndLerpHoldAtTheirEdges) {
    struct NormalCase {
        const char* name;
        Vec3d in, out;
    };
    // Squaring 1e-200 underflows to zero and squaring 1e300 overflows to infinity, so a length
    // taken from a plain sum of squares would fail the last two rows.
    const NormalCase cases[] = {
        {"along y", {0, 3, 0}, {0, 1, 0}},
        {"zero", {0, 0, 0}, {0, 0, 0}},
        {"infinite", {INFINITY, 0, 0}, {0, 0, 0}},
        {"not a number", {NAN, 1, 0}, {0, 0, 0}},
        {"tiny", {1e-200, 0, 0}, {1, 0, 0}},
        {"huge", {0, 0, -1e300}, {0, 0, -1}},
    };
    // Equality also catches a NaN result, since NaN never equals itself.
    for (const NormalCase& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.name;
    const Vec3d a{1, -2, 3}, b{-4, 0.5, 7};
    EXPECT_EQ(lerp(a, b, 0.0), a);
    EXPECT_EQ(lerp(a, b, 1.0), b);
    // Halves and quarters are exact in binary, so the midpoint needs no tolerance.
    EXPECT_EQ(lerp(a, b, 0.5), (Vec3d{-1.5, -0.75, 5}));
}

}  // namespace
