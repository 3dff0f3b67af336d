#include "skeleton/skin_blend.h"

#include "math/matrix4.h"
#include "skeleton/skeleton.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define DRAVIK_SKIN_X86 1
#else
#define DRAVIK_SKIN_X86 0
#endif

namespace {

bool anyBoneDirty(const SkinVertex& vertex, const BoneState* states) {
    for (uint32_t j = 0; j < vertex.influenceCount; ++j)
        if (states[vertex.bones[j]].dirty) return true;
    return false;
}

#if DRAVIK_SKIN_X86

// Adds up each item's consecutive product slots in influence order.
inline void sumSlots(const SkinPackSide& side, const SkinPackChunk& chunk, const float* products, Vec3* out) {
    const uint32_t* items = side.runItems.data();
    const uint32_t* counts = side.runCounts.data();
    const float* slot = products;
    for (uint32_t k = chunk.firstItem, last = chunk.firstItem + chunk.itemCount; k < last; ++k) {
        const uint32_t n = counts[k];
        const uint32_t i = items[k];
        __m128 sum = _mm_setzero_ps();
        if (n == 4) {  // the common case, unrolled
            sum = _mm_add_ps(sum, _mm_loadu_ps(slot));
            sum = _mm_add_ps(sum, _mm_loadu_ps(slot + 4));
            sum = _mm_add_ps(sum, _mm_loadu_ps(slot + 8));
            sum = _mm_add_ps(sum, _mm_loadu_ps(slot + 12));
            slot += 16;
        } else {
            for (uint32_t j = 0; j < n; ++j, slot += 4) sum = _mm_add_ps(sum, _mm_loadu_ps(slot));
        }
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[i].x), sum);
        _mm_store_ss(&out[i].z, _mm_movehl_ps(sum, sum));
    }
}

// One row of M · input for four lanes: ((m0·x + m1·y) + m2·z) [+ m3], as
// transformPoint and transformVector evaluate it.
template <bool kPoints>
inline __m128 rowSse2(__m128 m0, __m128 m1, __m128 m2, __m128 m3, __m128 x, __m128 y, __m128 z) {
    __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m1, y)), _mm_mul_ps(m2, z));
    if (kPoints) r = _mm_add_ps(r, m3);
    return r;
}

template <bool kPoints>
void blendSse2(const SkinPackSide& side, const BoneState* states, float* products, Vec3* out) {
    constexpr uint32_t kLanes = SkinPackSide::kLanes;
    for (const SkinPackChunk& chunk : side.chunks) {
        for (uint32_t r = chunk.firstRun, lastRun = chunk.firstRun + chunk.runCount; r < lastRun; ++r) {
            const SkinPackRun& run = side.runs[r];
            const float* m = states[run.bone].modelMatrix.m;
            const __m128 m0 = _mm_set1_ps(m[0]), m1 = _mm_set1_ps(m[1]), m2 = _mm_set1_ps(m[2]);
            const __m128 m3 = _mm_set1_ps(m[3]), m4 = _mm_set1_ps(m[4]), m5 = _mm_set1_ps(m[5]);
            const __m128 m6 = _mm_set1_ps(m[6]), m7 = _mm_set1_ps(m[7]), m8 = _mm_set1_ps(m[8]);
            const __m128 m9 = _mm_set1_ps(m[9]), m10 = _mm_set1_ps(m[10]), m11 = _mm_set1_ps(m[11]);
            const float* group = side.lanes.data() + size_t(run.firstGroup) * SkinPackSide::kGroupFloats;
            const uint16_t* slot = side.slots.data() + size_t(run.firstGroup) * kLanes;
            for (uint32_t g = 0; g < run.groupCount; ++g, group += SkinPackSide::kGroupFloats, slot += kLanes) {
                for (uint32_t half = 0; half < kLanes; half += 4) {
                    const __m128 x = _mm_loadu_ps(group + half);
                    const __m128 y = _mm_loadu_ps(group + kLanes + half);
                    const __m128 z = _mm_loadu_ps(group + 2 * kLanes + half);
                    const __m128 w = _mm_loadu_ps(group + 3 * kLanes + half);
                    const __m128 tx = _mm_mul_ps(w, rowSse2<kPoints>(m0, m1, m2, m3, x, y, z));
                    const __m128 ty = _mm_mul_ps(w, rowSse2<kPoints>(m4, m5, m6, m7, x, y, z));
                    const __m128 tz = _mm_mul_ps(w, rowSse2<kPoints>(m8, m9, m10, m11, x, y, z));
                    // Lanes to (x, y, z, z) records.
                    const __m128 xy01 = _mm_unpacklo_ps(tx, ty), xy23 = _mm_unpackhi_ps(tx, ty);
                    const __m128 zz01 = _mm_unpacklo_ps(tz, tz), zz23 = _mm_unpackhi_ps(tz, tz);
                    _mm_storeu_ps(products + 4 * size_t(slot[half + 0]), _mm_movelh_ps(xy01, zz01));
                    _mm_storeu_ps(products + 4 * size_t(slot[half + 1]), _mm_movehl_ps(zz01, xy01));
                    _mm_storeu_ps(products + 4 * size_t(slot[half + 2]), _mm_movelh_ps(xy23, zz23));
                    _mm_storeu_ps(products + 4 * size_t(slot[half + 3]), _mm_movehl_ps(zz23, xy23));
                }
            }
        }
        sumSlots(side, chunk, products, out);
    }
}

