// Bone-matrix products for the pose and walk kernels (bone_pose.cpp,
// bone_walk.cpp), out = a · b, out aliasing neither operand. All three give
// the bits Matrix4::setProduct gives: each element is
// ((a0·b0 + a1·b1) + a2·b2) + a3·b3 with the row of a and the column of b.
#pragma once

#include "math/matrix4.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bone_product {

struct MultiplyReference {
    static void apply(Matrix4& out, const Matrix4& a, const Matrix4& b) { out.setProduct(a, b); }
};

#if defined(__x86_64__)
// One row of out per pass, four columns at a time.
struct MultiplySse2 {
    static inline void apply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
        const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4);
        const __m128 b2 = _mm_loadu_ps(b.m + 8), b3 = _mm_loadu_ps(b.m + 12);
        for (int r = 0; r < 4; ++r) {
            const float* ar = a.m + 4 * r;
            __m128 row = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
            row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
            row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
            row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[3]), b3));
            _mm_storeu_ps(out.m + 4 * r, row);
        }
    }
};

// Two rows of out per pass. Built without FMA, so products round before
// they are added.
struct MultiplyAvx2 {
    __attribute__((target("avx2"))) static inline void apply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
        const __m256 b0 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m));
        const __m256 b1 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 4));
        const __m256 b2 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 8));
        const __m256 b3 = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 12));
        for (int half = 0; half < 2; ++half) {
            const __m256 rows = _mm256_loadu_ps(a.m + 8 * half);
            __m256 row = _mm256_mul_ps(_mm256_permute_ps(rows, 0x00), b0);
            row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0x55), b1));
            row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xAA), b2));
            row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xFF), b3));
            _mm256_storeu_ps(out.m + 8 * half, row);
        }
    }
};
#endif

#if defined(__x86_64__)
// Rows 0 to 2 of a matrix in registers, one row each; the kernels that keep
// a product in registers keep these.
struct Rows3 {
    __m128 r0, r1, r2;
};

// One row of a · b, with a's row in a register and b's rows in b0 .. b3:
// ((a0·b0 + a1·b1) + a2·b2) + a3·b3, MultiplySse2's row.
inline __m128 rowProductSse2(__m128 aRow, __m128 b0, __m128 b1, __m128 b2, __m128 b3) {
    __m128 row = _mm_mul_ps(_mm_shuffle_ps(aRow, aRow, 0x00), b0);
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(aRow, aRow, 0x55), b1));
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(aRow, aRow, 0xAA), b2));
    return _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(aRow, aRow, 0xFF), b3));
}

inline __m128 lastRowSse2() { return _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f); }
#endif

}  // namespace bone_product
