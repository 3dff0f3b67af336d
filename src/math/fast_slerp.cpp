#include "math/fast_slerp.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/vector_isa.h"

// With x = |c| in [0, 1) and θ = acos x in (0, π/2]:
//   θ = sqrt(1 − x) · P(x)            P(x) ≈ acos(x) / sqrt(1 − x), P(1) = √2
//   sin θ = sqrt(1 − x) · sqrt(1 + x)  so  θ / sin θ = P(x) / sqrt(1 + x)
//   sin(τθ) / sin θ = τ · S(τ²θ²) · θ / sin θ,   S(u) ≈ sin(√u) / √u
// for τ = 1 − t and τ = t, both in [0, 1], so S is needed on [0, (π/2)²] only.
// Both factors are smooth on their intervals; the coefficients are Chebyshev
// fits (mpmath chebyfit at 40 digits, converted to powers): P to 6.0e-10
// absolute on [0, 1], S to 1.7e-11 absolute on [0, (π/2)²]. Sums are formed
// pairwise (Estrin's scheme) to keep the dependency chains short.
//
// One formula serves single interpolations (on double) and batches (on a
// vector of eight doubles, lane by lane the same operations in the same
// order), so both give the same bits.
#if defined(__GNUC__)
#define DRAVIK_INLINE inline __attribute__((always_inline))
#else
#define DRAVIK_INLINE inline
#endif

namespace {

constexpr double kP[10] = {
    1.5707963261817987,     -0.21460171347256272,  0.089044473587851901,  -0.050737564371067503,
    0.033298570606268891,   -0.022798071456365878, 0.014498017722065078,  -0.0073694474546391356,
    0.0024783733739198095,  -0.00039540268017596292,
};

constexpr double kS[6] = {
    0.99999999998291911,    -0.16666666616815567,    0.0083333309742075828,
    -0.00019840861179319552, 0.0000027525269812298849, -0.000000023889217773452806,
};

// Vectors are passed by reference throughout: a vector wider than the
// target's registers is never an argument or a result of a call.
template <typename V>
DRAVIK_INLINE void evaluateP(const V& x, const V* k, V& p) {
    const V x2 = x * x, x4 = x2 * x2, x8 = x4 * x4;
    const V p01 = k[0] + k[1] * x, p23 = k[2] + k[3] * x, p45 = k[4] + k[5] * x;
    const V p67 = k[6] + k[7] * x, p89 = k[8] + k[9] * x;
    p = (p01 + p23 * x2) + (p45 + p67 * x2) * x4 + p89 * x8;
}

template <typename V>
DRAVIK_INLINE void evaluateS(const V& u, const V* k, V& s) {
    const V u2 = u * u, u4 = u2 * u2;
    s = (k[0] + k[1] * u) + (k[2] + k[3] * u) * u2 + (k[4] + k[5] * u) * u4;
}

// What the sine weights need of the pair alone, for x = |c|: θ² and
// θ / sin θ, with the coefficients of P in kp.
template <typename V>
DRAVIK_INLINE void pairArc(const V& x, const V& sqrtOnePlusX, const V* kp, V& thetaSquared, V& thetaOverSin) {
    V p;
    evaluateP(x, kp, p);
    thetaSquared = (1.0 - x) * p * p;
    thetaOverSin = p / sqrtOnePlusX;
}

// The sine weights for t along a pair's arc, before the sign of c is
// applied, with the coefficients of S in ks.
template <typename V>
DRAVIK_INLINE void weightsOnArc(const V& thetaSquared, const V& thetaOverSin, const V& t1, const V* ks, V& w0, V& w1) {
    const V t0 = 1.0 - t1;
    V s0, s1;
    evaluateS(t0 * t0 * thetaSquared, ks, s0);
    evaluateS(t1 * t1 * thetaSquared, ks, s1);
    w0 = t0 * s0 * thetaOverSin;
    w1 = t1 * s1 * thetaOverSin;
}

// The sine weights for x = |c| and t, before the sign of c is applied.
template <typename V>
DRAVIK_INLINE void arcWeights(const V& x, const V& sqrtOnePlusX, const V& t1, const V* kp, const V* ks, V& w0, V& w1) {
    V thetaSquared, thetaOverSin;
    pairArc(x, sqrtOnePlusX, kp, thetaSquared, thetaOverSin);
    weightsOnArc(thetaSquared, thetaOverSin, t1, ks, w0, w1);
}

DRAVIK_INLINE float dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

inline bool inUnitInterval(float t) { return t >= 0.0f && t <= 1.0f; }

// The weights when the branches of slerpWeights apply: false otherwise.
DRAVIK_INLINE bool linearWeights(float c, float t, double& s0, double& s1) {
    if (1.0f - c <= 0.000001f) {
        s0 = 1.0f - t;
        s1 = t;
        return true;
    }
    if (1.0f + c <= 0.000001f) {
        s0 = -(1.0f - t);
        s1 = t;
        return true;
    }
    return false;
}

inline Quaternion combine(const Quaternion& a, const Quaternion& b, double s0, double s1) {
    return Quaternion(static_cast<float>(s0 * a.w + s1 * b.w), static_cast<float>(s0 * a.x + s1 * b.x),
                      static_cast<float>(s0 * a.y + s1 * b.y), static_cast<float>(s0 * a.z + s1 * b.z));
}

}  // namespace

