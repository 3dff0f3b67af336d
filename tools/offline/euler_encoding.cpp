#include "offline/euler_encoding.h"

#include <algorithm>
#include <cmath>

#include "offline/angles.h"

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

Quatd quatFromEulerYxz(const Euler& e) {
    return multiplyQuats(multiplyQuats(axisQuat(1, e[1]), axisQuat(0, e[0])), axisQuat(2, e[2]));
}

Euler eulerYxzFromQuat(const Quatd& q, const Euler& previous) {
    return eulerYxzFromRotation(rotationFromQuat(q), previous);
}

Euler eulerYxzFromRotation(const Matrix4d& m, const Euler& previous) {
    const double sinX = std::clamp(-m[6], -1.0, 1.0);
    const double x = std::asin(sinX);
    Euler a;
    if (std::fabs(sinX) > 1.0 - 1e-12) {
        const double z = previous[2];
        const Matrix4d n = multiplyMatrices(m, rotationFromQuat(axisQuat(2, -z)));
        const double y = std::atan2(n[1] * (sinX > 0 ? 1.0 : -1.0), n[0]);
        a = {x, y, z};
    } else {
        a = {x, std::atan2(m[2], m[10]), std::atan2(m[4], m[5])};
    }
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
