/*
 * Blends two vectors component by component, so this may be either operand.
 */
#include "math/vec3.h"

void Vec3::lerp(const Vec3& a, const Vec3& b, float t) {
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float s = 1.0f - t;
    x = s * a.x + t * b.x;
    y = s * a.y + t * b.y;
    z = s * a.z + t * b.z;
}
