// Matrix4: a 4 by 4 float matrix stored row by row (element (r, c) at m[4r + c])
// and used with column vectors, so the translation of an affine matrix sits in
// m[3], m[7], m[11]. Products read right to left: in A · B, B applies first.
// Angles are radians; rotations are right-handed.
//
// OpenGL wants column-major arrays: hand glMultMatrixf a transposed copy.
//
// Nothing here allocates or reports errors.
#pragma once

#include "math/vec3.h"

struct Matrix4 {
    float m[16];

    Matrix4() { setIdentity(); }

    void set(const float src[16]);
    void setIdentity();
    float* data() { return m; }
    const float* data() const { return m; }
    void transpose();

    void setRotationX(float a);
    void setRotationY(float a);
    void setRotationZ(float a);
    // Rz(az) · Ry(ay) · Rx(ax): X applies to a point first, then Y, then Z.
    void setEuler(float ax, float ay, float az);
    void setEuler(const Vec3& v) { setEuler(v.x, v.y, v.z); }
    void setTranslation(float tx, float ty, float tz);
    void setTranslation(const Vec3& t) { setTranslation(t.x, t.y, t.z); }
    void setScale(float sx, float sy, float sz);
    void setScale(const Vec3& s) { setScale(s.x, s.y, s.z); }

    // this = a · this. The operand must not be this matrix.
    void preMultiply(const Matrix4& a);
    // this = this · b. The operand must not be this matrix.
    void postMultiply(const Matrix4& b);
    // this = a · b. The target must be neither operand.
    void setProduct(const Matrix4& a, const Matrix4& b);
};

static_assert(sizeof(Matrix4) == 16 * sizeof(float), "Matrix4 is handed to OpenGL as 16 packed floats");

// The first three rows of M · (p, 1).
inline Vec3 transformPoint(const Matrix4& M, const Vec3& p) {
    const float* m = M.m;
    return Vec3(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3],
                m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
}

// The upper-left 3 by 3 block of M times v: no translation.
inline Vec3 transformVector(const Matrix4& M, const Vec3& v) {
    const float* m = M.m;
    return Vec3(m[0] * v.x + m[1] * v.y + m[2] * v.z,
                m[4] * v.x + m[5] * v.y + m[6] * v.z,
                m[8] * v.x + m[9] * v.y + m[10] * v.z);
}
