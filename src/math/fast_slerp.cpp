#include "math/fast_slerp.h"

#include <cmath>

// With x = |c| in [0, 1) and θ = acos x in (0, π/2]:
//   θ = sqrt(1 − x) · P(x)            P(x) ≈ acos(x) / sqrt(1 − x), P(1) = √2
//   sin θ = sqrt(1 − x) · sqrt(1 + x)  so  θ / sin θ = P(x) / sqrt(1 + x)
//   sin(τθ) / sin θ = τ · S(τ²θ²) · θ / sin θ,   S(u) ≈ sin(√u) / √u
// for τ = 1 − t and τ = t, both in [0, 1], so S is needed on [0, (π/2)²] only.
// Both factors are smooth on their intervals; the coefficients are Chebyshev
// fits (mpmath chebyfit at 40 digits, converted to powers): P to 6.0e-10
// absolute on [0, 1], S to 1.7e-11 absolute on [0, (π/2)²]. Sums are formed
// pairwise (Estrin's scheme) to keep the dependency chains short.
namespace {

const double kP[10] = {
    1.5707963261817987,     -0.21460171347256272,  0.089044473587851901,  -0.050737564371067503,
    0.033298570606268891,   -0.022798071456365878, 0.014498017722065078,  -0.0073694474546391356,
    0.0024783733739198095,  -0.00039540268017596292,
};

const double kS[6] = {
    0.99999999998291911,    -0.16666666616815567,    0.0083333309742075828,
    -0.00019840861179319552, 0.0000027525269812298849, -0.000000023889217773452806,
};

inline double evaluateP(double x) {
    const double x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    const double p01 = kP[0] + kP[1] * x, p23 = kP[2] + kP[3] * x, p45 = kP[4] + kP[5] * x;
    const double p67 = kP[6] + kP[7] * x, p89 = kP[8] + kP[9] * x;
    return (p01 + p23 * x2) + (p45 + p67 * x2) * x4 + p89 * x8;
}

inline double evaluateS(double u) {
    const double u2 = u * u, u4 = u2 * u2;
    return (kS[0] + kS[1] * u) + (kS[2] + kS[3] * u) * u2 + (kS[4] + kS[5] * u) * u4;
}

}  // namespace

void fastSlerpWeights(const Quaternion& a, const Quaternion& b, float t, double& s0, double& s1) {
    if (!(t >= 0.0f && t <= 1.0f)) {
        float f0, f1;
        slerpWeights(a, b, t, f0, f1);
        s0 = f0;
        s1 = f1;
        return;
    }
    // The dot product and the two thresholds exactly as slerpWeights forms
    // them, so both take the same branch for every input.
    const float c = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    if (1.0f - c <= 0.000001f) {
        s0 = 1.0f - t;
        s1 = t;
        return;
    }
    if (1.0f + c <= 0.000001f) {
        s0 = -(1.0f - t);
        s1 = t;
        return;
    }
    const double x = std::fabs(static_cast<double>(c));
    const double p = evaluateP(x);
    const double thetaSquared = (1.0 - x) * p * p;
    const double thetaOverSin = p / std::sqrt(1.0 + x);
    const double t1 = t;
    const double t0 = 1.0 - t1;
    const double w0 = t0 * evaluateS(t0 * t0 * thetaSquared) * thetaOverSin;
    s1 = t1 * evaluateS(t1 * t1 * thetaSquared) * thetaOverSin;
    s0 = c < 0.0f ? -w0 : w0;
}

Quaternion fastSlerp(const Quaternion& a, const Quaternion& b, float t) {
    double s0, s1;
    fastSlerpWeights(a, b, t, s0, s1);
    return Quaternion(static_cast<float>(s0 * a.w + s1 * b.w), static_cast<float>(s0 * a.x + s1 * b.x),
                      static_cast<float>(s0 * a.y + s1 * b.y), static_cast<float>(s0 * a.z + s1 * b.z));
}
