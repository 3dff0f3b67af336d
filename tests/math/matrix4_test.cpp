/*
 * Checks 4x4 float matrices stored row by row, with the translation in elements 3, 7 and 11 and
 * points treated as columns on the right. Small builders make the inputs, and expected values come
 * from literal rows, a closed-form Euler matrix or a product summed in double, so the code under
 * test is not measured only against itself. A tolerance of zero is used where the arithmetic is
 * exact or elements are merely copied, a small one where sines or rounding enter. The last test
 * compares a transposed copy with OpenGL's own translation.
 */
#include "math/matrix4.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/gl_context.h"
#include "support/math_matchers.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Takes the values in reading order, so the literals below look like the matrix on paper. The
// index is not checked: pass exactly 16 values, as fewer leave the default elements in place and
// more would write past the array.
Matrix4 fromRows(std::initializer_list<float> values) {
    Matrix4 out;
    int i = 0;
    for (float v : values) out.m[i++] = v;
    return out;
}

// Every element distinct, last row not (0, 0, 0, 1): shows transposition
// mistakes and any shortcut taken for affine matrices.
Matrix4 numbered(float start) {
    Matrix4 out;
    for (int i = 0; i < 16; ++i) out.m[i] = start + static_cast<float>(i);
    return out;
}

// The textbook product, in double, as the reference for the element loops.
Matrix4 referenceProduct(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            // Row r of a is four neighbouring elements and column c of b is every fourth one: for
            // r = 1, c = 2 that is a.m[4] to a.m[7] against b.m[2], b.m[6], b.m[10] and b.m[14].
            for (int k = 0; k < 4; ++k) sum += double(a.m[4 * r + k]) * double(b.m[4 * k + c]);
            out.m[4 * r + c] = static_cast<float>(sum);
        }
    }
    return out;
}

// These four return by value so that matrices can be written inline in products and case tables.
Matrix4 rotationX(float a) {
    Matrix4 m;
    m.setRotationX(a);
    return m;
}
Matrix4 rotationY(float a) {
    Matrix4 m;
    m.setRotationY(a);
    return m;
}
Matrix4 rotationZ(float a) {
    Matrix4 m;
    m.setRotationZ(a);
    return m;
}
Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    m.setTranslation(x, y, z);
    return m;
}

TEST(Matrix4, DefaultIsIdentity) {
    const Matrix4 m;
    EXPECT_MATRIX_NEAR(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 0.0f);
}

TEST(Matrix4, SetCopiesWithoutTransposingAndDataPointsAtTheElements) {
    float src[16];
    // All 16 values differ and are exact in float, so equality is fair and a transposing copy
    // would show at once: element 1 would be 6 instead of 1.5.
    for (int i = 0; i < 16; ++i) src[i] = static_cast<float>(i) * 1.5f;
    Matrix4 m;
    m.set(src);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], src[i]) << i;
    EXPECT_EQ(m.data(), m.m);
    const Matrix4& constant = m;
    EXPECT_EQ(constant.data(), m.m);
}

TEST(Matrix4, CopiesAreElementWise) {
    const Matrix4 original = numbered(1);
    Matrix4 copy(original);
    EXPECT_MATRIX_NEAR(copy, original, 0.0f);
    Matrix4 assigned;
    assigned = original;
    EXPECT_MATRIX_NEAR(assigned, original, 0.0f);
}

