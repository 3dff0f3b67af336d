// Points and directions of the offline tools in double precision, as plain
// arrays (x, y, z) so a source's numbers copy in and out without a type of
// their own. The viewer's single-precision Vec3 (math/vec3.h) is what the
// files finally hold.
#pragma once

#include <algorithm>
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
// a at u = 0, b at u = 1, on the straight line through them.
inline Vec3d lerp(const Vec3d& a, const Vec3d& b, double u) {
    return {a[0] + (b[0] - a[0]) * u, a[1] + (b[1] - a[1]) * u, a[2] + (b[2] - a[2]) * u};
}
inline double length(const Vec3d& a) { return std::sqrt(dot(a, a)); }
inline double distance(const Vec3d& a, const Vec3d& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
// The unit vector along a; zero for a zero (or not finite) vector. Divided
// by its largest component first, so the squares of a tiny or a huge vector
// neither underflow nor overflow.
inline Vec3d normalized(const Vec3d& a) {
    if (!std::isfinite(a[0]) || !std::isfinite(a[1]) || !std::isfinite(a[2])) return {0, 0, 0};
    const double big = std::max(std::fabs(a[0]), std::max(std::fabs(a[1]), std::fabs(a[2])));
    if (!(big > 0.0)) return {0, 0, 0};
    const Vec3d s{a[0] / big, a[1] / big, a[2] / big};
    return scaled(1.0 / length(s), s);
}
