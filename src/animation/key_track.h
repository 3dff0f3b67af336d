// KeyTrack: one animated value over time, for float, Vec3 and Quaternion
// values. Times are milliseconds and never decrease along the track (addKey
// keeps them so); values[i] belongs to times[i]. A loaded track is read-only:
// where a caller stands in it is the caller's TrackCursor.
//
// Sampling is two steps: seek(t, cursor) moves the cursor and remembers t,
// value(cursor) interpolates at that time. A cursor walks either way from
// where it was, so a steadily advancing time costs one step per key passed,
// and any number of callers (two actors, two threads) sample one track at
// once, each with its own cursor. Past the last key a track holds its last
// value; before the first, its first. Neither step allocates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/fast_slerp.h"
#include "math/quaternion.h"
#include "math/vec3.h"

// The blend of two neighbouring keys: weight 1 − u for a, u for b, u in [0, 1].
inline float interpolateKeys(float a, float b, float u) { return (1.0f - u) * a + u * b; }

inline Vec3 interpolateKeys(const Vec3& a, const Vec3& b, float u) {
    Vec3 v;
    v.lerp(a, b, u);
    return v;
}

inline Quaternion interpolateKeys(const Quaternion& a, const Quaternion& b, float u) { return fastSlerp(a, b, u); }

// Where one caller stands in one track.
struct TrackCursor {
    // The key the last search landed on: the last key not later than time,
    // or 0 when time is before the first key. Of several keys at exactly
    // time, a search coming from earlier times stops on the first.
    uint32_t key = 0;
    // The time of the last search.
    float time = 0.0f;
};

template <typename T>
struct KeyTrack {
    // How many keys seek passes one by one before it searches.
    static const uint32_t kWalkSteps = 4;

    std::vector<float> times;
    std::vector<T> values;

    uint32_t keyCount() const { return static_cast<uint32_t>(times.size()); }

    // Appends a key. A key earlier than the last one is discarded, so that
    // times never decrease; a key at the same time as the last one is kept
    // after it. A time that is not a finite number cannot be ordered and is
    // discarded too. Returns whether the key was kept.
    bool addKey(float time, const T& value) {
        if (!std::isfinite(time)) return false;
        if (!times.empty() && time < times.back()) return false;
        times.push_back(time);
        values.push_back(value);
        return true;
    }

    // Moves the cursor for time t and remembers t. Does nothing on a track
    // without keys. A cursor from another track is brought back into this
    // one's keys.
    //
    // The cursor lands where a walk one key at a time would: forward past
    // every key earlier than t, then back over every key later than t. A
    // walk of more than a few keys (a jump in time) finishes with a binary
    // search, which finds the same key because the times are sorted.
    void seek(float t, TrackCursor& cursor) const {
        const uint32_t n = keyCount();
        if (n == 0) return;
        cursor.time = t;
        const float* keyTimes = times.data();
        uint32_t c = cursor.key;
        if (c < n && keyTimes[c] < t) {
            // The first key not earlier than t, or n.
            const uint32_t walkEnd = c + kWalkSteps < n ? c + kWalkSteps : n;
            ++c;
            while (c < walkEnd && keyTimes[c] < t) ++c;
            if (c == walkEnd && c < n && keyTimes[c] < t)
                c = static_cast<uint32_t>(std::lower_bound(keyTimes + c, keyTimes + n, t) - keyTimes);
        }
        if (c >= n) c = n - 1;
        if (c > 0 && keyTimes[c] > t) {
            // The last key not later than t, or 0.
            const uint32_t walkEnd = c > kWalkSteps ? c - kWalkSteps : 0;
            --c;
            while (c > walkEnd && keyTimes[c] > t) --c;
            if (c == walkEnd && c > 0 && keyTimes[c] > t) {
                c = static_cast<uint32_t>(std::upper_bound(keyTimes, keyTimes + c, t) - keyTimes);
                if (c > 0) --c;
            }
        }
        cursor.key = c;
    }

    // The seek of one key at a time, as it reads in full: the model seek
    // is checked against.
    void seekByWalking(float t, TrackCursor& cursor) const {
        const uint32_t n = keyCount();
        if (n == 0) return;
        cursor.time = t;
        const float* keyTimes = times.data();
        uint32_t c = cursor.key;
        while (c < n && keyTimes[c] < t) ++c;
        if (c >= n) c = n - 1;
        while (c > 0 && keyTimes[c] > t) --c;
        cursor.key = c;
    }

    // What value() blends at the cursor's time: no key (a null, no keys),
    // one key (b null: before the first key, at or after the last, or on a
    // zero-length interval), or two neighbouring keys with the factor u in
    // [0, 1] that weights the second.
    struct Blend {
        const T* a = nullptr;
        const T* b = nullptr;
        float u = 0.0f;
    };

    // Two keys at the same time form an interval of zero length; there the
    // later key stands alone. It is the key a search arriving from later
    // times lands on, so the pair reads the same from either direction.
    Blend blendAt(const TrackCursor& cursor) const {
        Blend blend;
        const uint32_t n = keyCount();
        if (n == 0) return blend;
        const uint32_t c = cursor.key;
        const float t = cursor.time;
        if (c == 0 && t <= times[0]) {
            blend.a = &values[0];
        } else if (c < n - 1) {
            const float span = times[c + 1] - times[c];
            if (span > 0.0f) {
                blend.a = &values[c];
                blend.b = &values[c + 1];
                blend.u = (t - times[c]) / span;
            } else {
                blend.a = &values[c + 1];
            }
        } else {
            blend.a = &values[n - 1];
        }
        return blend;
    }

    // The value at the cursor's time: T() (0, the zero vector, the
    // identity) without keys, otherwise the interpolation of the cursor's key
    // and the next.
    T value(const TrackCursor& cursor) const {
        const Blend blend = blendAt(cursor);
        if (!blend.a) return T();
        if (!blend.b) return *blend.a;
        return interpolateKeys(*blend.a, *blend.b, blend.u);
    }
};
