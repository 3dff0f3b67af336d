// Quaternion: the rotation type of poses, tracks and scene nodes. Scalar first
// (w, x, y, z); the default is the identity. Conventions match Matrix4: the
// quaternion and the matrix made from it rotate a point the same way, and
// p ⊗ q applies q first. Nothing here normalises its result.
#pragma once

#include "math/matrix4.h"

struct Quaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Quaternion() = default;
    Quaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}

    void setIdentity() { w = 1.0f; x = y = z = 0.0f; }
    // The rotation Rz(az) · Ry(ay) · Rx(ax), radians.
    void setEuler(float ax, float ay, float az);
    // The rotation in the upper-left 3 by 3 block of m; nothing else is read.
    void setFromMatrix(const Matrix4& m);
    void toMatrix(Matrix4& out) const;
    // this = interpolation from a (t = 0) to b (t = 1) along the shorter arc.
    // t is not clamped.
    void slerp(const Quaternion& a, const Quaternion& b, float t);
    // this = this ⊗ b; b may be this quaternion.
    void multiply(const Quaternion& b);
    // (w, -x, -y, -z) / |q|²; the identity for a zero quaternion.
    Quaternion inverse() const;
    // inverse(this) ⊗ b: the rotation d with this ⊗ d = b.
    Quaternion inverseTimes(const Quaternion& b) const;
};

// The interpolation weights of slerp: result = s0·a + s1·b. Kept apart so
// faster evaluations can be checked against this reference.
void slerpWeights(const Quaternion& a, const Quaternion& b, float t, float& s0, float& s1);
