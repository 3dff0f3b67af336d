// Double-precision helpers for authoring the demo content: points, 3 by 3
// rotations and the conversions to the file conventions. Rotations act on
// column vectors and are right-handed; angles are radians. The files are
// written in single precision; authoring in double keeps the rounding in one
// place (the final conversion).
#pragma once

#include <cmath>

#include "offline/angles.h"
#include "offline/euler_encoding.h"
#include "offline/matrix4d.h"

namespace bake {

struct V3 {
    double x = 0.0, y = 0.0, z = 0.0;
    V3() = default;
    V3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
};

inline V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(const V3& a) { return {-a.x, -a.y, -a.z}; }
inline V3 operator*(double s, const V3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(const V3& a, const V3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(const V3& a) { return std::sqrt(dot(a, a)); }
inline V3 normalized(const V3& a) {
    const double l = length(a);
    return l > 0.0 ? (1.0 / l) * a : V3(0, 0, 0);
}
inline V3 lerp(const V3& a, const V3& b, double t) { return a + t * (b - a); }

// Row-major 3 by 3 matrix; r[i][j] is row i, column j.
struct M3 {
    double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

inline M3 operator*(const M3& a, const M3& b) {
    M3 o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.r[i][j] = a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j];
    return o;
}
inline V3 operator*(const M3& m, const V3& v) {
    return {m.r[0][0] * v.x + m.r[0][1] * v.y + m.r[0][2] * v.z, m.r[1][0] * v.x + m.r[1][1] * v.y + m.r[1][2] * v.z,
            m.r[2][0] * v.x + m.r[2][1] * v.y + m.r[2][2] * v.z};
}
inline M3 transposed(const M3& m) {
    M3 o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.r[i][j] = m.r[j][i];
    return o;
}
inline M3 rotX(double a) {
    M3 m;
    const double c = std::cos(a), s = std::sin(a);
    m.r[1][1] = c; m.r[1][2] = -s;
    m.r[2][1] = s; m.r[2][2] = c;
    return m;
}
inline M3 rotY(double a) {
    M3 m;
    const double c = std::cos(a), s = std::sin(a);
    m.r[0][0] = c; m.r[0][2] = s;
    m.r[2][0] = -s; m.r[2][2] = c;
    return m;
}
inline M3 rotZ(double a) {
    M3 m;
    const double c = std::cos(a), s = std::sin(a);
    m.r[0][0] = c; m.r[0][1] = -s;
    m.r[1][0] = s; m.r[1][1] = c;
    return m;
}
// The matrix whose columns are a, b, c.
inline M3 fromColumns(const V3& a, const V3& b, const V3& c) {
    M3 m;
    m.r[0][0] = a.x; m.r[0][1] = b.x; m.r[0][2] = c.x;
    m.r[1][0] = a.y; m.r[1][1] = b.y; m.r[1][2] = c.y;
    m.r[2][0] = a.z; m.r[2][1] = b.z; m.r[2][2] = c.z;
    return m;
}

// The offline library's rotation matrix, and an authored one as it.
inline M3 fromMatrix4d(const Matrix4d& m) {
    M3 o;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.r[i][j] = m[4 * i + j];
    return o;
}
inline Matrix4d toMatrix4d(const M3& m) {
    Matrix4d o = kIdentity4d;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o[4 * i + j] = m.r[i][j];
    return o;
}

// A bone rotation from the angles an animation key stores it as, RotY(y) ·
// RotX(x) · RotZ(z) (offline/euler_encoding.h).
inline M3 fromKeyAngles(const V3& e) { return fromMatrix4d(rotationFromEulerYxz({e.x, e.y, e.z})); }

// Curves for key poses. smooth: 0 before t0, 1 after t1, C1 in between.
inline double smooth(double t, double t0, double t1) {
    if (t <= t0) return 0.0;
    if (t >= t1) return 1.0;
    const double u = (t - t0) / (t1 - t0);
    return u * u * (3.0 - 2.0 * u);
}
// 0 outside [t0, t1], rising to 1 in the middle and back, C1.
inline double bump(double t, double t0, double t1) {
    if (t <= t0 || t >= t1) return 0.0;
    const double s = std::sin(kPi * (t - t0) / (t1 - t0));
    return s * s;
}
inline double mix(double a, double b, double t) { return a + (b - a) * t; }
inline double clamp01(double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); }

}  // namespace bake