// Records (x, y, z, z) of items first .. first + 3 from four lanes of sums.
// Each 16-byte store spills into the next item's x, which the next store
// rewrites; the last item gets exactly 12 bytes.
inline void storeFourSse2(Vec3* out, __m128 sx, __m128 sy, __m128 sz, bool lastOfBlock) {
    const __m128 xy01 = _mm_unpacklo_ps(sx, sy), xy23 = _mm_unpackhi_ps(sx, sy);
    const __m128 zz01 = _mm_unpacklo_ps(sz, sz), zz23 = _mm_unpackhi_ps(sz, sz);
    _mm_storeu_ps(&out[0].x, _mm_movelh_ps(xy01, zz01));
    _mm_storeu_ps(&out[1].x, _mm_movehl_ps(zz01, xy01));
    _mm_storeu_ps(&out[2].x, _mm_movelh_ps(xy23, zz23));
    const __m128 last = _mm_movehl_ps(zz23, xy23);
    if (lastOfBlock) {
        _mm_storel_pi(reinterpret_cast<__m64*>(&out[3].x), last);
        _mm_store_ss(&out[3].z, _mm_movehl_ps(last, last));
    } else {
        _mm_storeu_ps(&out[3].x, last);
    }
}

template <bool kPoints>
void blendBlocksSse2(const SkinPackSide& side, const BoneState* states, Vec3* out) {
    constexpr uint32_t kLanes = SkinPackSide::kLanes;
    const uint32_t* bones = side.blockBones.data();
    for (const SkinPackBlock& block : side.blocks) {
        for (uint32_t half = 0; half < kLanes; half += 4) {
            __m128 sx = _mm_setzero_ps(), sy = _mm_setzero_ps(), sz = _mm_setzero_ps();
            const float* group = side.blockLanes.data() + size_t(block.firstGroup) * SkinPackSide::kGroupFloats + half;
            for (uint32_t j = 0; j < block.influenceCount; ++j, group += SkinPackSide::kGroupFloats) {
                const float* m = states[bones[block.firstBone + j]].modelMatrix.m;
                const __m128 x = _mm_loadu_ps(group);
                const __m128 y = _mm_loadu_ps(group + kLanes);
                const __m128 z = _mm_loadu_ps(group + 2 * kLanes);
                const __m128 w = _mm_loadu_ps(group + 3 * kLanes);
                sx = _mm_add_ps(sx, _mm_mul_ps(w, rowSse2<kPoints>(_mm_set1_ps(m[0]), _mm_set1_ps(m[1]),
                                                                  _mm_set1_ps(m[2]), _mm_set1_ps(m[3]), x, y, z)));
                sy = _mm_add_ps(sy, _mm_mul_ps(w, rowSse2<kPoints>(_mm_set1_ps(m[4]), _mm_set1_ps(m[5]),
                                                                  _mm_set1_ps(m[6]), _mm_set1_ps(m[7]), x, y, z)));
                sz = _mm_add_ps(sz, _mm_mul_ps(w, rowSse2<kPoints>(_mm_set1_ps(m[8]), _mm_set1_ps(m[9]),
                                                                  _mm_set1_ps(m[10]), _mm_set1_ps(m[11]), x, y, z)));
            }
            storeFourSse2(out + block.firstItem + half, sx, sy, sz, half + 4 == kLanes);
        }
    }
}