// Every setter overwrites all 16 elements, whatever was there before.
TEST(Matrix4, SettersOverwriteEverything) {
    const float c = std::cos(0.3f), s = std::sin(0.3f);
    struct Case {
        const char* name;
        // A plain function pointer, which only lambdas without captures convert to; that is why
        // the angle 0.3f is repeated in them and must match the one behind c and s.
        void (*apply)(Matrix4&);
        Matrix4 expected;
    };
    const Case cases[] = {
        {"setIdentity", [](Matrix4& m) { m.setIdentity(); },
         fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"setRotationX", [](Matrix4& m) { m.setRotationX(0.3f); },
         fromRows({1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1})},
        {"setRotationY", [](Matrix4& m) { m.setRotationY(0.3f); },
         fromRows({c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1})},
        {"setRotationZ", [](Matrix4& m) { m.setRotationZ(0.3f); },
         fromRows({c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
        {"setTranslation", [](Matrix4& m) { m.setTranslation(2, -3, 4); },
         fromRows({1, 0, 0, 2, 0, 1, 0, -3, 0, 0, 1, 4, 0, 0, 0, 1})},
        {"setTranslation(Vec3)", [](Matrix4& m) { m.setTranslation(Vec3(2, -3, 4)); },
         fromRows({1, 0, 0, 2, 0, 1, 0, -3, 0, 0, 1, 4, 0, 0, 0, 1})},
        {"setScale", [](Matrix4& m) { m.setScale(2, -3, 0.5f); },
         fromRows({2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1})},
        {"setScale(Vec3)", [](Matrix4& m) { m.setScale(Vec3(2, -3, 0.5f)); },
         fromRows({2, 0, 0, 0, 0, -3, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1})},
        {"setEuler(0, 0, 0)", [](Matrix4& m) { m.setEuler(0, 0, 0); },
         fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    for (const Case& testCase : cases) {
        // Starts from 100 to 115, far from any expected element, so one that a setter left alone
        // cannot pass.
        Matrix4 m = numbered(100);
        testCase.apply(m);
        EXPECT_MATRIX_NEAR(m, testCase.expected, 1e-7f) << testCase.name;
    }
}

// Right-handed quarter turns, and a turn about Z by +90° maps X to Y.
TEST(Matrix4, RotationsTurnAxesCounterClockwise) {
    struct Case {
        const char* name;
        Matrix4 rotation;
        Vec3 in, out;
    };
    const Case cases[] = {
        {"Z +90", rotationZ(kPi / 2), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {"X +90", rotationX(kPi / 2), Vec3(0, 1, 0), Vec3(0, 0, 1)},
        {"Y +90", rotationY(kPi / 2), Vec3(0, 0, 1), Vec3(1, 0, 0)},
        {"Z -90", rotationZ(-kPi / 2), Vec3(1, 0, 0), Vec3(0, -1, 0)},
        {"X 180", rotationX(kPi), Vec3(0, 1, 2), Vec3(0, -1, -2)},
        {"Y +90 on X", rotationY(kPi / 2), Vec3(1, 0, 0), Vec3(0, 0, -1)},
        {"Z on its own axis", rotationZ(1.1f), Vec3(0, 0, 3), Vec3(0, 0, 3)},
    };
    for (const Case& c : cases) {
        // The float kPi / 2 is not exactly a quarter turn: its cosine is about 4e-8 in size, so
        // the results are not exact zeros and ones.
        EXPECT_VEC3_NEAR(transformPoint(c.rotation, c.in), c.out, 1e-6f) << c.name;
    }
}

// Rz(az) · Ry(ay) · Rx(ax) written out in closed form.
Matrix4 eulerByHand(float ax, float ay, float az) {
    const float cx = std::cos(ax), sx = std::sin(ax);
    const float cy = std::cos(ay), sy = std::sin(ay);
    const float cz = std::cos(az), sz = std::sin(az);
    // With ay and az zero this shrinks to the X rotation, and with ax and az zero to the Y
    // rotation, whose -sin sits in the third row.
    return fromRows({cz * cy, cz * sy * sx - sz * cx, cz * sy * cx + sz * sx, 0,  //
                     sz * cy, sz * sy * sx + cz * cx, sz * sy * cx - cz * sx, 0,  //
                     -sy, cy * sx, cy * cx, 0,                                    //
                     0, 0, 0, 1});
}

TEST(Matrix4, EulerIsZThenYThenXReadRightToLeft) {
    // The first three rows turn about one axis each, so a wrong sign shows by itself; the others
    // mix axes and include angles beyond a quarter turn, where cosines are negative.
    const float angles[][3] = {
        {0.3f, 0, 0}, {0, 0.3f, 0}, {0, 0, 0.3f}, {0.3f, -0.7f, 1.1f}, {-2.5f, 1.2f, 0.4f}, {3.0f, -3.0f, 2.0f},
    };
    for (const auto& a : angles) {
        Matrix4 m = numbered(7);
        m.setEuler(a[0], a[1], a[2]);
        EXPECT_MATRIX_NEAR(m, eulerByHand(a[0], a[1], a[2]), 2e-6f) << a[0] << " " << a[1] << " " << a[2];
        // A second reference built from the single-axis setters, which ties setEuler to them. The
        // rightmost factor, X, acts on a point first.
        const Matrix4 byProduct =
            referenceProduct(referenceProduct(rotationZ(a[2]), rotationY(a[1])), rotationX(a[0]));
        EXPECT_MATRIX_NEAR(m, byProduct, 2e-6f);

        Matrix4 fromVector;
        fromVector.setEuler(Vec3(a[0], a[1], a[2]));
        EXPECT_MATRIX_NEAR(fromVector, m, 0.0f);
    }
}

TEST(Matrix4, EulerOrderMatters) {
    // X first then Z: (0, 1, 0) -> X+90 -> (0, 0, 1) -> Z+90 stays (0, 0, 1).
    Matrix4 m;
    // For the second check below, X+90 leaves (1, 0, 0) alone and Z+90 takes it to (0, 1, 0); the
    // other order would end at (0, 0, 1).
    m.setEuler(kPi / 2, 0, kPi / 2);
    EXPECT_VEC3_NEAR(transformPoint(m, Vec3(0, 1, 0)), Vec3(0, 0, 1), 1e-6f);
    // The other order would have given Z+90 then X+90: (-1, 0, 0).
    EXPECT_VEC3_NEAR(transformPoint(m, Vec3(1, 0, 0)), Vec3(0, 1, 0), 1e-6f);
}

TEST(Matrix4, TransposeSwapsTheSixPairsAndIsItsOwnInverse) {
    // Each element equals its own index, so afterwards m[1] must be 4 and m[4] must be 1. A loop
    // swapping at all 16 places would swap each pair back and leave the matrix unchanged.
    Matrix4 m = numbered(0);
    m.transpose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(m.m[4 * r + c], static_cast<float>(4 * c + r)) << r << "," << c;
    m.transpose();
    EXPECT_MATRIX_NEAR(m, numbered(0), 0.0f);

    Matrix4 identity;
    identity.transpose();
    EXPECT_MATRIX_NEAR(identity, Matrix4(), 0.0f);
    Matrix4 scale;
    scale.setScale(2, 3, 4);
    Matrix4 transposedScale = scale;
    transposedScale.transpose();
    EXPECT_MATRIX_NEAR(transposedScale, scale, 0.0f);
}

// Holds because a pure rotation has perpendicular unit axes; with a scale or translation in the
// matrix the transpose would not undo it.
TEST(Matrix4, TransposedRotationIsItsInverse) {
    Matrix4 r;
    r.setEuler(0.4f, -1.3f, 2.2f);
    Matrix4 rt = r;
    rt.transpose();
    Matrix4 product;
    product.setProduct(r, rt);
    EXPECT_MATRIX_NEAR(product, Matrix4(), 1e-6f);
}

TEST(Matrix4, ProductsMatchTheTextbookProduct) {
    // The operands do not commute, so swapped ones are caught: the first element of a · b is -8 -
    // 8 + 0 + 16 = 0, that of b · a is -8 - 35 - 54 - 65 = -162. All sums are small whole numbers,
    // exact in float, hence the zero tolerance.
    const Matrix4 a = numbered(1), b = numbered(-8);
    const Matrix4 ab = referenceProduct(a, b), ba = referenceProduct(b, a);

    Matrix4 product = numbered(50);
    product.setProduct(a, b);
    EXPECT_MATRIX_NEAR(product, ab, 0.0f);

    // The result replaces an operand here, so writing elements before they have all been read
    // would spoil later sums.
    Matrix4 post = a;
    post.postMultiply(b);
    EXPECT_MATRIX_NEAR(post, ab, 0.0f) << "postMultiply: this = this · b";

    Matrix4 pre = a;
    pre.preMultiply(b);
    EXPECT_MATRIX_NEAR(pre, ba, 0.0f) << "preMultiply: this = b · this";
}

TEST(Matrix4, ProductAppliesTheRightOperandFirst) {
    // T · R: rotate, then translate.
    Matrix4 tr;
    // (1, 0, 0) turns to (0, 1, 0) and then moves to (5, 1, 0); in the opposite order below it
    // moves to (6, 0, 0) and then turns to (0, 6, 0).
    tr.setProduct(translation(5, 0, 0), rotationZ(kPi / 2));
    EXPECT_VEC3_NEAR(transformPoint(tr, Vec3(1, 0, 0)), Vec3(5, 1, 0), 1e-6f);
    // R · T: translate, then rotate.
    Matrix4 rt;
    rt.setProduct(rotationZ(kPi / 2), translation(5, 0, 0));
    EXPECT_VEC3_NEAR(transformPoint(rt, Vec3(1, 0, 0)), Vec3(0, 6, 0), 1e-5f);
}

TEST(Matrix4, TranslationThereAndBackRestoresTheMatrix) {
    Matrix4 start;
    start.setEuler(0.3f, 1.2f, -0.8f);
    // The translation goes in after setEuler, which overwrites all 16 elements.
    start.m[3] = 1.5f;
    start.m[7] = -2.0f;
    start.m[11] = 0.25f;
    const Vec3 t(3.5f, -7.25f, 12.0f);

    Matrix4 post = start;
    // Multiplying on the right moves along the matrix's own turned axes, so the steps cancel only
    // after passing through the rotation, with some rounding.
    post.postMultiply(translation(t.x, t.y, t.z));
    post.postMultiply(translation(-t.x, -t.y, -t.z));
    EXPECT_MATRIX_NEAR(post, start, 1e-5f);

    Matrix4 pre = start;
    pre.preMultiply(translation(t.x, t.y, t.z));
    // T · M moves whatever M places by t.
    EXPECT_VEC3_NEAR(transformPoint(pre, Vec3(0, 0, 0)), Vec3(1.5f + t.x, -2.0f + t.y, 0.25f + t.z), 1e-5f);
    pre.preMultiply(translation(-t.x, -t.y, -t.z));
    EXPECT_MATRIX_NEAR(pre, start, 1e-5f);
}

TEST(Matrix4, TransformPointAndVector) {
    Matrix4 affine;
    affine.setEuler(0, 0, kPi / 2);
    affine.m[3] = 10;
    affine.m[7] = 20;
    affine.m[11] = 30;
    struct Case {
        const char* name;
        Matrix4 m;
        Vec3 in, point, vector;
    };
    // A point takes the translation column and a vector does not: the quarter turn takes (1, 0, 2)
    // to (0, 1, 2), and only the point gains (10, 20, 30). In the last case a perspective divide
    // would show, since the fourth row gives 100 - 200 + 600 + 400 = 900.
    const Case cases[] = {
        {"translation", translation(1, -2, 3), Vec3(4, 5, 6), Vec3(5, 3, 9), Vec3(4, 5, 6)},
        {"scale", [] { Matrix4 s; s.setScale(2, 3, -1); return s; }(), Vec3(1, 1, 1), Vec3(2, 3, -1),
         Vec3(2, 3, -1)},
        {"rotation and translation", affine, Vec3(1, 0, 2), Vec3(10, 21, 32), Vec3(0, 1, 2)},
        // The last row is never read: only the first three rows of M · (p, 1).
        {"last row ignored", fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 100, 200, 300, 400}), Vec3(1, -1, 2),
         Vec3(1 - 2 + 6 + 4, 5 - 6 + 14 + 8, 9 - 10 + 22 + 12), Vec3(1 - 2 + 6, 5 - 6 + 14, 9 - 10 + 22)},
    };
    for (const Case& c : cases) {
        EXPECT_VEC3_NEAR(transformPoint(c.m, c.in), c.point, 1e-5f) << c.name;
        EXPECT_VEC3_NEAR(transformVector(c.m, c.in), c.vector, 1e-5f) << c.name;
    }
}

// A suite of its own, because GoogleTest does not let TEST and TEST_F share a suite name; the
// matrix tests above then do not use the OpenGL fixture.
class Matrix4Gl : public GlTest {};

// OpenGL reads column-major arrays: a transposed copy of a row-major
// translation multiplies the same as glTranslatef.
TEST_F(Matrix4Gl, TransposedCopyHandedToOpenGlTranslatesLikeGlTranslatef) {
    float byGl[16], byMatrix[16];
    // Loading and multiplying act on the selected stack, which must be the one read back below.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(30, 1, 2, 3);
    glTranslatef(1.5f, -2.5f, 4.0f);
    glGetFloatv(GL_MODELVIEW_MATRIX, byGl);

    // Starts again from the same rotation; without the reset the second result would pile onto the
    // first.
    glLoadIdentity();
    glRotatef(30, 1, 2, 3);
    Matrix4 t = translation(1.5f, -2.5f, 4.0f);
    // Moves the translation from elements 3, 7 and 11 to 12, 13 and 14, where OpenGL looks for it.
    t.transpose();
    glMultMatrixf(t.data());
    glGetFloatv(GL_MODELVIEW_MATRIX, byMatrix);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(byMatrix[i], byGl[i], 1e-6f) << i;
}

}  // namespace
