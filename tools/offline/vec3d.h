// Points and directions of the offline tools in double precision, as plain
// arrays (x, y, z) so a source's numbers copy in and out without a type of
// their own. The viewer's single-precision Vec3 (math/vec3.h) is what the
// files finally hold.
#pragma once

#include <array>
#include <cmath>

using Vec3d = std::array<double, 3>;

inline Vec3d add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3d subtract(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3d scaled(double s, const Vec3d& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(const Vec3d& a) { return std::sqrt(dot(a, a)); }
inline double distance(const Vec3d& a, const Vec3d& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
// The unit vector along a; zero for a zero (or not finite) vector.
inline Vec3d normalized(const Vec3d& a) {
    const double l = length(a);
    return l > 0.0 && std::isfinite(l) ? scaled(1.0 / l, a) : Vec3d{0, 0, 0};
}
