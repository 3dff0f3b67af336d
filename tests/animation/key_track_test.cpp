/*
 * Checks keyframe tracks of floats, vectors and rotations: keys are appended in time order, a seek
 * moves a cursor to the key for a time, and value then reads the track at that cursor. The cursor
 * belongs to the caller and carries both a key index and a time, so value takes no time of its own
 * and gives the value for the last seek. Tests that reuse one cursor therefore also check seeking
 * from wherever the previous seek ended. The last test holds the searching seek to the result of
 * the plain walk over randomly spaced keys.
 */
#include "animation/key_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "math/fast_slerp.h"
#include "math/quaternion.h"
#include "math/vec3.h"

namespace {

// The result of addKey is ignored, so times must be finite and must not decrease, or a key is
// dropped and later indexes shift. There must be at least as many values as times, since values[i]
// is not checked.
KeyTrack<float> floatTrack(const std::vector<float>& times, const std::vector<float>& values) {
    KeyTrack<float> track;
    for (size_t i = 0; i < times.size(); ++i) track.addKey(times[i], values[i]);
    return track;
}

// The seek has to come first, because value reads the time from the cursor. The cursor is passed
// by reference, so its position carries over to the next call.
float sampleAt(const KeyTrack<float>& track, TrackCursor& cursor, float t) {
    track.seek(t, cursor);
    return track.value(cursor);
}

TEST(KeyTrackAddKey, DropsEarlierTimesAndKeepsEqualOnes) {
    KeyTrack<float> track;
    EXPECT_TRUE(track.addKey(0.0f, 1.0f));
    EXPECT_TRUE(track.addKey(100.0f, 2.0f));
    EXPECT_TRUE(track.addKey(100.0f, 3.0f));
    // 50 is earlier than the last key at 100, so it is refused. Both arrays must stay untouched by
    // that, since a time and its value share an index.
    EXPECT_FALSE(track.addKey(50.0f, 4.0f));
    EXPECT_EQ(track.times, (std::vector<float>{0.0f, 100.0f, 100.0f}));
    EXPECT_EQ(track.values, (std::vector<float>{1.0f, 2.0f, 3.0f}));
}

TEST(KeyTrackAddKey, TheFirstKeyMayHaveAnyFiniteTime) {
    KeyTrack<float> track;
    EXPECT_TRUE(track.addKey(-40.0f, 1.0f));
    EXPECT_TRUE(track.addKey(-40.0f, 2.0f));
    EXPECT_EQ(track.keyCount(), 2u);
}

TEST(KeyTrackAddKey, DropsTimesThatAreNotNumbers) {
    KeyTrack<float> track;
    // On an empty track there is no earlier key to compare with, so an order check alone would not
    // refuse this one.
    EXPECT_FALSE(track.addKey(std::numeric_limits<float>::quiet_NaN(), 1.0f));
    EXPECT_TRUE(track.addKey(10.0f, 2.0f));
    // Infinity is later than 10 and would pass an order check, but once stored it would make every
    // finite time after it too early.
    EXPECT_FALSE(track.addKey(std::numeric_limits<float>::infinity(), 3.0f));
    EXPECT_FALSE(track.addKey(std::numeric_limits<float>::quiet_NaN(), 4.0f));
    // Accepted only if the refused times left nothing behind for 20 to be compared with.
    EXPECT_TRUE(track.addKey(20.0f, 5.0f));
    EXPECT_EQ(track.times, (std::vector<float>{10.0f, 20.0f}));
    EXPECT_EQ(track.values, (std::vector<float>{2.0f, 5.0f}));
}

// Keys:   0 ---------------- 100
// Values: 0                   10
TEST(KeyTrackValue, FloatTrackInterpolatesAndHoldsItsEnds) {
    KeyTrack<float> track = floatTrack({0.0f, 100.0f}, {0.0f, 10.0f});
    TrackCursor cursor;
    // Between the keys the expected value is 10 * time / 100, so 25 gives 2.5; outside them the
    // nearest end value holds. The times jump about so that the shared cursor moves both ways and
    // past both ends.
    const struct {
        float time;
        float expected;
    } cases[] = {
        {25.0f, 2.5f},  {-5.0f, 0.0f},   {100.0f, 10.0f}, {250.0f, 10.0f},
        {0.0f, 0.0f},   {50.0f, 5.0f},   {99.99f, 9.999f}, {100.01f, 10.0f},
        {-0.01f, 0.0f}, {0.01f, 0.001f},
    };
    for (const auto& c : cases) EXPECT_NEAR(sampleAt(track, cursor, c.time), c.expected, 1e-5f) << "time " << c.time;
    // The table in the opposite order, so that the cursor walks back.
    for (int i = sizeof(cases) / sizeof(cases[0]) - 1; i >= 0; --i)
        EXPECT_NEAR(sampleAt(track, cursor, cases[i].time), cases[i].expected, 1e-5f) << "time " << cases[i].time;
}

TEST(KeyTrackValue, BeforeTheFirstKeyGivesTheFirstValueWithTheCursorAtZero) {
    KeyTrack<float> track = floatTrack({50.0f, 100.0f}, {1.0f, 3.0f});
    TrackCursor cursor;
    EXPECT_EQ(sampleAt(track, cursor, 20.0f), 1.0f);
    EXPECT_EQ(cursor.key, 0u);
    // The cursor keeps the time asked for, 20, and not the time of the first key, 50.
    EXPECT_EQ(cursor.time, 20.0f);
    // 75 is halfway from 50 to 100, so the value is 1 + 0.5 * (3 - 1) = 2, which a float holds
    // exactly.
    EXPECT_EQ(sampleAt(track, cursor, 75.0f), 2.0f);
}

TEST(KeyTrackValue, OneKeyGivesItsValueAtEveryTime) {
    KeyTrack<float> track = floatTrack({30.0f}, {7.0f});
    TrackCursor cursor;
    for (float t : {-100.0f, 0.0f, 30.0f, 31.0f, 1e6f}) EXPECT_EQ(sampleAt(track, cursor, t), 7.0f) << t;
}

TEST(KeyTrackValue, NoKeysGiveTheZeroValueOfTheirType) {
    KeyTrack<float> floats;
    TrackCursor floatsCursor;
    KeyTrack<Vec3> vectors;
    TrackCursor vectorsCursor;
    KeyTrack<Quaternion> rotations;
    TrackCursor rotationsCursor;
    floats.seek(50.0f, floatsCursor);
    vectors.seek(50.0f, vectorsCursor);
    rotations.seek(50.0f, rotationsCursor);
    EXPECT_EQ(floats.value(floatsCursor), 0.0f);
    const Vec3 v = vectors.value(vectorsCursor);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    const Quaternion q = rotations.value(rotationsCursor);
    // The zero value of a rotation is the identity, with w at 1; four zeros would not be a
    // rotation.
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    // Seeking an empty track changes nothing.
    EXPECT_EQ(floatsCursor.time, 0.0f);
    EXPECT_EQ(floatsCursor.key, 0u);
}

TEST(KeyTrackValue, Vec3TrackInterpolatesPerComponent) {
    KeyTrack<Vec3> track;
    TrackCursor cursor;
    track.addKey(0.0f, Vec3(1.0f, 2.0f, -4.0f));
    track.addKey(40.0f, Vec3(5.0f, 2.0f, 4.0f));
    // 10 is a quarter of the way to 40, so x is 1 + 0.25 * 4 = 2 and z is -4 + 0.25 * 8 = -2,
    // while y is equal in both keys and must not move.
    track.seek(10.0f, cursor);
    const Vec3 v = track.value(cursor);
    EXPECT_FLOAT_EQ(v.x, 2.0f);
    EXPECT_FLOAT_EQ(v.y, 2.0f);
    EXPECT_FLOAT_EQ(v.z, -2.0f);
}

TEST(KeyTrackValue, QuaternionTrackSlerpsBetweenItsKeys) {
    const float s = std::sqrt(0.5f);
    KeyTrack<Quaternion> track;
    TrackCursor cursor;
    track.addKey(0.0f, Quaternion());
    track.addKey(100.0f, Quaternion(s, 0.0f, 0.0f, s));  // a quarter turn about Z
    track.addKey(200.0f, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));  // a half turn
    const double pi = 3.14159265358979323846;
    for (float t : {0.0f, 20.0f, 50.0f, 99.0f, 100.0f, 150.0f, 200.0f, 260.0f}) {
        track.seek(t, cursor);
        const Quaternion q = track.value(cursor);
        // A quaternion stores the cosine and sine of half its angle. The track turns a quarter
        // turn per 100, so at 50 the angle is 45 degrees and half is 22.5. The min holds the last
        // key for 260.
        const double half = 0.5 * (pi / 2) * std::min(t, 200.0f) / 100.0;
        EXPECT_NEAR(q.w, std::cos(half), 1e-6) << t;
        EXPECT_NEAR(q.x, 0.0, 1e-7) << t;
        EXPECT_NEAR(q.y, 0.0, 1e-7) << t;
        EXPECT_NEAR(q.z, std::sin(half), 1e-6) << t;
    }
}