void fastSlerpWeights(const Quaternion& a, const Quaternion& b, float t, double& s0, double& s1) {
    if (!inUnitInterval(t)) {
        float f0, f1;
        slerpWeights(a, b, t, f0, f1);
        s0 = f0;
        s1 = f1;
        return;
    }
    const float c = dot(a, b);
    if (linearWeights(c, t, s0, s1)) return;
    const double x = std::fabs(static_cast<double>(c));
    double w0;
    arcWeights(x, std::sqrt(1.0 + x), static_cast<double>(t), kP, kS, w0, s1);
    s0 = c < 0.0f ? -w0 : w0;
}

Quaternion fastSlerp(const Quaternion& a, const Quaternion& b, float t) {
    double s0, s1;
    fastSlerpWeights(a, b, t, s0, s1);
    return combine(a, b, s0, s1);
}

SlerpArc fastSlerpArc(const Quaternion& a, const Quaternion& b) {
    SlerpArc arc;
    arc.dot = dot(a, b);
    const double x = std::fabs(static_cast<double>(arc.dot));
    pairArc(x, std::sqrt(1.0 + x), kP, arc.thetaSquared, arc.thetaOverSin);
    return arc;
}

namespace {

// fastSlerpWeights with the pair's part already worked out.
DRAVIK_INLINE void weightsForArc(const Quaternion& a, const Quaternion& b, const SlerpArc& arc, float t, double& s0,
                                 double& s1) {
    if (!inUnitInterval(t)) {
        float f0, f1;
        slerpWeights(a, b, t, f0, f1);
        s0 = f0;
        s1 = f1;
        return;
    }
    const float c = arc.dot;
    if (linearWeights(c, t, s0, s1)) return;
    double w0;
    weightsOnArc(arc.thetaSquared, arc.thetaOverSin, static_cast<double>(t), kS, w0, s1);
    s0 = c < 0.0f ? -w0 : w0;
}

}  // namespace

Quaternion fastSlerpOnArc(const Quaternion& a, const Quaternion& b, const SlerpArc& arc, float t) {
    double s0, s1;
    weightsForArc(a, b, arc, t, s0, s1);
    return combine(a, b, s0, s1);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)

#include <emmintrin.h>
#include <immintrin.h>