// Built for AVX2 but not FMA, so every product rounds before it is added.
template <bool kPoints>
__attribute__((target("avx2"))) inline __m256 rowAvx2(__m256 m0, __m256 m1, __m256 m2, __m256 m3, __m256 x,
                                                      __m256 y, __m256 z) {
    __m256 r = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(m0, x), _mm256_mul_ps(m1, y)), _mm256_mul_ps(m2, z));
    if (kPoints) r = _mm256_add_ps(r, m3);
    return r;
}

template <bool kPoints>
__attribute__((target("avx2"))) void blendAvx2(const SkinPackSide& side, const BoneState* states, float* products,
                                               Vec3* out) {
    constexpr uint32_t kLanes = SkinPackSide::kLanes;
    for (const SkinPackChunk& chunk : side.chunks) {
        for (uint32_t r = chunk.firstRun, lastRun = chunk.firstRun + chunk.runCount; r < lastRun; ++r) {
            const SkinPackRun& run = side.runs[r];
            const float* m = states[run.bone].modelMatrix.m;
            const __m256 m0 = _mm256_broadcast_ss(m + 0), m1 = _mm256_broadcast_ss(m + 1);
            const __m256 m2 = _mm256_broadcast_ss(m + 2), m3 = _mm256_broadcast_ss(m + 3);
            const __m256 m4 = _mm256_broadcast_ss(m + 4), m5 = _mm256_broadcast_ss(m + 5);
            const __m256 m6 = _mm256_broadcast_ss(m + 6), m7 = _mm256_broadcast_ss(m + 7);
            const __m256 m8 = _mm256_broadcast_ss(m + 8), m9 = _mm256_broadcast_ss(m + 9);
            const __m256 m10 = _mm256_broadcast_ss(m + 10), m11 = _mm256_broadcast_ss(m + 11);
            const float* group = side.lanes.data() + size_t(run.firstGroup) * SkinPackSide::kGroupFloats;
            const uint16_t* slot = side.slots.data() + size_t(run.firstGroup) * kLanes;
            for (uint32_t g = 0; g < run.groupCount; ++g, group += SkinPackSide::kGroupFloats, slot += kLanes) {
                const __m256 x = _mm256_loadu_ps(group);
                const __m256 y = _mm256_loadu_ps(group + kLanes);
                const __m256 z = _mm256_loadu_ps(group + 2 * kLanes);
                const __m256 w = _mm256_loadu_ps(group + 3 * kLanes);
                const __m256 tx = _mm256_mul_ps(w, rowAvx2<kPoints>(m0, m1, m2, m3, x, y, z));
                const __m256 ty = _mm256_mul_ps(w, rowAvx2<kPoints>(m4, m5, m6, m7, x, y, z));
                const __m256 tz = _mm256_mul_ps(w, rowAvx2<kPoints>(m8, m9, m10, m11, x, y, z));
                // Lanes to (x, y, z, z) records: lane i in the low half of
                // one register, lane i + 4 in its high half.
                const __m256 xy0145 = _mm256_unpacklo_ps(tx, ty), xy2367 = _mm256_unpackhi_ps(tx, ty);
                const __m256 zz0145 = _mm256_unpacklo_ps(tz, tz), zz2367 = _mm256_unpackhi_ps(tz, tz);
                const __m256 r04 = _mm256_shuffle_ps(xy0145, zz0145, _MM_SHUFFLE(1, 0, 1, 0));
                const __m256 r15 = _mm256_shuffle_ps(xy0145, zz0145, _MM_SHUFFLE(3, 2, 3, 2));
                const __m256 r26 = _mm256_shuffle_ps(xy2367, zz2367, _MM_SHUFFLE(1, 0, 1, 0));
                const __m256 r37 = _mm256_shuffle_ps(xy2367, zz2367, _MM_SHUFFLE(3, 2, 3, 2));
                _mm_storeu_ps(products + 4 * size_t(slot[0]), _mm256_castps256_ps128(r04));
                _mm_storeu_ps(products + 4 * size_t(slot[1]), _mm256_castps256_ps128(r15));
                _mm_storeu_ps(products + 4 * size_t(slot[2]), _mm256_castps256_ps128(r26));
                _mm_storeu_ps(products + 4 * size_t(slot[3]), _mm256_castps256_ps128(r37));
                _mm_storeu_ps(products + 4 * size_t(slot[4]), _mm256_extractf128_ps(r04, 1));
                _mm_storeu_ps(products + 4 * size_t(slot[5]), _mm256_extractf128_ps(r15, 1));
                _mm_storeu_ps(products + 4 * size_t(slot[6]), _mm256_extractf128_ps(r26, 1));
                _mm_storeu_ps(products + 4 * size_t(slot[7]), _mm256_extractf128_ps(r37, 1));
            }
        }
        sumSlots(side, chunk, products, out);
    }
}

