/*
 * Converts rotations between Euler angles, matrices and quaternions, and composes, inverts and
 * interpolates them. The matrix conversions assume a unit quaternion and a pure rotation block,
 * and check neither. slerp leaves every choice of branch and sign to slerpWeights and just
 * combines the two inputs, while inverseTimes chains inverse and multiply.
 */
#include "math/quaternion.h"

#include <cmath>

// Expands the product of the three single-axis quaternions, hence the half angles: ax = 90° alone
// gives w = x = cos 45° ≈ 0.707.
void Quaternion::setEuler(float ax, float ay, float az) {
    const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
    const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
    const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
    w = cz * cy * cx + sz * sy * sx;
    x = cz * cy * sx - sz * sy * cx;
    y = sz * cy * sx + cz * sy * cx;
    z = sz * cy * cx - cz * sy * sx;
}

void Quaternion::setFromMatrix(const Matrix4& matrix) {
    const float* m = matrix.m;
    auto at = [m](int r, int c) { return m[4 * r + c]; };
    const float trace = at(0, 0) + at(1, 1) + at(2, 2);
    // For a rotation the trace is 4w² - 1, so a positive one means |w| > 0.5 and the division by s
    // is well conditioned.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        w = 0.5f * s;
        s = 0.5f / s;
        x = (at(2, 1) - at(1, 2)) * s;
        y = (at(0, 2) - at(2, 0)) * s;
        z = (at(1, 0) - at(0, 1)) * s;
        return;
    }
    static const int next[3] = {1, 2, 0};
    int i = 0;
    // Otherwise the largest diagonal element marks the largest of x, y and z, which keeps the
    // divisor away from zero. A half turn about z has diagonal (-1, -1, 1): i = 2, s = 2, z = 1
    // and w = 0.
    if (at(1, 1) > at(0, 0)) i = 1;
    if (at(2, 2) > at(i, i)) i = 2;
    const int j = next[i];
    const int k = next[j];
    float s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + 1.0f);
    float* axis[3] = {&x, &y, &z};
    *axis[i] = 0.5f * s;
    s = 0.5f / s;
    w = (at(k, j) - at(j, k)) * s;
    *axis[j] = (at(i, j) + at(j, i)) * s;
    *axis[k] = (at(i, k) + at(k, i)) * s;
}

void Quaternion::toMatrix(Matrix4& out) const {
    const float x2 = x + x, y2 = y + y, z2 = z + z;
    const float xx = x * x2, yy = y * y2, zz = z * z2;
    const float xy = x * y2, xz = x * z2, yz = y * z2;
    const float wx = w * x2, wy = w * y2, wz = w * z2;
    float* m = out.m;
    m[0] = 1.0f - (yy + zz);
    m[1] = xy - wz;
    m[2] = xz + wy;
    m[3] = 0.0f;
    m[4] = xy + wz;
    m[5] = 1.0f - (xx + zz);
    m[6] = yz - wx;
    m[7] = 0.0f;
    m[8] = xz - wy;
    m[9] = yz + wx;
    m[10] = 1.0f - (xx + yy);
    m[11] = 0.0f;
    m[12] = 0.0f;
    m[13] = 0.0f;
    m[14] = 0.0f;
    m[15] = 1.0f;
}

void slerpWeights(const Quaternion& a, const Quaternion& b, float t, float& s0, float& s1) {
    const float c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // Also catches a dot product rounded above 1, which acos would turn into NaN.
    if (1.0f - c <= 0.000001f) {
        s0 = 1.0f - t;
        s1 = t;
        return;
    }
    if (1.0f + c <= 0.000001f) {
        // Nearly opposite: -a and b are nearly the same rotation and the angle
        // between them vanishes, so the sine weights are 0 / 0. Interpolate
        // linearly from -a instead, which stays finite and on the short arc.
        s0 = -(1.0f - t);
        s1 = t;
        return;
    }
    const float theta = std::acos(std::fabs(c));
    const float sinTheta = std::sin(theta);
    s0 = std::sin((1.0f - t) * theta) / sinTheta;
    s1 = std::sin(t * theta) / sinTheta;
    // For c = -0.5 and t = 0.5, θ is 60° and both weights are about 0.577; s0 then becomes -0.577.
    if (c < 0.0f) s0 = -s0;
}

// Each component reads just its own counterparts after the weights are known, so this may be a or
// b.
void Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t) {
    float s0, s1;
    slerpWeights(a, b, t, s0, s1);
    w = s0 * a.w + s1 * b.w;
    x = s0 * a.x + s1 * b.x;
    y = s0 * a.y + s1 * b.y;
    z = s0 * a.z + s1 * b.z;
}

void Quaternion::multiply(const Quaternion& b) {
    // Each result mixes all the components, so both operands are copied before w is overwritten.
    const float w1 = w, x1 = x, y1 = y, z1 = z;
    const float w2 = b.w, x2 = b.x, y2 = b.y, z2 = b.z;
    w = w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2;
    x = w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2;
    y = w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2;
    z = w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2;
}

Quaternion Quaternion::inverse() const {
    const float n = w * w + x * x + y * y + z * z;
    // Written as a negated test so that a NaN norm also yields the identity.
    if (!(n > 0.0f)) return Quaternion();
    return Quaternion(w / n, -x / n, -y / n, -z / n);
}

Quaternion Quaternion::inverseTimes(const Quaternion& b) const {
    Quaternion d = inverse();
    d.multiply(b);
    return d;
}