namespace {

// Eight interpolations run side by side: enough independent work to keep
// the floating-point units busy through the long dependency chain of one.
typedef double Lanes __attribute__((vector_size(8 * sizeof(double))));
typedef double Quad __attribute__((vector_size(4 * sizeof(double))));

static_assert(sizeof(Quaternion) == 4 * sizeof(float), "a quaternion is four packed floats, w first");

#define DRAVIK_LANES(v) {v, v, v, v, v, v, v, v}
const Lanes kPLanes[10] = {DRAVIK_LANES(kP[0]), DRAVIK_LANES(kP[1]), DRAVIK_LANES(kP[2]), DRAVIK_LANES(kP[3]),
                           DRAVIK_LANES(kP[4]), DRAVIK_LANES(kP[5]), DRAVIK_LANES(kP[6]), DRAVIK_LANES(kP[7]),
                           DRAVIK_LANES(kP[8]), DRAVIK_LANES(kP[9])};
const Lanes kSLanes[6] = {DRAVIK_LANES(kS[0]), DRAVIK_LANES(kS[1]), DRAVIK_LANES(kS[2]),
                          DRAVIK_LANES(kS[3]), DRAVIK_LANES(kS[4]), DRAVIK_LANES(kS[5])};
#undef DRAVIK_LANES

typedef float Floats __attribute__((vector_size(4 * sizeof(float))));

// combine, on all four components at once.
DRAVIK_INLINE void combineLanes(const Quaternion& a, const Quaternion& b, double s0, double s1, Quaternion& out) {
    Floats fa, fb;
    std::memcpy(&fa, &a, sizeof fa);
    std::memcpy(&fb, &b, sizeof fb);
    const Quad r = s0 * __builtin_convertvector(fa, Quad) + s1 * __builtin_convertvector(fb, Quad);
    const Floats fr = __builtin_convertvector(r, Floats);
    out = Quaternion(fr[0], fr[1], fr[2], fr[3]);
}

// Applies the sign of c and the branches of slerpWeights to sine weights
// from the lanes, and writes the task's result.
DRAVIK_INLINE void finishTask(const SlerpTask& task, float c, double w0, double w1) {
    double s0 = c < 0.0f ? -w0 : w0;
    double s1 = w1;
    linearWeights(c, task.t, s0, s1);
    combineLanes(*task.a, *task.b, s0, s1, *task.out);
}

const int kGroup = 8;
const int kGroupBytes = kGroup * sizeof(float);

// sqrt(1 + x) in every lane, two lanes per instruction; correctly rounded,
// so the same bits as std::sqrt one by one.
DRAVIK_INLINE void rootsOfOnePlus(const double* x, Lanes& roots) {
    const __m128d one = _mm_set1_pd(1.0);
    double r[kGroup];
    for (int k = 0; k < kGroup; k += 2) _mm_storeu_pd(r + k, _mm_sqrt_pd(_mm_add_pd(one, _mm_loadu_pd(x + k))));
    roots = Lanes{r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]};
}

// One group of interpolations, each lane of the vectors one of them. The
// body is inlined into one function per instruction set; the operations and
// their order are the same in each, and none of them fuses a multiply and
// an add, so every version gives the same bits.
DRAVIK_INLINE void runGroupBody(const SlerpTask* group) {
    bool inRange = true;
    for (int k = 0; k < kGroup; ++k) inRange = inRange && inUnitInterval(group[k].t);
    if (!inRange) {
        for (int k = 0; k < kGroup; ++k) *group[k].out = fastSlerp(*group[k].a, *group[k].b, group[k].t);
        return;
    }
    float c[kGroup];
    double x[kGroup];
#pragma GCC unroll 8
    for (int k = 0; k < kGroup; ++k) {
        c[k] = dot(*group[k].a, *group[k].b);
        x[k] = std::fabs(static_cast<double>(c[k]));
    }
    // The lanes are built from values in registers, not written one by one
    // through memory, which would stall the vector loads after them.
    const Lanes xs = {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]};
    Lanes roots;
    rootsOfOnePlus(x, roots);
    const Lanes ts = {group[0].t, group[1].t, group[2].t, group[3].t,
                      group[4].t, group[5].t, group[6].t, group[7].t};
    Lanes w0, w1;
    arcWeights(xs, roots, ts, kPLanes, kSLanes, w0, w1);
#pragma GCC unroll 8
    for (int k = 0; k < kGroup; ++k) finishTask(group[k], c[k], w0[k], w1[k]);
}

typedef float FloatLanes __attribute__((vector_size(kGroupBytes)));
typedef int64_t LaneMask __attribute__((vector_size(8 * sizeof(int64_t))));

