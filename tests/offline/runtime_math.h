// The offline library's double-precision values as the viewer's float types
// and back, for checking one against the other.
#pragma once

#include "math/matrix4.h"
#include "math/quaternion.h"
#include "offline/matrix4d.h"
#include "offline/quaterniond.h"

inline Quaternion toRuntime(const Quatd& q) {
    return {static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3])};
}
inline Quatd fromRuntime(const Quaternion& q) { return {q.w, q.x, q.y, q.z}; }

inline Matrix4 toRuntime(const Matrix4d& m) {
    Matrix4 out;
    for (int i = 0; i < 16; ++i) out.m[i] = static_cast<float>(m[static_cast<size_t>(i)]);
    return out;
}
inline Matrix4d fromRuntime(const Matrix4& m) {
    Matrix4d out{};
    for (int i = 0; i < 16; ++i) out[static_cast<size_t>(i)] = m.m[i];
    return out;
}
