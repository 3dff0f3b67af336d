// A matrix taken apart into translation, rotation and scale: what each part
// holds for mirrors, zero scales and shears, and that T · R · S gives the
// matrix back where it can.
#include "offline/transformd.h"

#include <gtest/gtest.h>

#include <cmath>

#include "offline/angles.h"
#include "runtime_math.h"

namespace {

struct SplitCase {
    const char* name;
    Transformd source;
    Vec3d expectedScale;  // as splitMatrix reports it: a mirror on x alone
};

Transformd trs(const Vec3d& t, const Quatd& r, const Vec3d& s) {
    Transformd out;
    out.translation = t;
    out.rotation = r;
    out.scale = s;
    return out;
}

TEST(Transformd, AMatrixSplitsIntoTheTransformThatBuildsIt) {
    const Quatd turn = axisAngleQuat({0.3, -0.5, 0.8}, 0.7);
    const Quatd nearHalfTurn = axisAngleQuat({0, 1, 0}, kPi - 1e-7);
    const SplitCase cases[] = {
        {"rigid", trs({1, 2, 3}, turn, {1, 1, 1}), {1, 1, 1}},
        {"scaled", trs({0, -4, 0.5}, turn, {2, 0.5, 3}), {2, 0.5, 3}},
        {"near a half turn", trs({0, 0, 0}, nearHalfTurn, {1, 2, 1}), {1, 2, 1}},
        {"mirrored in x", trs({1, 0, 0}, turn, {-2, 1, 1}), {-2, 1, 1}},
        // A mirror in y is the same matrix as a mirror in x after a half turn
        // about z: the x scale carries it.
        {"mirrored in y", trs({1, 0, 0}, turn, {1, -3, 1}), {-1, 3, 1}},
        {"mirrored in all three", trs({1, 0, 0}, turn, {-1, -1, -1}), {-1, 1, 1}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix4d m = transformMatrix(c.source);
        const MatrixParts parts = splitMatrix(m);
        EXPECT_EQ(parts.translation, c.source.translation);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(parts.scale[i], c.expectedScale[i], 1e-12) << "scale " << i;
        // The block is a rotation: never a mirror.
        EXPECT_NEAR(determinant3(parts.block), 1.0, 1e-12);
        EXPECT_EQ(matrixTranslation(parts.block), (Vec3d{0, 0, 0}));
        const Transformd t = decompose(m);
        EXPECT_LT(decompositionError(m, t), 1e-12);
        const Matrix4d back = transformMatrix(t);
        for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(back[i], m[i], 1e-12) << "element " << i;
        if (c.source.scale == c.expectedScale) {
            EXPECT_LT(quatAngleBetween(t.rotation, c.source.rotation), 1e-12);
        }
    }
}

TEST(Transformd, WhatTranslationRotationAndScaleCannotHoldIsMeasured) {
    const Matrix4d turned = rotationFromQuat(axisAngleQuat({0, 0, 1}, 0.5));
    // A zero scale: no rotation can be read from the flat column.
    const Matrix4d flat = multiplyMatrices(turned, scaleMatrix({1, 0, 1}));
    const Transformd fromFlat = decompose(flat);
    EXPECT_EQ(fromFlat.rotation, (Quatd{1, 0, 0, 0}));
    EXPECT_NEAR(fromFlat.scale[1], 0.0, 1e-15);
    EXPECT_GT(decompositionError(flat, fromFlat), 0.1);
    // A shear: the block is not a rotation, and the error says how far off
    // the nearest transform is.
    Matrix4d sheared = turned;
    sheared[1] += 0.2;
    const MatrixParts parts = splitMatrix(sheared);
    double columnDot = 0;
    for (int row = 0; row < 3; ++row) columnDot += parts.block[4 * row] * parts.block[4 * row + 1];
    EXPECT_GT(std::fabs(columnDot), 0.05);
    EXPECT_GT(decompositionError(sheared, decompose(sheared)), 0.01);
}

TEST(Transformd, TheMatrixOfATransformIsTheRuntimesTimesRotationScale) {
    const Transformd t = trs({1, -2, 3}, {0.9, 0.1, -0.3, 0.2}, {2, 1, 0.5});  // not unit: normalised
    Matrix4 translation, rotation, scale, ts, runtime;
    translation.setTranslation(1, -2, 3);
    toRuntime(normalizedQuaternion(t.rotation)).toMatrix(rotation);
    scale.setScale(2, 1, 0.5);
    ts.setProduct(translation, rotation);
    runtime.setProduct(ts, scale);
    const Matrix4d m = transformMatrix(t);
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(m[i], runtime.m[i], 1e-6) << "element " << i;
}

}  // namespace
