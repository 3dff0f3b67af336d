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

}  // namespace bone_product