// Keys at 0, 20, 40, 60, 80, 100.
TEST(KeyTrackSeek, CursorWalksForwardAndBackFromWhereItWas) {
    KeyTrack<float> track = floatTrack({0.0f, 20.0f, 40.0f, 60.0f, 80.0f, 100.0f}, {0, 1, 2, 3, 4, 5});
    TrackCursor cursor;
    track.seek(90.0f, cursor);
    EXPECT_EQ(cursor.key, 4u);
    track.seek(10.0f, cursor);
    EXPECT_EQ(cursor.key, 0u);

    // The expected index is that of the last key at or before the time, or 0 ahead of the first
    // key. At 100 and beyond it is 5, the last key itself and not the start of the last interval.
    // Each step starts where the one before it stopped, so the order of the rows matters.
    const struct {
        float time;
        uint32_t cursor;
    } walk[] = {
        {39.999f, 1}, {40.0f, 2},  {40.001f, 2}, {100.0f, 5}, {500.0f, 5}, {99.999f, 4},
        {-20.0f, 0},  {0.0f, 0},   {20.0f, 1},   {19.999f, 0}, {80.0f, 4}, {60.0f, 3},
    };
    for (const auto& step : walk) {
        track.seek(step.time, cursor);
        EXPECT_EQ(cursor.key, step.cursor) << "time " << step.time;
    }
}