// runGroupBody for tasks whose arcs are known: the lanes work out only the
// weights along the arc, then apply the sign of c and the branches of
// slerpWeights to all eight at once (a choice of exact values per lane, as
// finishTask makes it one by one), so each task is left with its combine.
// Lanes of eight doubles read from eight places, in registers.
DRAVIK_INLINE void gatherLanes(const double* const* p, Lanes& out) {
    out = Lanes{*p[0], *p[1], *p[2], *p[3], *p[4], *p[5], *p[6], *p[7]};
}

// gatherLanes on AVX: loaded two by two into registers. Left to itself the
// compiler copies the doubles to the stack one by one and reads them back
// as vectors, and a vector load of several recent small stores waits for
// them to reach the cache.
__attribute__((target("avx2"))) DRAVIK_INLINE void gatherLanesAvx(const double* const* p, Lanes& out) {
    const __m128d q0 = _mm_loadh_pd(_mm_load_sd(p[0]), p[1]), q1 = _mm_loadh_pd(_mm_load_sd(p[2]), p[3]);
    const __m128d q2 = _mm_loadh_pd(_mm_load_sd(p[4]), p[5]), q3 = _mm_loadh_pd(_mm_load_sd(p[6]), p[7]);
    const Quad low = (Quad)_mm256_insertf128_pd(_mm256_castpd128_pd256(q0), q1, 1);
    const Quad high = (Quad)_mm256_insertf128_pd(_mm256_castpd128_pd256(q2), q3, 1);
    out = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

template <typename Combine, typename Gather>
DRAVIK_INLINE void runArcGroupBody(const ArcSlerpTask* group, Combine combineTask, Gather gather) {
    const FloatLanes t = {group[0].t, group[1].t, group[2].t, group[3].t,
                          group[4].t, group[5].t, group[6].t, group[7].t};
    bool inRange = true;
    for (int k = 0; k < kGroup; ++k) inRange = inRange && inUnitInterval(t[k]);
    if (!inRange) {
        for (int k = 0; k < kGroup; ++k)
            *group[k].out = fastSlerpOnArc(*group[k].a, *group[k].b, *group[k].arc, group[k].t);
        return;
    }
    const double* squares[kGroup];
    const double* ratios[kGroup];
    for (int k = 0; k < kGroup; ++k) {
        squares[k] = &group[k].arc->thetaSquared;
        ratios[k] = &group[k].arc->thetaOverSin;
    }
    Lanes thetaSquared, thetaOverSin;
    gather(squares, thetaSquared);
    gather(ratios, thetaOverSin);
    const FloatLanes c = {group[0].arc->dot, group[1].arc->dot, group[2].arc->dot, group[3].arc->dot,
                          group[4].arc->dot, group[5].arc->dot, group[6].arc->dot, group[7].arc->dot};
    const Lanes ts = __builtin_convertvector(t, Lanes);
    Lanes w0, w1;
    weightsOnArc(thetaSquared, thetaOverSin, ts, kSLanes, w0, w1);
    const LaneMask negative = __builtin_convertvector(c < 0.0f, LaneMask);
    const LaneMask equal = __builtin_convertvector(1.0f - c <= 0.000001f, LaneMask);
    const LaneMask opposite = __builtin_convertvector(1.0f + c <= 0.000001f, LaneMask);
    const Lanes oneMinusT = __builtin_convertvector(1.0f - t, Lanes);
    // Bitwise choices: each lane takes one of the values whole (a cast
    // between vectors of one size keeps the bits).
    const LaneMask signBit = LaneMask{} + INT64_MIN;
    const LaneMask linear = equal | opposite;
    const LaneMask arc0 = (LaneMask)w0 ^ (negative & signBit);
    const LaneMask linear0 = (LaneMask)oneMinusT ^ (opposite & signBit);
    const LaneMask bits0 = (linear & linear0) | (~linear & arc0);
    const LaneMask bits1 = (linear & (LaneMask)ts) | (~linear & (LaneMask)w1);
    const Lanes s0 = (Lanes)bits0;
    const Lanes s1 = (Lanes)bits1;
#pragma GCC unroll 8
    for (int k = 0; k < kGroup; ++k) combineTask(*group[k].a, *group[k].b, s0[k], s1[k], *group[k].out);
}

// combineLanes on four AVX lanes: the same products and sum, each rounded
// once to float, so the same bits; the compiler does not find these
// conversions by itself.
__attribute__((target("avx2"))) DRAVIK_INLINE void combineAvx(const Quaternion& a, const Quaternion& b, double s0,
                                                               double s1, Quaternion& out) {
    const __m256d da = _mm256_cvtps_pd(_mm_loadu_ps(&a.w));
    const __m256d db = _mm256_cvtps_pd(_mm_loadu_ps(&b.w));
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(s0), da), _mm256_mul_pd(_mm256_set1_pd(s1), db));
    _mm_storeu_ps(&out.w, _mm256_cvtpd_ps(r));
}

