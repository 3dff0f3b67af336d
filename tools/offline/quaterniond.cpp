/*
 * Composes, compares and blends rotations as quaternions, converts them to and from matrices, and
 * extracts the nearest rotation from a general matrix. quatAngleBetween, slerpQuats and
 * rotationFromQuat normalise their inputs; multiplyQuats and conjugateQuat use the values as
 * given, so a conjugate is an inverse only for a unit quaternion. rigidPart sends its result
 * through quatFromRotation and rotationFromQuat, because a matrix built from a unit quaternion is
 * orthogonal up to rounding.
 */
#include "offline/quaterniond.h"

#include <algorithm>
#include <cmath>

Quatd normalizedQuaternion(const Quatd& q) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // Lengths below 1e-12 count as zero. The finite test also catches squares that overflow: a
    // component of 1e200 yields the identity.
    if (!std::isfinite(n) || n < 1e-12) return {1, 0, 0, 0};
    return {q[0] / n, q[1] / n, q[2] / n, q[3] / n};
}

Quatd multiplyQuats(const Quatd& a, const Quatd& b) {
    return {
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

Quatd conjugateQuat(const Quatd& q) { return {q[0], -q[1], -q[2], -q[3]}; }

double quatAngleBetween(const Quatd& a, const Quatd& b) {
    // atan2 of the difference rotation's parts: exact for tiny angles, where
    // acos of a dot product near 1 is not.
    const Quatd d = multiplyQuats(conjugateQuat(normalizedQuaternion(a)), normalizedQuaternion(b));
    const double v = std::sqrt(d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    // q and -q are the same rotation, so the sign of the scalar part is dropped. With d = (-1, 0,
    // 0, 0) the angle is 0, not 2π.
    return 2.0 * std::atan2(v, std::fabs(d[0]));
}

Quatd slerpQuats(Quatd a, Quatd b, double t) {
    a = normalizedQuaternion(a);
    b = normalizedQuaternion(b);
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // Negating b keeps its rotation but puts it on a's side, so the blend takes the shorter arc
    // and the angle below is at most 90°.
    if (dot < 0) {
        dot = -dot;
        for (double& c : b) c = -c;
    }
    // Nearly the same rotation: sin(angle) is too small to divide by, and
    // the straight line is as good.
    double wa = 1 - t, wb = t;
    // This dot product corresponds to an arc of about 0.001 radians, so s is never smaller than
    // that. Below that arc the linear weights stay, and the final normalisation restores the unit
    // length.
    if (dot < 0.9999995) {
        const double angle = std::acos(std::min(1.0, dot));
        const double s = std::sin(angle);
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return normalizedQuaternion({wa * a[0] + wb * b[0], wa * a[1] + wb * b[1], wa * a[2] + wb * b[2],
                                 wa * a[3] + wb * b[3]});
}

Quatd axisAngleQuat(const Vec3d& axis, double angle) {
    const Vec3d u = normalized(axis);
    const double s = std::sin(angle / 2);
    return {std::cos(angle / 2), s * u[0], s * u[1], s * u[2]};
}

Quatd axisQuat(int axis, double angle) {
    Quatd q{std::cos(angle / 2), 0, 0, 0};
    // Element 0 is w, so axis 0, 1 or 2 lands on element 1, 2 or 3.
    q[static_cast<size_t>(1 + axis)] = std::sin(angle / 2);
    return q;
}

Quatd quatFromRotation(const Matrix4d& m) {
    const double m00 = m[0], m01 = m[1], m02 = m[2];
    const double m10 = m[4], m11 = m[5], m12 = m[6];
    const double m20 = m[8], m21 = m[9], m22 = m[10];
    const double trace = m00 + m11 + m22;
    Quatd q;
    // In each branch s is four times the component taken as 0.25 * s, and the others are divided
    // by it. For a rotation the choice of branch keeps s at 2 or more. The identity has trace 3,
    // so s = 4 and w = 1; a half turn about x has trace -1 and takes the next branch, where s = 4
    // and x = 1.
    if (trace > 0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {0.25 * s, (m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s};
    } else if (m00 > m11 && m00 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        q = {(m21 - m12) / s, 0.25 * s, (m01 + m10) / s, (m02 + m20) / s};
    } else if (m11 > m22) {
        const double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        q = {(m02 - m20) / s, (m01 + m10) / s, 0.25 * s, (m12 + m21) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        q = {(m10 - m01) / s, (m02 + m20) / s, (m12 + m21) / s, 0.25 * s};
    }
    return normalizedQuaternion(q);
}

Matrix4d rotationFromQuat(const Quatd& rotation) {
    const Quatd q = normalizedQuaternion(rotation);
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),     0,
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),     0,
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y), 0,
            0,                       0,                       0,                       1};
}

namespace {

// The rotation of a block that is (numerically) one, with m's translation.
Matrix4d exactRotationAt(const Matrix4d& block, const Matrix4d& m) {
    Matrix4d out = rotationFromQuat(quatFromRotation(block));
    out[3] = m[3];
    out[7] = m[7];
    out[11] = m[11];
    return out;
}

}  // namespace

bool rigidPart(const Matrix4d& m, Matrix4d& out) {
    Matrix4d r = kIdentity4d;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r[4 * row + col] = m[4 * row + col];
    // This must come before the iteration, which keeps the determinant's sign and would settle a
    // mirror on a mirror. The negated comparison turns away a NaN determinant too.
    if (!(determinant3(r) > 1e-300)) return false;
    // Already a rotation (the usual case): no iteration needed.
    if (orthogonalityError(r) < 1e-12) {
        out = exactRotationAt(r, m);
        return true;
    }
    // Newton iteration towards the orthogonal polar factor: R = (R + R^-T) / 2.
    for (int iteration = 0; iteration < 60; ++iteration) {
        Matrix4d inverse;
        // r keeps the identity's fourth row and column, so the 4x4 inverse holds exactly the
        // inverse of the 3x3 block.
        if (!invertMatrix(r, inverse)) return false;
        double change = 0.0;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // The swapped indices read the inverse transposed. A rotation equals its inverse
                // transpose and stays put, while a uniform scale of 2 goes to 1.25, 1.025 and then
                // about 1.0003.
                const double next = 0.5 * (r[4 * row + col] + inverse[4 * col + row]);
                change = std::max(change, std::fabs(next - r[4 * row + col]));
                // Overwriting in place is fine because the inverse is already taken and each
                // element needs only its own old value.
                r[4 * row + col] = next;
            }
        if (change < 1e-14) break;
    }
    out = exactRotationAt(r, m);
    return true;
}
