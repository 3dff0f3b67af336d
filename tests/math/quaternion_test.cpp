/*
 * Checks quaternion arithmetic against hand-computed values and against the matrix code, which
 * acts as a second opinion on the same rotations. The small helpers turn calls that fill an object
 * into expressions, so a case can go from angles to quaternion to matrix in one line. Components
 * are in the order w, x, y, z. Since q and -q are the same rotation, tests that care about the
 * sign compare components, while the others compare only the rotation. A tolerance of zero marks
 * results that must be exact.
 */
#include "math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/math_matchers.h"

namespace {

// As a float this is slightly off pi, so cos(kPi / 2) is about -4e-8 rather than 0; tests using it
// need a small tolerance.
constexpr float kPi = 3.14159265358979f;

Quaternion negated(const Quaternion& q) { return Quaternion(-q.w, -q.x, -q.y, -q.z); }

Quaternion euler(float ax, float ay, float az) {
    Quaternion q;
    q.setEuler(ax, ay, az);
    return q;
}

// Rotation by angle about a unit axis.
Quaternion axisAngle(float x, float y, float z, float angle) {
    // A quaternion holds the sine and cosine of half the angle. The axis must have length 1, or
    // the result is not a unit quaternion.
    const float s = std::sin(angle / 2);
    return Quaternion(std::cos(angle / 2), x * s, y * s, z * s);
}

Matrix4 matrixOf(const Quaternion& q) {
    Matrix4 m;
    q.toMatrix(m);
    return m;
}

// Fills m in index order, row by row, so the translation column lands in m[3], m[7] and m[11]. The
// list must not exceed 16 values, as the loop has no bound of its own.
Matrix4 fromRows(std::initializer_list<float> values) {
    Matrix4 out;
    int i = 0;
    for (float v : values) out.m[i++] = v;
    return out;
}

// A 0 / 0 in the blend weights would give NaN, which isfinite rejects just as it does infinity.
bool finite(const Quaternion& q) {
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

// Mixes single-axis turns, half turns, negative angles and a Y angle of kPi / 2, where the X and Z
// turns act about the same axis.
const float kEulerAngles[][3] = {
    {0, 0, 0},          {0.5f, 0, 0},        {0, 0.5f, 0},       {0, 0, 0.5f},      {0.3f, -0.7f, 1.1f},
    {-2.5f, 1.2f, 0.4f}, {3.0f, -3.0f, 2.0f}, {kPi, 0, 0},        {0, kPi, 0},       {0, 0, kPi},
    {kPi / 2, kPi / 2, 0}, {1.0f, 2.0f, 3.0f}, {-0.1f, -0.2f, -0.3f},
};

TEST(Quaternion, DefaultAndSetIdentity) {
    EXPECT_QUAT_NEAR(Quaternion(), Quaternion(1, 0, 0, 0), 0.0f);
    Quaternion q(0.1f, 0.2f, 0.3f, 0.4f);
    q.setIdentity();
    EXPECT_QUAT_NEAR(q, Quaternion(1, 0, 0, 0), 0.0f);
}

TEST(Quaternion, SetEulerKnownValues) {
    EXPECT_QUAT_NEAR(euler(0, 0, 0), Quaternion(1, 0, 0, 0), 0.0f);
    // Cosine and sine of 45 degrees are equal, so h serves as both w and the axis component of a
    // quarter turn.
    const float h = std::cos(kPi / 4);
    EXPECT_QUAT_NEAR(euler(0, 0, kPi / 2), Quaternion(h, 0, 0, h), 1e-7f);
    EXPECT_QUAT_NEAR(euler(kPi / 2, 0, 0), Quaternion(h, h, 0, 0), 1e-7f);
    EXPECT_QUAT_NEAR(euler(0, kPi / 2, 0), Quaternion(h, 0, h, 0), 1e-7f);
}

// The quaternion and the matrix built from the same three angles are the
// same rotation, with the same order Rz · Ry · Rx.
TEST(Quaternion, SetEulerIsTheMatrixEulerRotation) {
    for (const auto& a : kEulerAngles) {
        Matrix4 expected;
        expected.setEuler(a[0], a[1], a[2]);
        EXPECT_MATRIX_NEAR(matrixOf(euler(a[0], a[1], a[2])), expected, 2e-6f)
            << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST(Quaternion, ToMatrixOverwritesEveryElement) {
    Matrix4 m;
    // An element that toMatrix failed to write would still be 42 and fail the comparison,
    // including the zeros and ones outside the rotation block.
    for (float& e : m.m) e = 42.0f;
    const float h = std::cos(kPi / 4);
    Quaternion(h, h, 0, 0).toMatrix(m);
    EXPECT_MATRIX_NEAR(m, fromRows({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}), 1e-6f);
    EXPECT_VEC3_NEAR(transformPoint(m, Vec3(0, 1, 0)), Vec3(0, 0, 1), 1e-6f);
}

// One case per branch of the conversion; the crafted matrices are not
// rotations but make a wrong tie-break or branch show in the result.
TEST(Quaternion, SetFromMatrixTakesEachBranch) {
    // The values the tie cases expect: r is about 0.7071 and q about 0.3536. In the 0/1 tie, m21 -
    // m12 = 1 gives w = q; choosing axis 1 would use m02 - m20 = 0 and give w = 0.
    const float r = std::sqrt(0.5f), q = 0.5f * r;
    struct Case {
        const char* name;
        Matrix4 m;
        Quaternion expected;
    };
    const Case cases[] = {
        {"trace > 0: identity", Matrix4(), Quaternion(1, 0, 0, 0)},
        {"trace > 0: Z by 0.5", matrixOf(axisAngle(0, 0, 1, 0.5f)), axisAngle(0, 0, 1, 0.5f)},
        {"i = 0: X by pi", fromRows({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), Quaternion(0, 1, 0, 0)},
        {"i = 1: Y by pi", fromRows({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), Quaternion(0, 0, 1, 0)},
        {"i = 2: Z by pi", fromRows({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), Quaternion(0, 0, 0, 1)},
        {"trace 0 takes the axis branch: 120 degrees about (1, 1, 1)",
         fromRows({0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}), Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
        // m00 = m11 = 0 > m22: the tie goes to i = 0 (w from m21 - m12).
        {"tie 0/1 goes to 0", fromRows({0, 1, 0, 0, 1, 0, -0.5f, 0, 0, 0.5f, -1, 0, 0, 0, 0, 1}),
         Quaternion(q, r, r, 0)},
        // m11 = m22 = 0 > m00: the tie goes to i = 1 (w from m02 - m20).
        {"tie 1/2 goes to 1", fromRows({-1, 0, 0.5f, 0, 0, 0, 1, 0, -0.5f, 1, 0, 0, 0, 0, 0, 1}),
         Quaternion(q, 0, r, r)},
        // m00 = m22 = 0 > m11: the tie goes to i = 0 (w from m21 - m12).
        {"tie 0/2 goes to 0", fromRows({0, -0.5f, 1, 0, 0.5f, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}),
         Quaternion(0, r, 0, r)},
    };
    for (const Case& c : cases) {
        // Starts from values that no case expects, so a component left unwritten by a branch is
        // noticed.
        Quaternion out(9, 9, 9, 9);
        out.setFromMatrix(c.m);
        EXPECT_QUAT_NEAR(out, c.expected, 2e-6f) << c.name;
    }
}

TEST(Quaternion, SetFromMatrixReadsOnlyTheRotationBlock) {
    Matrix4 m = matrixOf(euler(0.3f, -0.7f, 1.1f));
    const Matrix4 clean = m;
    // Indices 3, 7 and 11 are the translation and 12 to 15 the bottom row. The diagonal entry
    // m[15] matters most: adding it to the trace could select another branch.
    m.m[3] = 100;
    m.m[7] = -50;
    m.m[11] = 7;
    m.m[12] = 1;
    m.m[13] = 2;
    m.m[14] = 3;
    m.m[15] = -4;
    Quaternion dirty, plain;
    dirty.setFromMatrix(m);
    plain.setFromMatrix(clean);
    EXPECT_QUAT_NEAR(dirty, plain, 0.0f);
}

// Covers all four branches: small angles (trace > 0) and half turns about
// axes close to X, Y and Z.
TEST(Quaternion, MatrixRoundTripGivesBackTheRotation) {
    // For the turns of 3.1 about a main axis, w is about 0.02, so the trace 4w² - 1 is close to -1
    // and the largest diagonal element picks the branch.
    const Quaternion rotations[] = {
        Quaternion(),
        euler(0.3f, -0.7f, 1.1f),
        euler(-2.5f, 1.2f, 0.4f),
        axisAngle(1, 0, 0, 3.1f),
        axisAngle(0, 1, 0, 3.1f),
        axisAngle(0, 0, 1, 3.1f),
        axisAngle(0.6f, 0.8f, 0, 3.14159f),
        axisAngle(0, 0.8f, -0.6f, 2.9f),
        axisAngle(0.48f, 0.6f, 0.64f, 3.14159f),
        negated(euler(1.0f, 2.0f, 3.0f)),
    };
    for (const Quaternion& q : rotations) {
        Quaternion back;
        back.setFromMatrix(matrixOf(q));
        // The matrix of q equals that of -q, so the original sign cannot be recovered and only the
        // rotation is compared.
        EXPECT_SAME_ROTATION(back, q, 2e-6f);
        EXPECT_MATRIX_NEAR(matrixOf(back), matrixOf(q), 2e-6f);
    }
}

TEST(Quaternion, SlerpEndpoints) {
    const Quaternion a = euler(0.3f, -0.7f, 1.1f), b = euler(0.5f, -0.2f, 0.6f);
    // The exact endpoint checks need a positive dot product. With a negative one slerp would start
    // from -a, and the comparison at t = 0 would fail on sign alone.
    ASSERT_GT(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z, 0.0f);
    Quaternion out;
    out.slerp(a, b, 0.0f);
    EXPECT_QUAT_NEAR(out, a, 1e-6f);
    out.slerp(a, b, 1.0f);
    EXPECT_QUAT_NEAR(out, b, 1e-6f);
}

TEST(Quaternion, SlerpOfEqualQuaternionsIsThatQuaternionForEveryT) {
    const Quaternion a = euler(0.3f, -0.7f, 1.1f);
    // The weights 1 - t and t add up to 1 even outside [0, 1]: t = 3 gives -2a + 3a = a.
    for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 3.0f}) {
        Quaternion out;
        out.slerp(a, a, t);
        EXPECT_QUAT_NEAR(out, a, 1e-6f) << t;
    }
}

// Within 1e-6 of equal the weights are 1 - t and t: no trigonometry.
TEST(Quaternion, SlerpOfNearlyEqualQuaternionsBlendsLinearly) {
    // The dot product is cos(0.0005), about 1 - 1.25e-7, which is inside the 1e-6 limit for the
    // linear weights.
    const Quaternion a, b = axisAngle(1, 0, 0, 0.001f);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        float s0 = 0, s1 = 0;
        slerpWeights(a, b, t, s0, s1);
        EXPECT_EQ(s0, 1.0f - t);
        EXPECT_EQ(s1, t);
    }
}

// With a the identity and b a quarter turn about Z, t turns by t · 90°.
TEST(Quaternion, SlerpFollowsTheArcAndExtrapolates) {
    const Quaternion a, b = axisAngle(0, 0, 1, kPi / 2);
    struct Case {
        float t;
        float degrees;
    };
    const Case cases[] = {{0.5f, 45}, {0.25f, 22.5f}, {0.75f, 67.5f}, {2.0f, 180}, {-1.0f, -90}};
    for (const Case& c : cases) {
        Quaternion out;
        out.slerp(a, b, c.t);
        EXPECT_QUAT_NEAR(out, axisAngle(0, 0, 1, c.degrees * kPi / 180), 1e-6f) << "t = " << c.t;
    }
    float s0 = 0, s1 = 0;
    slerpWeights(a, b, 0.5f, s0, s1);
    // The angle between the two quaternions is half the rotation, 45 degrees, so both weights are
    // sin 22.5° / sin 45°, about 0.541. Linear weights would be 0.5 and leave the result shorter
    // than unit length.
    const float half = std::sin(kPi / 8) / std::sin(kPi / 4);
    EXPECT_NEAR(s0, half, 1e-6f);
    EXPECT_NEAR(s1, half, 1e-6f);
}

// Opposite-signed inputs are the same rotations; slerp takes the shorter arc.
TEST(Quaternion, SlerpTakesTheShorterArc) {
    // The dot product is about -0.707. Without the sign change the midpoint would be a turn of
    // -135 degrees instead of 45.
    const Quaternion a, b = negated(axisAngle(0, 0, 1, kPi / 2));
    Quaternion out;
    out.slerp(a, b, 0.5f);
    EXPECT_SAME_ROTATION(out, axisAngle(0, 0, 1, kPi / 4), 1e-6f);
    out.slerp(a, b, 0.0f);
    EXPECT_SAME_ROTATION(out, a, 1e-6f);

    const Quaternion p = euler(0.3f, -0.7f, 1.1f), q = euler(-1.5f, 0.2f, 2.6f);
    for (float t : {0.0f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        Quaternion plain, flipped;
        plain.slerp(p, q, t);
        flipped.slerp(p, negated(q), t);
        // Flipping the second input flips the whole result because slerp negates its first
        // operand, not its second, when the dot product is negative. At t = 1 the result therefore
        // keeps the sign of the second input.
        EXPECT_QUAT_NEAR(flipped, negated(plain), 1e-6f) << t;
    }
}

// Nearly opposite: the sine weights would be 0 / 0. The blend then runs
// linearly from -a, which is (nearly) b, and stays finite.
TEST(Quaternion, SlerpOfNearlyOppositeQuaternionsStaysFinite) {
    const Quaternion a = euler(0.3f, -0.7f, 1.1f);
    const Quaternion opposites[] = {negated(a), negated(axisAngle(1, 0, 0, 0.001f))};
    // Paired by index with opposites: the first pair is exactly opposite, the second differs from
    // that by a turn of 0.001.
    const Quaternion starts[] = {a, Quaternion()};
    for (int i = 0; i < 2; ++i) {
        const Quaternion& from = starts[i];
        const Quaternion& to = opposites[i];
        const float c = from.w * to.w + from.x * to.x + from.y * to.y + from.z * to.z;
        // Makes sure the pair really reaches the nearly opposite case; otherwise the checks below
        // would pass through the ordinary sine weights.
        ASSERT_LE(1.0f + c, 0.000001f);
        for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
            Quaternion out;
            out.slerp(from, to, t);
            EXPECT_TRUE(finite(out)) << t;
            // The looser tolerance covers the second pair, whose ends differ by about 0.0005 in x.
            EXPECT_SAME_ROTATION(out, from, 1e-3f) << t;
        }
        Quaternion start, end;
        start.slerp(from, to, 0.0f);
        EXPECT_QUAT_NEAR(start, negated(from), 0.0f);
        end.slerp(from, to, 1.0f);
        EXPECT_QUAT_NEAR(end, to, 0.0f);
    }
}

TEST(Quaternion, HamiltonProductOfUnitAxes) {
    const Quaternion i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    struct Case {
        Quaternion a, b, expected;
    };
    // Small integers are exact in float, so zero tolerance works. The last case also fixes the
    // operand order: swapped, its x would be 20 instead of 12.
    const Case cases[] = {
        {i, j, k},
        {j, i, negated(k)},
        {j, k, i},
        {k, i, j},
        {i, i, Quaternion(-1, 0, 0, 0)},
        {Quaternion(1, 2, 3, 4), Quaternion(5, 6, 7, 8), Quaternion(-60, 12, 30, 24)},
    };
    for (const Case& c : cases) {
        Quaternion out = c.a;
        out.multiply(c.b);
        EXPECT_QUAT_NEAR(out, c.expected, 0.0f);
    }
}

// toMatrix(p ⊗ q) = toMatrix(p) · toMatrix(q): p ⊗ q applies q first.
TEST(Quaternion, MultiplyComposesLikeTheMatrixProduct) {
    const Quaternion pairs[][2] = {
        {axisAngle(0, 0, 1, kPi / 2), axisAngle(1, 0, 0, kPi / 2)},
        {euler(0.3f, -0.7f, 1.1f), euler(-2.5f, 1.2f, 0.4f)},
        {euler(1.0f, 2.0f, 3.0f), Quaternion()},
    };
    for (const auto& pair : pairs) {
        // multiply overwrites its left operand, so the product is built in a copy and the pair
        // stays intact for the matrix side.
        Quaternion pq = pair[0];
        pq.multiply(pair[1]);
        Matrix4 product;
        product.setProduct(matrixOf(pair[0]), matrixOf(pair[1]));
        EXPECT_MATRIX_NEAR(matrixOf(pq), product, 2e-6f);
    }
    // Z then X differs from X then Z: (0, 1, 0) -> X+90 -> (0, 0, 1).
    Quaternion zx = axisAngle(0, 0, 1, kPi / 2);
    // The X turn acts first and the Z turn then leaves (0, 0, 1) alone. In the opposite order the
    // point would end at (-1, 0, 0).
    zx.multiply(axisAngle(1, 0, 0, kPi / 2));
    EXPECT_VEC3_NEAR(transformPoint(matrixOf(zx), Vec3(0, 1, 0)), Vec3(0, 0, 1), 1e-6f);
}

TEST(Quaternion, MultiplyByItselfReadsTheOldComponents) {
    Quaternion q = axisAngle(0, 1, 0, 0.4f);
    // Here the argument is the object being written. Storing w before the other components are
    // computed would feed the new w into them.
    q.multiply(q);
    EXPECT_QUAT_NEAR(q, axisAngle(0, 1, 0, 0.8f), 1e-6f);
}

TEST(Quaternion, InverseDividesTheConjugateByTheSquaredNorm) {
    struct Case {
        const char* name;
        Quaternion q, expected;
    };
    // (1, 2, 3, 4) has squared norm 1 + 4 + 9 + 16 = 30, hence the divisor. A zero quaternion has
    // no inverse, and dividing by its norm would give NaN, so identity is the defined answer.
    const Case cases[] = {
        {"zero gives identity", Quaternion(0, 0, 0, 0), Quaternion(1, 0, 0, 0)},
        {"identity", Quaternion(), Quaternion()},
        {"unit", axisAngle(0, 0, 1, 0.6f), axisAngle(0, 0, 1, -0.6f)},
        {"norm 4", Quaternion(2, 0, 0, 0), Quaternion(0.5f, 0, 0, 0)},
        {"general", Quaternion(1, 2, 3, 4), Quaternion(1 / 30.0f, -2 / 30.0f, -3 / 30.0f, -4 / 30.0f)},
    };
    for (const Case& c : cases) {
        EXPECT_QUAT_NEAR(c.q.inverse(), c.expected, 1e-6f) << c.name;
    }
    Quaternion q = euler(0.3f, -0.7f, 1.1f);
    q.multiply(q.inverse());
    EXPECT_QUAT_NEAR(q, Quaternion(), 1e-6f);
}

TEST(Quaternion, InverseTimesIsTheRotationBetween) {
    const Quaternion p = euler(0.3f, -0.7f, 1.1f), b = euler(-2.5f, 1.2f, 0.4f);
    EXPECT_QUAT_NEAR(p.inverseTimes(p), Quaternion(), 1e-6f);
    Quaternion back = p;
    // p ⊗ (p⁻¹ ⊗ b) = b holds only with the inverse on the left of b, so this catches a swapped
    // product.
    back.multiply(p.inverseTimes(b));
    EXPECT_QUAT_NEAR(back, b, 1e-6f);
    // Of a zero quaternion the inverse is the identity, so the result is b.
    EXPECT_QUAT_NEAR(Quaternion(0, 0, 0, 0).inverseTimes(b), b, 0.0f);
}

}  // namespace
