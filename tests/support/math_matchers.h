// Comparisons of Vec3, Matrix4 and Quaternion values for tests, element by
// element within an absolute tolerance, with a failure message that prints
// both values in full.
//
//   EXPECT_VEC3_NEAR(transformPoint(m, p), Vec3(1, 2, 3), 1e-6f);
//   EXPECT_MATRIX_NEAR(product, expected, 1e-5f);     // row by row
//   EXPECT_QUAT_NEAR(q, Quaternion(1, 0, 0, 0), 1e-6f);
//   EXPECT_SAME_ROTATION(q, r, 1e-6f);                // q or -q
//
// Matrices print row by row (m[4r + c]), the order they are stored in.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "math/matrix4.h"
#include "math/quaternion.h"
#include "math/vec3.h"

namespace math_matchers {

// The bound is inclusive: near(1.0f, 1.5f, 0.5f) holds. Two infinities of the same sign are not
// near either, because their difference is NaN.
inline bool near(float a, float b, float tolerance) {
    // NaN is never near anything.
    return std::fabs(a - b) <= tolerance;
}

inline std::string describe(const Vec3& v) {
    std::ostringstream out;
    // Nine significant digits are enough to tell any two different floats apart, so two values
    // that fail a tight tolerance never print alike.
    out.precision(9);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

inline std::string describe(const Quaternion& q) {
    std::ostringstream out;
    out.precision(9);
    out << "(w " << q.w << ", x " << q.x << ", y " << q.y << ", z " << q.z << ")";
    return out.str();
}

inline std::string describe(const Matrix4& m) {
    std::ostringstream out;
    out.precision(9);
    for (int r = 0; r < 4; ++r) {
        // Each row opens with its own line break, which is why matrixNear writes " =" with nothing
        // after it before the matrix.
        out << "\n  [";
        for (int c = 0; c < 4; ++c) out << (c ? ", " : "") << m.m[4 * r + c];
        out << "]";
    }
    return out.str();
}

inline ::testing::AssertionResult vec3Near(const char* aExpr, const char* bExpr, const char*, const Vec3& a,
                                           const Vec3& b, float tolerance) {
    if (near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) && near(a.z, b.z, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << aExpr << " = " << describe(a) << "\n" << bExpr << " = " << describe(b)
                                         << "\ndiffer by more than " << tolerance;
}

inline ::testing::AssertionResult matrixNear(const char* aExpr, const char* bExpr, const char*, const Matrix4& a,
                                             const Matrix4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        if (!near(a.m[i], b.m[i], tolerance)) {
            // Stops at the first element outside the tolerance, so later differences show only in
            // the two printed matrices. Index 6, for example, is reported as row 6 / 4 = 1, column
            // 6 % 4 = 2.
            return ::testing::AssertionFailure()
                   << aExpr << " =" << describe(a) << "\n"
                   << bExpr << " =" << describe(b) << "\nfirst differ at m[" << i << "] (row " << i / 4
                   << ", column " << i % 4 << ") by more than " << tolerance;
        }
    }
    return ::testing::AssertionSuccess();
}

// Returns a plain bool rather than an AssertionResult so that sameRotation can try it twice before
// it builds a message.
inline bool quatNear(const Quaternion& a, const Quaternion& b, float tolerance) {
    return near(a.w, b.w, tolerance) && near(a.x, b.x, tolerance) && near(a.y, b.y, tolerance) &&
           near(a.z, b.z, tolerance);
}

// The sign counts here: q against -q fails unless every component is within the tolerance of zero
// difference. Use sameRotation where either sign will do.
inline ::testing::AssertionResult quaternionNear(const char* aExpr, const char* bExpr, const char*,
                                                 const Quaternion& a, const Quaternion& b, float tolerance) {
    if (quatNear(a, b, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << aExpr << " = " << describe(a) << "\n" << bExpr << " = " << describe(b)
                                         << "\ndiffer by more than " << tolerance;
}

// q and -q are the same rotation.
inline ::testing::AssertionResult sameRotation(const char* aExpr, const char* bExpr, const char*,
                                               const Quaternion& a, const Quaternion& b, float tolerance) {
    // For a = (1, 0, 0, 0) and b = (-1, 0, 0, 0) the first comparison is off by 2 in w; with b
    // negated, w matches and the zeros still compare equal.
    if (quatNear(a, b, tolerance) || quatNear(a, Quaternion(-b.w, -b.x, -b.y, -b.z), tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << aExpr << " = " << describe(a) << "\n" << bExpr << " = " << describe(b)
                                         << "\nare not the same rotation (neither q nor -q within " << tolerance
                                         << ")";
}

}  // namespace math_matchers

// The EXPECT forms record a failure and let the test go on. The ASSERT forms return from the
// enclosing function, so they fit only in functions that return void.
#define EXPECT_VEC3_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(::math_matchers::vec3Near, a, b, tolerance)
#define ASSERT_VEC3_NEAR(a, b, tolerance) ASSERT_PRED_FORMAT3(::math_matchers::vec3Near, a, b, tolerance)
#define EXPECT_MATRIX_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(::math_matchers::matrixNear, a, b, tolerance)
#define ASSERT_MATRIX_NEAR(a, b, tolerance) ASSERT_PRED_FORMAT3(::math_matchers::matrixNear, a, b, tolerance)
#define EXPECT_QUAT_NEAR(a, b, tolerance) EXPECT_PRED_FORMAT3(::math_matchers::quaternionNear, a, b, tolerance)
#define ASSERT_QUAT_NEAR(a, b, tolerance) ASSERT_PRED_FORMAT3(::math_matchers::quaternionNear, a, b, tolerance)
#define EXPECT_SAME_ROTATION(a, b, tolerance) EXPECT_PRED_FORMAT3(::math_matchers::sameRotation, a, b, tolerance)

// Gives every gtest message about these types a readable form.
inline void PrintTo(const Vec3& v, std::ostream* os) { *os << ::math_matchers::describe(v); }
// gtest finds PrintTo through the type of its argument, so these overloads stand outside
// math_matchers, at the same scope as the types they print.
inline void PrintTo(const Quaternion& q, std::ostream* os) { *os << ::math_matchers::describe(q); }
inline void PrintTo(const Matrix4& m, std::ostream* os) { *os << ::math_matchers::describe(m); }