template <bool kPoints>
__attribute__((target("avx2"))) void blendBlocksAvx2(const SkinPackSide& side, const BoneState* states, Vec3* out) {
    constexpr uint32_t kLanes = SkinPackSide::kLanes;
    const uint32_t* bones = side.blockBones.data();
    for (const SkinPackBlock& block : side.blocks) {
        __m256 sx = _mm256_setzero_ps(), sy = _mm256_setzero_ps(), sz = _mm256_setzero_ps();
        const float* group = side.blockLanes.data() + size_t(block.firstGroup) * SkinPackSide::kGroupFloats;
        for (uint32_t j = 0; j < block.influenceCount; ++j, group += SkinPackSide::kGroupFloats) {
            const float* m = states[bones[block.firstBone + j]].modelMatrix.m;
            const __m256 x = _mm256_loadu_ps(group);
            const __m256 y = _mm256_loadu_ps(group + kLanes);
            const __m256 z = _mm256_loadu_ps(group + 2 * kLanes);
            const __m256 w = _mm256_loadu_ps(group + 3 * kLanes);
            sx = _mm256_add_ps(sx, _mm256_mul_ps(w, rowAvx2<kPoints>(_mm256_broadcast_ss(m), _mm256_broadcast_ss(m + 1),
                                                                     _mm256_broadcast_ss(m + 2),
                                                                     _mm256_broadcast_ss(m + 3), x, y, z)));
            sy = _mm256_add_ps(sy, _mm256_mul_ps(w, rowAvx2<kPoints>(_mm256_broadcast_ss(m + 4),
                                                                     _mm256_broadcast_ss(m + 5),
                                                                     _mm256_broadcast_ss(m + 6),
                                                                     _mm256_broadcast_ss(m + 7), x, y, z)));
            sz = _mm256_add_ps(sz, _mm256_mul_ps(w, rowAvx2<kPoints>(_mm256_broadcast_ss(m + 8),
                                                                     _mm256_broadcast_ss(m + 9),
                                                                     _mm256_broadcast_ss(m + 10),
                                                                     _mm256_broadcast_ss(m + 11), x, y, z)));
        }
        Vec3* first = out + block.firstItem;
        storeFourSse2(first, _mm256_castps256_ps128(sx), _mm256_castps256_ps128(sy), _mm256_castps256_ps128(sz),
                      false);
        storeFourSse2(first + 4, _mm256_extractf128_ps(sx, 1), _mm256_extractf128_ps(sy, 1),
                      _mm256_extractf128_ps(sz, 1), true);
    }
}

