/*
 * Turns a sweep's axis, section callback and dome lengths into model-space points. sweepPoint
 * needs the frame sweepFrame made from the same sweep; it passes domeScale's shrink factor to the
 * section, then maps the result through the frame. Curve and superellipse stand apart, giving
 * smooth profile values and rounded outlines.
 */
#include "bake/sweep.h"

#include <cmath>

namespace bake {

SweepFrame sweepFrame(const Sweep& s) {
    SweepFrame f;
    const V3 d = s.end - s.start;
    f.length = length(d);
    f.axis = normalized(d);
    // Removes the part of front along the axis, so front may be tilted but not parallel to it.
    f.front = normalized(s.front - dot(s.front, f.axis) * f.axis);
    f.side = cross(f.axis, f.front);
    return f;
}

double domeScale(const Sweep& s, double d, double length) {
    if (d < s.capStart) {
        // A quarter ellipse: 0 at the pole, 0.866 halfway through the dome, 1 at its inner edge.
        const double u = 1.0 - d / s.capStart;
        return std::sqrt(std::fmax(0.0, 1.0 - u * u));
    }
    if (d > length - s.capEnd) {
        const double u = 1.0 - (length - d) / s.capEnd;
        return std::sqrt(std::fmax(0.0, 1.0 - u * u));
    }
    return 1.0;
}

V3 sweepPoint(const Sweep& s, const SweepFrame& f, double d, double theta) {
    double x = 0.0, y = 0.0;
    s.section(d, theta, domeScale(s, d, f.length), x, y);
    return s.start + d * f.axis + x * f.side + y * f.front;
}

double Curve::operator()(double d) const {
    const size_t n = keys_.size();
    if (n == 0) return 0.0;
    if (d <= keys_[0][0]) return keys_[0][1];
    if (d >= keys_[n - 1][0]) return keys_[n - 1][1];
    // Keys must ascend in d; the strict test then leaves x0 < d <= x1, so the interval is never
    // empty.
    size_t i = 0;
    while (i + 1 < n && keys_[i + 1][0] < d) ++i;
    const double x0 = keys_[i][0], x1 = keys_[i + 1][0];
    const double p1 = keys_[i][1], p2 = keys_[i + 1][1];
    // A missing neighbour repeats the end value one interval out, halving the end slope.
    const double p0 = i > 0 ? keys_[i - 1][1] : p1;
    const double p3 = i + 2 < n ? keys_[i + 2][1] : p2;
    // Uniform Catmull-Rom tangents scaled to the interval, so unevenly
    // spaced keys do not overshoot badly.
    const double xm = i > 0 ? keys_[i - 1][0] : x0 - (x1 - x0);
    const double xp = i + 2 < n ? keys_[i + 2][0] : x1 + (x1 - x0);
    const double m1 = (p2 - p0) / (x1 - xm) * (x1 - x0);
    const double m2 = (p3 - p1) / (xp - x0) * (x1 - x0);
    const double t = (d - x0) / (x1 - x0);
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * p1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * p2 + (t3 - t2) * m2;
}

void superellipse(double theta, double a, double b, double n, double& x, double& y) {
    const double c = std::cos(theta), s = std::sin(theta);
    const double e = 2.0 / n;
    // The sign is kept apart because pow of a negative base with a fractional exponent is NaN.
    x = a * (c < 0 ? -1.0 : 1.0) * std::pow(std::fabs(c), e);
    y = b * (s < 0 ? -1.0 : 1.0) * std::pow(std::fabs(s), e);
}

}  // namespace bake
