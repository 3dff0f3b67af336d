// Sweeps: the closed surface pieces the fighter's skin is made of. A sweep
// runs along a straight axis; every ring is a cross-section in the plane
// across the axis, and both ends close in an elliptic dome with one pole
// vertex, so each sweep is a closed surface on its own. The same function
// places the mesh vertices and tells the texture painter which body point a
// texel shows, so paint and geometry cannot drift apart.
//
// Cross-section angle theta: 0 on the section's side axis, pi/2 on its front
// axis. The texture's u runs once round (u = 0.5 on the front, the seam on
// the back), t along the axis inside the sweep's atlas rectangle.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bake/bake_math.h"

namespace bake {

struct Influence {
    int bone = 0;
    double weight = 0.0;
};
using Influences = std::vector<Influence>;

// Texture rectangle in texture coordinates (t = 0 at the image's bottom row).
struct AtlasRect {
    double u0 = 0.0, t0 = 0.0, u1 = 1.0, t1 = 1.0;
};

enum class PartKind { Torso, Head, Arm, Hand, Thumb, Leg, Shoe };

struct Sweep {
    std::string name;
    PartKind kind = PartKind::Torso;
    int side = 0;  // Side of the figure for limbs (kLeft, kRight)
    V3 start, end;
    V3 front;      // reference direction of the section's front axis
    int around = 16;
    int capRingsStart = 3, midRings = 10, capRingsEnd = 3;
    double capStart = 0.05, capEnd = 0.05;  // dome lengths along the axis
    // Section point for axial distance d (from start) and angle theta, in
    // the section's (side, front) coordinates; capScale (0..1) shrinks the
    // radial part towards the section centre inside the domes.
    std::function<void(double d, double theta, double capScale, double& side, double& front)> section;
    std::function<Influences(const V3& bindPoint, double d)> weights;
    AtlasRect rect;
    // Atlas cell in pixels that the painter fills (rect lies inside it).
    int cellX = 0, cellY = 0, cellW = 0, cellH = 0;  // cellY from the image's top row
};

// Axis frame of a sweep: unit axis, side and front directions.
struct SweepFrame {
    V3 axis, side, front;
    double length = 0.0;
};
SweepFrame sweepFrame(const Sweep& s);

// The model-space point at axial distance d and angle theta, with the dome
// scale that the mesh uses at that distance.
V3 sweepPoint(const Sweep& s, const SweepFrame& f, double d, double theta);
double domeScale(const Sweep& s, double d, double length);
inline double thetaOfU(double u) { return 2.0 * kPi * u - 0.5 * kPi; }

// Key-framed profile curve: Catmull-Rom through (d, value) keys, held
// constant beyond the first and last key.
class Curve {
public:
    Curve(std::initializer_list<std::array<double, 2>> keys) : keys_(keys) {}
    double operator()(double d) const;

private:
    std::vector<std::array<double, 2>> keys_;
};

// Superellipse point with half-axes a (side) and b (front): exponent 2 is an
// ellipse, larger values are boxier.
void superellipse(double theta, double a, double b, double n, double& x, double& y);

}  // namespace bake
