// Angles for the offline tools: radians throughout, in double precision.
#pragma once

#include <cmath>

constexpr double kPi = 3.14159265358979323846;

// The angle plus the whole turns (2π each) that bring it nearest `near`: what
// keeps a track of angles continuous from key to key.
inline double nearestTurn(double angle, double near) {
    return angle + 2.0 * kPi * std::round((near - angle) / (2.0 * kPi));
}
