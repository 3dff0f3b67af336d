// The double-precision matrices against the viewer's float Matrix4, whose
// layout they share, and their refusals.
#include "offline/matrix4d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "offline/quaterniond.h"
#include "runtime_math.h"

namespace {

// Shared rigid fixture: a pure rotation with a translation written into elements 3, 7 and 11, the
// last column of a row-major matrix. Tests below count on its block having determinant 1 and
// orthonormal columns, so adding scale here would break their expected values.
Matrix4d turnAndMove() {
    Matrix4d m = rotationFromQuat(axisAngleQuat({0.3, -0.5, 0.8}, 0.7));
    m[3] = 1.5;
    m[7] = -2;
    m[11] = 0.25;
    return m;
}

TEST(Matrix4d, ProductsAndPointsAgreeWithTheRuntime) {
    const Matrix4d a = turnAndMove();
    // The product moves first and scales second, so b's own offset becomes (0.2, 0.6, 0.15).
    // Neither factor commutes with a, which lets the comparison catch a swapped multiplication
    // order.
    const Matrix4d b = multiplyMatrices(scaleMatrix({2, 3, 0.5}), translationMatrix({0.1, 0.2, 0.3}));
    Matrix4 runtime;
    runtime.setProduct(toRuntime(a), toRuntime(b));
    const Matrix4d ab = multiplyMatrices(a, b);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(ab[i], runtime.m[i], 1e-5) << "element " << i;
    const Vec3d p{0.5, -1, 2};
    const Vec3 runtimePoint = transformPoint(runtime, Vec3(0.5f, -1.0f, 2.0f));
    const Vec3d point = transformPoint(ab, p);
    EXPECT_NEAR(point[0], runtimePoint.x, 1e-5);
    EXPECT_NEAR(point[1], runtimePoint.y, 1e-5);
    EXPECT_NEAR(point[2], runtimePoint.z, 1e-5);
    // A direction ignores the translation.
    const Vec3d direction = transformDirection(ab, p);
    // The image of the origin is ab's translation; subtracting it from the moved point leaves the
    // linear part alone, which the direction must equal.
    const Vec3d origin = transformPoint(ab, {0, 0, 0});
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(point[i] - origin[i], direction[i], 1e-12);
    EXPECT_EQ(matrixTranslation(translationMatrix({1, 2, 3})), (Vec3d{1, 2, 3}));
}

TEST(Matrix4d, InversesUndoTheMatrixAndRefuseASingularOne) {
    const Matrix4d rigid = turnAndMove();
    // Uneven scale and a mirror, determinant 2 · -3 · 0.5 = -3: invertible but not rigid, so only
    // invertMatrix gets it and invertRigid gets the plain fixture.
    Matrix4d general = multiplyMatrices(rigid, scaleMatrix({2, -3, 0.5}));
    Matrix4d inverse;
    ASSERT_TRUE(invertMatrix(general, inverse));
    const Matrix4d identity = multiplyMatrices(general, inverse);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(identity[i], kIdentity4d[i], 1e-12) << "element " << i;
    const Matrix4d rigidIdentity = multiplyMatrices(invertRigid(rigid), rigid);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(rigidIdentity[i], kIdentity4d[i], 1e-12) << "element " << i;

    struct Refused {
        const char* name;
        Matrix4d m;
    };
    Matrix4d flat = general;
    // Doubling is exact in binary floating point, so the rows stay exactly dependent, the
    // translation column included.
    for (size_t col = 0; col < 4; ++col) flat[4 + col] = 2 * flat[col];  // row 1 = 2 · row 0
    Matrix4d infinite = general;
    infinite[5] = INFINITY;
    const Refused refused[] = {{"zero", Matrix4d{}}, {"two rows alike", flat}, {"an infinite element", infinite}};
    for (const Refused& r : refused) {
        Matrix4d out = kIdentity4d;
        // The identity holds 0 here, so a refusal that zeroed the output or reset it to identity
        // would show.
        out[1] = 7;  // must stay
        EXPECT_FALSE(invertMatrix(r.m, out)) << r.name;
        EXPECT_EQ(out[1], 7) << r.name;
    }
}

TEST(Matrix4d, TheDeterminantIsNegativeExactlyForAMirror) {
    struct DeterminantCase {
        const char* name;
        Vec3d scale;
        double expected;
    };
    // The rotation contributes 1 and the translation nothing, so each expected value is the
    // product of the scales: two mirrors cancel, as in -2 · -1 = 2.
    const DeterminantCase cases[] = {
        {"rotation", {1, 1, 1}, 1},          {"scaled", {2, 3, 0.5}, 3},
        {"mirrored in x", {-1, 1, 1}, -1},   {"mirrored in y and z", {1, -2, -1}, 2},
        {"mirrored in all three", {-1, -1, -1}, -1}, {"flat", {1, 0, 1}, 0},
    };
    for (const DeterminantCase& c : cases)
        EXPECT_NEAR(determinant3(multiplyMatrices(turnAndMove(), scaleMatrix(c.scale))), c.expected, 1e-12) << c.name;
}

TEST(Matrix4d, OrthogonalityErrorIsNoneForRotationsAndMirrorsAlone) {
    Matrix4d sheared = turnAndMove();
    sheared[1] += 0.01;
    struct OrthogonalityCase {
        const char* name;
        Matrix4d m;
        double low, high;  // the error's bounds
    };
    // A mirror passes as orthogonal, so telling it from a rotation takes the determinant's sign.
    // Scaling x by 2 gives 2² - 1 = 3, the excess of the squared column length; the shear's bounds
    // are loose because its error depends on the rotation's elements too.
    const OrthogonalityCase cases[] = {
        {"rotation with a translation", turnAndMove(), 0, 1e-15},
        {"mirror", multiplyMatrices(turnAndMove(), scaleMatrix({1, -1, 1})), 0, 1e-15},
        {"scaled by 2 along x", scaleMatrix({2, 1, 1}), 3, 3},
        {"sheared by 0.01", sheared, 0.005, 0.03},
    };
    for (const OrthogonalityCase& c : cases) {
        const double error = orthogonalityError(c.m);
        EXPECT_GE(error, c.low) << c.name;
        EXPECT_LE(error, c.high) << c.name;
    }
}

}  // namespace
