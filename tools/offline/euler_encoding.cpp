#include "offline/euler_encoding.h"

#include <algorithm>
#include <cmath>

#include "offline/angles.h"

namespace {

using Rotation3 = std::array<std::array<double, 3>, 3>;  // [row][column]

Rotation3 product3(const Rotation3& a, const Rotation3& b) {
    Rotation3 o{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) o[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return o;
}

// The turn by `angle` about coordinate axis `axis`, right-handed.
Rotation3 axisRotation(size_t axis, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const size_t i = (axis + 1) % 3, j = (axis + 2) % 3;
    Rotation3 r{};
    r[axis][axis] = 1;
    r[i][i] = c;
    r[i][j] = -s;
    r[j][i] = s;
    r[j][j] = c;
    return r;
}

// The animation key's triple with x in [-90°, 90°] and y, z in [-180°, 180°];
// at the pole, where only y + z or y - z is known, z is `zAtPole` and y
// takes the turn.
Euler principalYxz(const Matrix4d& m, double zAtPole) {
    const double sinX = std::clamp(-m[6], -1.0, 1.0);
    const double x = std::asin(sinX);
    if (std::fabs(sinX) > 1.0 - 1e-12) {
        const Matrix4d n = multiplyMatrices(m, rotationFromQuat(axisQuat(2, -zAtPole)));
        return {x, std::atan2(n[1] * (sinX > 0 ? 1.0 : -1.0), n[0]), zAtPole};
    }
    return {x, std::atan2(m[2], m[10]), std::atan2(m[4], m[5])};
}

}  // namespace

Euler eulerZyxFromQuat(const Quatd& q) {
    const Matrix4d m = rotationFromQuat(q);
    const double sinY = std::clamp(-m[8], -1.0, 1.0);
    const double y = std::asin(sinY);
    if (std::fabs(sinY) > 1.0 - 1e-12) return {0.0, y, std::atan2(-m[1], m[5])};
    return {std::atan2(m[9], m[10]), y, std::atan2(m[4], m[0])};
}

Quatd quatFromEulerZyx(const Euler& e) {
    return multiplyQuats(multiplyQuats(axisQuat(2, e[2]), axisQuat(1, e[1])), axisQuat(0, e[0]));
}

Matrix4d rotationFromEulerYxz(const Euler& e) {
    const Rotation3 r = product3(product3(axisRotation(1, e[1]), axisRotation(0, e[0])), axisRotation(2, e[2]));
    Matrix4d m = kIdentity4d;
    for (size_t row = 0; row < 3; ++row)
        for (size_t col = 0; col < 3; ++col) m[4 * row + col] = r[row][col];
    return m;
}

Quatd quatFromEulerYxz(const Euler& e) { return quatFromRotation(rotationFromEulerYxz(e)); }

Euler eulerYxzFromQuat(const Quatd& q, const Euler& previous) {
    return eulerYxzFromRotation(rotationFromQuat(q), previous);
}

Euler eulerYxzFromRotation(const Matrix4d& m) { return principalYxz(m, 0.0); }

Euler eulerYxzFromRotation(const Matrix4d& m, const Euler& previous) {
    const Euler a = principalYxz(m, previous[2]);
    // The other triple of the same rotation: Rx(π - x) flips the sign of
    // cos x, which half turns of y and z give back.
    const Euler b{kPi - a[0], a[1] + kPi, a[2] + kPi};
    auto settle = [&](Euler e) {
        for (size_t i = 0; i < 3; ++i) e[i] = nearestTurn(e[i], previous[i]);
        return e;
    };
    const Euler ea = settle(a), eb = settle(b);
    auto travel = [&](const Euler& e) {
        return std::fabs(e[0] - previous[0]) + std::fabs(e[1] - previous[1]) + std::fabs(e[2] - previous[2]);
    };
    return travel(eb) < travel(ea) ? eb : ea;
}
