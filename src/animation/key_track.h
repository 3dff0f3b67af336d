// KeyTrack: one animated value over time, for float, Vec3 and Quaternion
// values. Times are milliseconds and never decrease along the track (addKey
// keeps them so); values[i] belongs to times[i].
//
// Sampling is two steps: seek(t) moves the cursor and remembers t, value()
// interpolates at that time. The cursor persists between seeks and walks
// either way from where it was, so a steadily advancing time costs one step
// per key passed, and several callers sampling one track at different times
// are each served correctly (each seeks before reading). Past the last key a
// track holds its last value; before the first, its first. Neither step
// allocates.
#pragma once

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

template <typename T>
struct KeyTrack {
    std::vector<float> times;
    std::vector<T> values;
    // The key the last search landed on: the last key not later than
    // lastTime, or 0 when lastTime is before the first key. Of several keys
    // at exactly lastTime, a search coming from earlier times stops on the
    // first.
    uint32_t cursor = 0;
    float lastTime = 0.0f;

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
    // without keys.
    void seek(float t) {
        const uint32_t n = keyCount();
        if (n == 0) return;
        lastTime = t;
        const float* keyTimes = times.data();
        uint32_t c = cursor;
        while (c < n && keyTimes[c] < t) ++c;
        if (c >= n) c = n - 1;
        while (c > 0 && keyTimes[c] > t) --c;
        cursor = c;
    }

    // What value() blends at lastTime: no key (a null, no keys), one key (b
    // null: before the first key, at or after the last, or on a zero-length
    // interval), or two neighbouring keys with the factor u in [0, 1] that
    // weights the second.
    struct Blend {
        const T* a = nullptr;
        const T* b = nullptr;
        float u = 0.0f;
    };

    // Two keys at the same time form an interval of zero length; there the
    // later key stands alone. It is the key a search arriving from later
    // times lands on, so the pair reads the same from either direction.
    Blend blendAtLastTime() const {
        Blend blend;
        const uint32_t n = keyCount();
        if (n == 0) return blend;
        const uint32_t c = cursor;
        const float t = lastTime;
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

    // The value at lastTime: T() (0, the zero vector, the identity) without
    // keys, otherwise the interpolation of the cursor's key and the next.
    T value() const {
        const Blend blend = blendAtLastTime();
        if (!blend.a) return T();
        if (!blend.b) return *blend.a;
        return interpolateKeys(*blend.a, *blend.b, blend.u);
    }
};