void runGroupSse2(const SlerpTask* group) { runGroupBody(group); }
void runArcGroupSse2(const ArcSlerpTask* group) { runArcGroupBody(group, combineLanes, gatherLanes); }

// Eight doubles fill two AVX registers instead of four SSE2 ones, which
// keeps the whole evaluation in registers.
__attribute__((target("avx2"))) void runGroupAvx2(const SlerpTask* group) { runGroupBody(group); }
__attribute__((target("avx2"))) void runArcGroupAvx2(const ArcSlerpTask* group) { runArcGroupBody(group, combineAvx, gatherLanesAvx); }

void runOne(const SlerpTask& task) { *task.out = fastSlerp(*task.a, *task.b, task.t); }
void runOne(const ArcSlerpTask& task) { *task.out = fastSlerpOnArc(*task.a, *task.b, *task.arc, task.t); }

template <typename Task>
void runTasks(const Task* tasks, size_t count, void (*runGroup)(const Task*)) {
    size_t i = 0;
    for (; i + kGroup <= count; i += kGroup) runGroup(tasks + i);
    const size_t left = count - i;
    if (left >= 3) {
        // A padded group costs less than three or more single
        // interpolations. The spare lanes repeat the last task into scratch.
        Quaternion scratch;
        Task group[kGroup];
        for (size_t k = 0; k < kGroup; ++k) {
            group[k] = tasks[k < left ? i + k : count - 1];
            if (k >= left) group[k].out = &scratch;
        }
        runGroup(group);
    } else {
        for (; i < count; ++i) runOne(tasks[i]);
    }
}

}  // namespace

void fastSlerpTasks(const SlerpTask* tasks, size_t count) {
    runTasks(tasks, count, avx2Allowed() ? runGroupAvx2 : runGroupSse2);
}

void fastSlerpTasksSse2(const SlerpTask* tasks, size_t count) { runTasks(tasks, count, runGroupSse2); }

void fastSlerpArcTasks(const ArcSlerpTask* tasks, size_t count) {
    runTasks(tasks, count, avx2Allowed() ? runArcGroupAvx2 : runArcGroupSse2);
}

void fastSlerpArcTasksSse2(const ArcSlerpTask* tasks, size_t count) { runTasks(tasks, count, runArcGroupSse2); }

#else

void fastSlerpTasks(const SlerpTask* tasks, size_t count) {
    for (size_t i = 0; i < count; ++i) *tasks[i].out = fastSlerp(*tasks[i].a, *tasks[i].b, tasks[i].t);
}

void fastSlerpTasksSse2(const SlerpTask* tasks, size_t count) { fastSlerpTasks(tasks, count); }

void fastSlerpArcTasks(const ArcSlerpTask* tasks, size_t count) {
    for (size_t i = 0; i < count; ++i)
        *tasks[i].out = fastSlerpOnArc(*tasks[i].a, *tasks[i].b, *tasks[i].arc, tasks[i].t);
}

void fastSlerpArcTasksSse2(const ArcSlerpTask* tasks, size_t count) { fastSlerpArcTasks(tasks, count); }

#endif
