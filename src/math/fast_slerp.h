// Fast slerp: the same interpolation as Quaternion::slerp, evaluated without
// acos and sin calls. It is the per-key interpolation of rotation tracks,
// which runs for every bone of every sampled animation in every frame.
//
// Contract, for t in [0, 1]:
// - the same dot product c and the same branches as slerpWeights: nearly
//   equal (1 − c ≤ 0.000001) gives the weights 1 − t and t, nearly opposite
//   (1 + c ≤ 0.000001) gives −(1 − t) and t, and c < 0 negates s0 so the
//   shorter arc is taken;
// - otherwise the weights sin((1 − t)·θ)/sin θ and sin(t·θ)/sin θ with
//   θ = acos|c|, computed in double precision from polynomials, with a
//   relative error below 1e-9. The result is combined in double and rounded
//   once, so each component is within about half a float ulp of the exact
//   formula; the float reference slerpWeights is itself up to about 2.2e-7
//   off it (its acos, sines, products and quotient each round to float).
// t outside [0, 1] (or NaN) defers to slerpWeights. Nothing allocates.
#pragma once

#include <cstddef>

#include "math/quaternion.h"

// The weights of the interpolation from a (t = 0) to b (t = 1):
// result = s0·a + s1·b.
void fastSlerpWeights(const Quaternion& a, const Quaternion& b, float t, double& s0, double& s1);

// The interpolation from a to b by t, along the shorter arc; not renormalised.
Quaternion fastSlerp(const Quaternion& a, const Quaternion& b, float t);

// What fastSlerp works out from a pair of quaternions alone, whatever t:
// the dot product c and, for the sine weights, θ² and θ / sin θ. Worked out
// once per pair of neighbouring keys (when an animation is loaded), it
// spares every interpolation between those keys that part of the work.
// For nearly equal or nearly opposite pairs only c is used.
struct SlerpArc {
    double thetaSquared;
    double thetaOverSin;
    float dot;
};

SlerpArc fastSlerpArc(const Quaternion& a, const Quaternion& b);

// fastSlerp(a, b, t) with arc = fastSlerpArc(a, b): the same bits.
Quaternion fastSlerpOnArc(const Quaternion& a, const Quaternion& b, const SlerpArc& arc, float t);

// One interpolation of a batch: *out = fastSlerp(*a, *b, t).
struct SlerpTask {
    const Quaternion* a;
    const Quaternion* b;
    float t;
    Quaternion* out;
};

// Runs count independent interpolations, eight side by side, with the same
// bits as fastSlerp gives one by one: the throughput path of pose sampling.
// No task's out may be another task's a or b.
// Uses AVX2 lanes where the processor has them, SSE2 lanes otherwise.
void fastSlerpTasks(const SlerpTask* tasks, size_t count);

// fastSlerpTasks on the SSE2 lanes whatever the processor, so the tests can
// compare that path too; on other compilers both are the plain loop.
void fastSlerpTasksSse2(const SlerpTask* tasks, size_t count);

// One interpolation of a batch whose pair's arc is known:
// *out = fastSlerpOnArc(*a, *b, *arc, t).
struct ArcSlerpTask {
    const Quaternion* a;
    const Quaternion* b;
    const SlerpArc* arc;
    float t;
    Quaternion* out;
};

// fastSlerpTasks for tasks with known arcs: eight side by side, the bits of
// fastSlerpOnArc one by one. No task's out may be another task's a or b.
void fastSlerpArcTasks(const ArcSlerpTask* tasks, size_t count);
void fastSlerpArcTasksSse2(const ArcSlerpTask* tasks, size_t count);
