// Vec3: three single-precision floats, the position and direction type of the
// whole system. Deliberately narrow: no length, dot or cross product; the
// system never needs them.
#pragma once

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    void set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; }

    // this = (1 - t)·a + t·b, with t clamped to [0, 1] first.
    void lerp(const Vec3& a, const Vec3& b, float t);

    // this = a - b.
    void difference(const Vec3& a, const Vec3& b) {
        x = a.x - b.x;
        y = a.y - b.y;
        z = a.z - b.z;
    }
};

inline Vec3 scaled(float s, const Vec3& v) { return Vec3(s * v.x, s * v.y, s * v.z); }

static_assert(sizeof(Vec3) == 12, "Vec3 is handed to glVertex3fv and read as three packed floats");