TEST(KeyTrackSeek, ACursorBeyondTheKeysIsBroughtBack) {
    KeyTrack<float> track = floatTrack({0.0f, 10.0f}, {0.0f, 1.0f});
    TrackCursor cursor;
    // Only keys 0 and 1 exist. A cursor can hold such an index after use with a longer track.
    cursor.key = 7;
    // Read without a seek, an index past the end gives the last value.
    EXPECT_EQ(track.value(cursor), 1.0f);
    track.seek(5.0f, cursor);
    EXPECT_EQ(cursor.key, 0u);
    EXPECT_EQ(track.value(cursor), 0.5f);
}

// Keys:   0 ----- 50 50 ----- 100
// Values: 0        1  2         3
TEST(KeyTrackValue, KeysAtTheSameTimeGiveTheLaterValueFromEitherSide) {
    KeyTrack<float> track = floatTrack({0.0f, 50.0f, 50.0f, 100.0f}, {0.0f, 1.0f, 2.0f, 3.0f});
    TrackCursor cursor;
    track.seek(20.0f, cursor);
    // Key 1 itself holds 1, yet 2 is expected: at the shared time the later key of the pair
    // decides the value, wherever the cursor stands.
    EXPECT_EQ(sampleAt(track, cursor, 50.0f), 2.0f);  // arriving from earlier: the cursor is on the first of the pair
    EXPECT_EQ(cursor.key, 1u);
    // 90 lies between the second key at 50 and the key at 100, so the cursor is already on key 2
    // and the seek to 50 leaves it there.
    track.seek(90.0f, cursor);
    EXPECT_EQ(sampleAt(track, cursor, 50.0f), 2.0f);  // from later: on the second
    EXPECT_EQ(cursor.key, 2u);
    // Each side blends only with its own key of the pair: 49 / 50 = 0.98 on the way to 1, and 2 +
    // 1 / 50 = 2.02 on the way from 2.
    EXPECT_NEAR(sampleAt(track, cursor, 49.0f), 0.98f, 1e-6f);
    EXPECT_NEAR(sampleAt(track, cursor, 51.0f), 2.02f, 1e-6f);
}