#endif  // DRAVIK_SKIN_X86

}  // namespace

bool skinKernelAvailable(SkinKernel kernel) {
    switch (kernel) {
        case SkinKernel::Reference:
            return true;
#if DRAVIK_SKIN_X86
        case SkinKernel::Sse2:
            return true;
        case SkinKernel::Avx2: {
            static const bool hasAvx2 = __builtin_cpu_supports("avx2");
            return hasAvx2;
        }
#endif
        default:
            return false;
    }
}

SkinKernel bestSkinKernel() {
    if (skinKernelAvailable(SkinKernel::Avx2)) return SkinKernel::Avx2;
    if (skinKernelAvailable(SkinKernel::Sse2)) return SkinKernel::Sse2;
    return SkinKernel::Reference;
}

void blendSkinReference(const SkinVertex* vertices, uint32_t vertexCount, const SkinNormal* normals,
                        uint32_t normalCount, const BoneState* states, Vec3* positions, Vec3* normalsOut) {
    for (uint32_t k = 0; k < vertexCount; ++k) {
        const SkinVertex& vertex = vertices[k];
        if (!anyBoneDirty(vertex, states)) continue;
        Vec3 sum(0.0f, 0.0f, 0.0f);
        for (uint32_t j = 0; j < vertex.influenceCount; ++j) {
            const Vec3 t = transformPoint(states[vertex.bones[j]].modelMatrix, vertex.bonePositions[j]);
            const float w = vertex.weights[j];
            sum.x += w * t.x;
            sum.y += w * t.y;
            sum.z += w * t.z;
        }
        positions[k] = sum;
    }
    for (uint32_t k = 0; k < normalCount; ++k) {
        const SkinNormal& normal = normals[k];
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        if (!anyBoneDirty(vertex, states)) continue;
        Vec3 sum(0.0f, 0.0f, 0.0f);
        for (uint32_t j = 0; j < vertex.influenceCount; ++j) {
            const Vec3 t = transformVector(states[vertex.bones[j]].modelMatrix, normal.boneNormals[j]);
            const float w = vertex.weights[j];
            sum.x += w * t.x;
            sum.y += w * t.y;
            sum.z += w * t.z;
        }
        normalsOut[k] = sum;
    }
}

void blendSkinPacked(const SkinPackSide& side, SkinInput input, const BoneState* states, float* products, Vec3* out,
                     SkinKernel kernel) {
#if DRAVIK_SKIN_X86
    const bool points = input == SkinInput::Points;
    if (kernel == SkinKernel::Avx2 && skinKernelAvailable(SkinKernel::Avx2)) {
        if (points) {
            blendBlocksAvx2<true>(side, states, out);
            blendAvx2<true>(side, states, products, out);
        } else {
            blendBlocksAvx2<false>(side, states, out);
            blendAvx2<false>(side, states, products, out);
        }
    } else if (kernel == SkinKernel::Sse2 || kernel == SkinKernel::Avx2) {
        if (points) {
            blendBlocksSse2<true>(side, states, out);
            blendSse2<true>(side, states, products, out);
        } else {
            blendBlocksSse2<false>(side, states, out);
            blendSse2<false>(side, states, products, out);
        }
    }
#else
    (void)side, (void)input, (void)states, (void)products, (void)out, (void)kernel;
#endif
}
