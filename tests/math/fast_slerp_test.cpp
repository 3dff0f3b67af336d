#include "math/fast_slerp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "math/quaternion.h"

namespace {

const double kPi = 3.14159265358979323846;

Quaternion normalised(const Quaternion& q) {
    const float n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return Quaternion(q.w / n, q.x / n, q.y / n, q.z / n);
}

Quaternion negated(const Quaternion& q) { return Quaternion(-q.w, -q.x, -q.y, -q.z); }

float dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

void components(const Quaternion& q, double out[4]) {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

// Random pairs of unit quaternions: a third independent (mostly far apart),
// the rest b near a at distances from 1 down to 1e-4 (the usual case between
// neighbouring keys); every other pair has b negated, so the shorter arc
// needs the sign flip.
class PairSource {
public:
    explicit PairSource(unsigned seed) : random(seed) {}

    void next(Quaternion& a, Quaternion& b, float& t) {
        a = normalised(Quaternion(normal(random), normal(random), normal(random), normal(random)));
        if (count % 3 == 0) {
            b = normalised(Quaternion(normal(random), normal(random), normal(random), normal(random)));
        } else {
            const float scale = std::pow(10.0f, -4.0f * unit(random));
            b = normalised(Quaternion(a.w + scale * normal(random), a.x + scale * normal(random),
                                      a.y + scale * normal(random), a.z + scale * normal(random)));
        }
        if (count % 2 == 1) b = negated(b);
        t = unit(random);
        ++count;
    }

private:
    std::mt19937 random;
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> unit{0.0f, 1.0f};
    long count = 0;
};

// The slerp formula in double precision from the same float dot product.
void exactSlerp(const Quaternion& a, const Quaternion& b, float t, double out[4]) {
    const double c = dot(a, b);
    const double theta = std::acos(std::fabs(c));
    double s0 = std::sin((1.0 - t) * theta) / std::sin(theta);
    const double s1 = std::sin(t * theta) / std::sin(theta);
    if (c < 0.0) s0 = -s0;
    out[0] = s0 * a.w + s1 * b.w;
    out[1] = s0 * a.x + s1 * b.x;
    out[2] = s0 * a.y + s1 * b.y;
    out[3] = s0 * a.z + s1 * b.z;
}

std::string scientific(double v) {
    std::ostringstream out;
    out << std::scientific << v;
    return out.str();
}

bool nearlyEqualOrOpposite(const Quaternion& a, const Quaternion& b) {
    const float c = dot(a, b);
    return 1.0f - c <= 0.000001f || 1.0f + c <= 0.000001f;
}

TEST(FastSlerp, StaysWithinTheReferenceOverRandomPairs) {
    PairSource pairs(20240611);
    double worstToReference = 0.0;
    double worstToExact = 0.0;
    int beyondReferenceBound = 0;
    for (int i = 0; i < 1000000; ++i) {
        Quaternion a, b;
        float t;
        pairs.next(a, b, t);
        if (nearlyEqualOrOpposite(a, b)) continue;
        Quaternion reference;
        reference.slerp(a, b, t);
        double fast[4], ref[4], exact[4];
        components(fastSlerp(a, b, t), fast);
        components(reference, ref);
        exactSlerp(a, b, t, exact);
        for (int k = 0; k < 4; ++k) {
            const double toReference = std::fabs(fast[k] - ref[k]);
            const double toExact = std::fabs(fast[k] - exact[k]);
            worstToReference = std::max(worstToReference, toReference);
            worstToExact = std::max(worstToExact, toExact);
            // The float reference rounds its acos, sines, products and
            // quotient and strays up to about 2.2e-7 from the formula; where
            // the two differ by more than 2e-7, the fast result must be the
            // one nearer the formula.
            if (toReference > 2e-7) {
                ++beyondReferenceBound;
                EXPECT_LT(toExact, std::fabs(ref[k] - exact[k])) << "pair " << i << " component " << k;
            }
        }
    }
    RecordProperty("worstToReference", scientific(worstToReference));
    RecordProperty("worstToExact", scientific(worstToExact));
    RecordProperty("beyondReferenceBound", beyondReferenceBound);
    // Half a float ulp of a component near 1, plus the weights' 3e-10.
    EXPECT_LE(worstToExact, 3.1e-8);
    EXPECT_LE(worstToReference, 2.4e-7);
    EXPECT_LE(beyondReferenceBound, 5);
}

TEST(FastSlerp, NearlyEqualAndNearlyOppositePairsUseTheLinearWeights) {
    const Quaternion a = normalised(Quaternion(0.3f, -0.5f, 0.7f, 0.4f));
    const Quaternion close = normalised(Quaternion(a.w + 1e-4f, a.x, a.y - 1e-4f, a.z));
    ASSERT_LE(1.0f - dot(a, close), 0.000001f);
    const struct {
        Quaternion b;
        float expectedS0Sign;
    } cases[] = {{a, 1.0f}, {close, 1.0f}, {negated(a), -1.0f}, {negated(close), -1.0f}};
    for (const auto& c : cases) {
        for (float t : {0.0f, 0.25f, 0.6f, 1.0f}) {
            double s0, s1;
            fastSlerpWeights(a, c.b, t, s0, s1);
            float r0, r1;
            slerpWeights(a, c.b, t, r0, r1);
            EXPECT_EQ(s0, c.expectedS0Sign * (1.0f - t));
            EXPECT_EQ(s1, t);
            EXPECT_EQ(s0, r0);
            EXPECT_EQ(s1, r1);
        }
    }
}

TEST(FastSlerp, NegatingTheTargetNegatesTheResult) {
    PairSource pairs(7);
    for (int i = 0; i < 1000; ++i) {
        Quaternion a, b;
        float t;
        pairs.next(a, b, t);
        const Quaternion q = fastSlerp(a, b, t);
        const Quaternion n = fastSlerp(a, negated(b), t);
        EXPECT_EQ(n.w, -q.w);
        EXPECT_EQ(n.x, -q.x);
        EXPECT_EQ(n.y, -q.y);
        EXPECT_EQ(n.z, -q.z);
    }
}

TEST(FastSlerp, EndsAtTheKeysOnTheShorterArc) {
    PairSource pairs(11);
    for (int i = 0; i < 1000; ++i) {
        Quaternion a, b;
        float t;
        pairs.next(a, b, t);
        if (nearlyEqualOrOpposite(a, b)) continue;
        // With a negative dot the shorter arc starts from -a.
        const float sign = dot(a, b) < 0.0f ? -1.0f : 1.0f;
        const Quaternion start = fastSlerp(a, b, 0.0f);
        const Quaternion end = fastSlerp(a, b, 1.0f);
        EXPECT_EQ(start.w, sign * a.w);
        EXPECT_EQ(start.x, sign * a.x);
        EXPECT_EQ(start.y, sign * a.y);
        EXPECT_EQ(start.z, sign * a.z);
        EXPECT_EQ(end.w, b.w);
        EXPECT_EQ(end.x, b.x);
        EXPECT_EQ(end.y, b.y);
        EXPECT_EQ(end.z, b.z);
    }
}

TEST(FastSlerp, HalfWayFromIdentityToAQuarterTurnIsAnEighthTurn) {
    const float s = std::sqrt(0.5f);
    const Quaternion q = fastSlerp(Quaternion(), Quaternion(s, 0.0f, 0.0f, s), 0.5f);
    EXPECT_NEAR(q.w, std::cos(kPi / 8), 6e-8);
    EXPECT_NEAR(q.x, 0.0f, 0.0f);
    EXPECT_NEAR(q.y, 0.0f, 0.0f);
    EXPECT_NEAR(q.z, std::sin(kPi / 8), 6e-8);
}

TEST(FastSlerp, FactorsOutsideZeroToOneUseTheReferenceWeights) {
    const Quaternion a = normalised(Quaternion(0.9f, 0.1f, -0.3f, 0.2f));
    const Quaternion b = normalised(Quaternion(0.5f, -0.4f, 0.6f, 0.1f));
    for (float t : {-0.5f, -1e-7f, 1.0000001f, 1.1f, 3.0f}) {
        double s0, s1;
        fastSlerpWeights(a, b, t, s0, s1);
        float r0, r1;
        slerpWeights(a, b, t, r0, r1);
        EXPECT_EQ(s0, r0) << t;
        EXPECT_EQ(s1, r1) << t;
    }
}

bool sameBits(const Quaternion& a, const Quaternion& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Batches of every size up to two groups and a remainder, with pairs from
// every branch mixed in: each result is fastSlerp's for its own task, and
// nothing is written past the batch. Both the path this processor takes and
// the SSE2 lanes are checked.
TEST(FastSlerpTasks, GiveFastSlerpResultsForEveryBatchSize) {
    PairSource pairs(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto* run : {fastSlerpTasks, fastSlerpTasksSse2})
    for (size_t count = 0; count <= 20; ++count) {
        std::vector<Quaternion> a(count), b(count);
        std::vector<Quaternion> out(count + 1, Quaternion(nan, nan, nan, nan));
        std::vector<SlerpTask> tasks(count);
        for (size_t i = 0; i < count; ++i) {
            float t;
            pairs.next(a[i], b[i], t);
            if (i % 5 == 1) b[i] = a[i];           // nearly equal
            if (i % 7 == 2) b[i] = negated(a[i]);  // nearly opposite
            if (i % 4 == 3) t = (i % 8 == 3) ? 0.0f : 1.0f;
            tasks[i] = SlerpTask{&a[i], &b[i], t, &out[i]};
        }
        run(tasks.data(), count);
        for (size_t i = 0; i < count; ++i)
            EXPECT_TRUE(sameBits(out[i], fastSlerp(a[i], b[i], tasks[i].t))) << "batch " << count << " task " << i;
        EXPECT_TRUE(std::isnan(out[count].w)) << "batch " << count;
    }
}

TEST(FastSlerpTasks, AFactorOutsideZeroToOneInAGroupUsesTheReferenceWeights) {
    const Quaternion a = normalised(Quaternion(0.9f, 0.1f, -0.3f, 0.2f));
    const Quaternion b = normalised(Quaternion(0.5f, -0.4f, 0.6f, 0.1f));
    const float times[10] = {0.2f, 1.5f, 0.7f, -0.25f, 0.0f, 1.0f, 0.5f, 0.9f, 0.1f, 0.3f};
    Quaternion out[10];
    SlerpTask tasks[10];
    for (int i = 0; i < 10; ++i) tasks[i] = SlerpTask{&a, &b, times[i], &out[i]};
    fastSlerpTasks(tasks, 10);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(sameBits(out[i], fastSlerp(a, b, times[i]))) << times[i];
    Quaternion reference;
    reference.slerp(a, b, 1.5f);
    EXPECT_NEAR(out[1].w, reference.w, 6e-8);
    EXPECT_NEAR(out[1].z, reference.z, 6e-8);
}

// With the pair's arc worked out beforehand, single interpolations and
// batches of every size (both the path this processor takes and the SSE2
// lanes) give fastSlerp's bits, pairs from every branch and factors outside
// 0 to 1 among them, and write nothing past the batch.
TEST(FastSlerpArcTasks, GiveFastSlerpResultsForEveryBatchSize) {
    PairSource pairs(4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (auto* run : {fastSlerpArcTasks, fastSlerpArcTasksSse2})
    for (size_t count = 0; count <= 20; ++count) {
        std::vector<Quaternion> a(count), b(count);
        std::vector<SlerpArc> arcs(count);
        std::vector<Quaternion> out(count + 1, Quaternion(nan, nan, nan, nan));
        std::vector<ArcSlerpTask> tasks(count);
        for (size_t i = 0; i < count; ++i) {
            float t;
            pairs.next(a[i], b[i], t);
            if (i % 5 == 1) b[i] = a[i];           // nearly equal
            if (i % 7 == 2) b[i] = negated(a[i]);  // nearly opposite
            if (i % 4 == 3) t = (i % 8 == 3) ? 0.0f : 1.0f;
            if (count == 13 && i == 6) t = 1.25f;  // outside 0 to 1
            arcs[i] = fastSlerpArc(a[i], b[i]);
            tasks[i] = ArcSlerpTask{&a[i], &b[i], &arcs[i], t, &out[i]};
        }
        run(tasks.data(), count);
        for (size_t i = 0; i < count; ++i) {
            const Quaternion want = fastSlerp(a[i], b[i], tasks[i].t);
            EXPECT_TRUE(sameBits(out[i], want)) << "batch " << count << " task " << i;
            EXPECT_TRUE(sameBits(fastSlerpOnArc(a[i], b[i], arcs[i], tasks[i].t), want)) << "task " << i;
        }
        EXPECT_TRUE(std::isnan(out[count].w)) << "batch " << count;
    }
}

}  // namespace