// Keys: 0 --- 10 10 --- 20, the pair at 10 holding different values.
TEST(KeyTrackValue, ZeroLengthIntervalsNeverGiveNaN) {
    const float s = std::sqrt(0.5f);
    const Quaternion turned(s, s, 0.0f, 0.0f);
    KeyTrack<float> floats = floatTrack({0.0f, 10.0f, 10.0f, 20.0f}, {0.0f, 4.0f, 6.0f, 8.0f});
    TrackCursor floatsCursor;
    KeyTrack<Vec3> vectors;
    TrackCursor vectorsCursor;
    KeyTrack<Quaternion> rotations;
    TrackCursor rotationsCursor;
    const float times[] = {0.0f, 10.0f, 10.0f, 20.0f};
    // The pair at 10 is keys 1 and 2, so the vectors there have x at 1 and 2, and the rotations
    // are the identity and the quarter turn.
    for (int i = 0; i < 4; ++i) {
        vectors.addKey(times[i], Vec3(float(i), 0.0f, 0.0f));
        rotations.addKey(times[i], i < 2 ? Quaternion() : turned);
    }
    // Arriving at 10 from earlier lands on the first key of the pair, from
    // later on the second.
    for (float from : {5.0f, 15.0f}) {
        // This first seek only sets the side from which 10 is reached.
        floats.seek(from, floatsCursor);
        vectors.seek(from, vectorsCursor);
        rotations.seek(from, rotationsCursor);
        floats.seek(10.0f, floatsCursor);
        vectors.seek(10.0f, vectorsCursor);
        rotations.seek(10.0f, rotationsCursor);
        const float f = floats.value(floatsCursor);
        const Vec3 v = vectors.value(vectorsCursor);
        const Quaternion q = rotations.value(rotationsCursor);
        // Dividing the elapsed time by the interval's length would be 0 / 0 here. NaN equals
        // nothing, so these comparisons also fail on it; components without an exact comparison
        // need isnan.
        EXPECT_TRUE(f == 4.0f || f == 6.0f) << "from " << from << ": " << f;
        EXPECT_TRUE(v.x == 1.0f || v.x == 2.0f) << "from " << from << ": " << v.x;
        EXPECT_FALSE(std::isnan(v.y) || std::isnan(v.z)) << "from " << from;
        EXPECT_TRUE(q.w == 1.0f || q.w == s) << "from " << from << ": " << q.w;
        EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z)) << "from " << from;
    }
}

}  // namespace

namespace {

// The searching seek lands on the key the walk of one key at a time lands
// on, from every start (including a cursor past the keys, from a longer
// track), for times on keys, between them, off both ends, infinite and NaN,
// on tracks long enough to search and full of keys at equal times.
TEST(KeyTrackSeek, SearchingLandsWhereWalkingDoes) {
    // The fixed seed gives the same key times on each run, so a failure can be repeated.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> gap(0, 3);
    const float inf = std::numeric_limits<float>::infinity();
    for (int trackSize : {1, 2, 5, 9, 40}) {
        KeyTrack<float> track;
        float time = -20.0f;
        for (int k = 0; k < trackSize; ++k) {
            time += 10.0f * float(gap(random));  // a gap of 0 repeats the time
            track.addKey(time, float(k));
        }
        std::vector<float> probes = {-inf, inf, std::numeric_limits<float>::quiet_NaN(), -1e9f, 1e9f};
        for (float t : track.times) {
            probes.push_back(t);
            // The nearest floats on either side of a key tell "at or before" from "before" when
            // the index is chosen.
            probes.push_back(std::nextafter(t, -inf));
            probes.push_back(std::nextafter(t, inf));
            // Gaps are multiples of 10, so 5 past a key is inside an interval or beyond the last
            // key, never on a key.
            probes.push_back(t + 5.0f);
        }
        // The last three starts, from trackSize to trackSize + 2, are past the keys.
        for (uint32_t start = 0; start < uint32_t(trackSize) + 3; ++start)
            for (float t : probes) {
                TrackCursor walked{start, 7.0f}, searched{start, 7.0f};
                track.seekByWalking(t, walked);
                track.seek(t, searched);
                ASSERT_EQ(searched.key, walked.key) << "keys " << trackSize << " from " << start << " to " << t;
                // A NaN time is stored as it is and never equals itself, so it needs its own
                // check.
                ASSERT_TRUE(searched.time == walked.time || (std::isnan(t) && std::isnan(searched.time)));
            }
    }
}

}  // namespace
