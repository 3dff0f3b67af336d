// Rows 0 to 2 of Quaternion::toMatrix in registers, for the pose kernels
// (bone_pose.cpp, bone_pose_channels.cpp): one bone at a time, four at once
// across the lanes, or two at once with AVX2, each element worked out with
// toMatrix's operations, so the bits are toMatrix's. Its row 3 is
// (0, 0, 0, 1).
#pragma once

#include <cstddef>

#include "math/quaternion.h"
#include "skeleton/bone_product.h"

#if defined(__x86_64__)
namespace bone_pose_rows {

using bone_product::Rows3;

inline Rows3 rotationRows(const Quaternion& q) {
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return Rows3{_mm_setr_ps(1.0f - (yy + zz), xy - wz, xz + wy, 0.0f),
                 _mm_setr_ps(xy + wz, 1.0f - (xx + zz), yz - wx, 0.0f),
                 _mm_setr_ps(xz - wy, yz + wx, 1.0f - (xx + yy), 0.0f)};
}

// Four bones at once, one bone per lane: the four quaternions turned into
// w, x, y, z across the lanes, every element worked out, then turned back
// into each bone's rows. False, nothing written, when one of the four has
// an infinity, a NaN or a component too large to square: true means every
// element is finite.
inline bool rotationRowsFourSse2(const Quaternion* q, Rows3* rows) {
    static_assert(sizeof(Quaternion) == 16 && offsetof(Quaternion, w) == 0, "a quaternion is w, x, y, z");
    __m128 w = _mm_loadu_ps(&q[0].w), x = _mm_loadu_ps(&q[1].w);
    __m128 y = _mm_loadu_ps(&q[2].w), z = _mm_loadu_ps(&q[3].w);
    _MM_TRANSPOSE4_PS(w, x, y, z);
    const __m128 sign = _mm_set1_ps(-0.0f), limit = _mm_set1_ps(1.0e18f);
    const __m128 small = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, w), limit),
                                               _mm_cmplt_ps(_mm_andnot_ps(sign, x), limit)),
                                    _mm_and_ps(_mm_cmplt_ps(_mm_andnot_ps(sign, y), limit),
                                               _mm_cmplt_ps(_mm_andnot_ps(sign, z), limit)));
    if (_mm_movemask_ps(small) != 0xF) return false;
    const __m128 x2 = _mm_add_ps(x, x), y2 = _mm_add_ps(y, y), z2 = _mm_add_ps(z, z);
    const __m128 xx = _mm_mul_ps(x, x2), yy = _mm_mul_ps(y, y2), zz = _mm_mul_ps(z, z2);
    const __m128 xy = _mm_mul_ps(x, y2), xz = _mm_mul_ps(x, z2), yz = _mm_mul_ps(y, z2);
    const __m128 wx = _mm_mul_ps(w, x2), wy = _mm_mul_ps(w, y2), wz = _mm_mul_ps(w, z2);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128 r0 = _mm_sub_ps(one, _mm_add_ps(yy, zz)), r0b = _mm_sub_ps(xy, wz), r0c = _mm_add_ps(xz, wy), r0d = zero;
    __m128 r1 = _mm_add_ps(xy, wz), r1b = _mm_sub_ps(one, _mm_add_ps(xx, zz)), r1c = _mm_sub_ps(yz, wx), r1d = zero;
    __m128 r2 = _mm_sub_ps(xz, wy), r2b = _mm_add_ps(yz, wx), r2c = _mm_sub_ps(one, _mm_add_ps(xx, yy)), r2d = zero;
    // Lane k of each element into bone k's row.
    _MM_TRANSPOSE4_PS(r0, r0b, r0c, r0d);
    _MM_TRANSPOSE4_PS(r1, r1b, r1c, r1d);
    _MM_TRANSPOSE4_PS(r2, r2b, r2c, r2d);
    rows[0] = Rows3{r0, r1, r2};
    rows[1] = Rows3{r0b, r1b, r2b};
    rows[2] = Rows3{r0c, r1c, r2c};
    rows[3] = Rows3{r0d, r1d, r2d};
    return true;
}

// Two bones at once on AVX2, bone 0 in the low four lanes and bone 1 in the
// high four, with the quaternion's products side by side: every element is
// worked out with Quaternion::toMatrix's operations (x2 = x + x,
// xy = x · y2, ..., m[0] = 1 − (yy + zz), m[1] = xy − wz, ...), so the bits
// are the same. Lane 3 of each half of r2 is +0; lane 3 of r0 and r1 is left
// as it comes. False, nothing written, when either has an infinity, a NaN
// or a component too large to square.
__attribute__((target("avx2"))) inline bool rotationRowsPairAvx2(const Quaternion* q, __m256& r0, __m256& r1,
                                                                 __m256& r2) {
    const __m256 wxyz = _mm256_loadu_ps(&q[0].w);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), wxyz);
    if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0e18f), _CMP_LT_OQ)) != 0xFF) return false;
    const __m256 twice = _mm256_add_ps(wxyz, wxyz);  // (w2, x2, y2, z2)
    // (x, y, z)·(x2, y2, z2): xx, yy, zz
    const __m256 squares = _mm256_mul_ps(_mm256_permute_ps(wxyz, _MM_SHUFFLE(0, 3, 2, 1)),
                                         _mm256_permute_ps(twice, _MM_SHUFFLE(0, 3, 2, 1)));
    // (x, x, y)·(y2, z2, z2): xy, xz, yz
    const __m256 cross = _mm256_mul_ps(_mm256_permute_ps(wxyz, _MM_SHUFFLE(0, 2, 1, 1)),
                                       _mm256_permute_ps(twice, _MM_SHUFFLE(0, 3, 3, 2)));
    // (w, w, w)·(z2, y2, x2): wz, wy, wx
    const __m256 turns =
        _mm256_mul_ps(_mm256_permute_ps(wxyz, 0x00), _mm256_permute_ps(twice, _MM_SHUFFLE(0, 1, 2, 3)));
    // (xy + wz, xz + wy, yz + wx) and (xy − wz, xz − wy, yz − wx), lanes
    // reordered to (p0, p2, p1) and (m1, m0, m2) for the rows below.
    const __m256 plus = _mm256_permute_ps(_mm256_add_ps(cross, turns), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 minus = _mm256_permute_ps(_mm256_sub_ps(cross, turns), _MM_SHUFFLE(3, 2, 0, 1));
    // (1 − (yy + zz), 1 − (xx + zz), 1 − (xx + yy))
    const __m256 diagonal =
        _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_add_ps(_mm256_permute_ps(squares, _MM_SHUFFLE(3, 0, 0, 1)),
                                                          _mm256_permute_ps(squares, _MM_SHUFFLE(3, 1, 2, 2))));
    const __m256 zero = _mm256_setzero_ps();
    // row 0: d0, xy − wz, xz + wy; row 1: xy + wz, d1, yz − wx; row 2: xz − wy, yz + wx, d2.
    r0 = _mm256_blend_ps(diagonal, _mm256_blend_ps(minus, plus, 0x44), 0x66);
    r1 = _mm256_blend_ps(diagonal, _mm256_blend_ps(plus, minus, 0x44), 0x55);
    r2 = _mm256_blend_ps(_mm256_blend_ps(diagonal, zero, 0x88), _mm256_blend_ps(minus, plus, 0x22), 0x33);
    return true;
}

}  // namespace bone_pose_rows
#endif
