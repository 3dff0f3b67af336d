#include "skeleton/bone_walk.h"

#include <cstring>

#include "skeleton/bone_product.h"
#include "skeleton/skeleton.h"

namespace {

using namespace bone_product;

inline bool isUnitScale(const Vec3& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }

// The hierarchy walk over bones in file order (parents first).
// unitScaledBind[k] = S⁻¹(1, 1, 1) · bindLocal of bone k, the first product
// whenever the parent's scale is the unit scale.
template <typename Multiply>
inline DirtyBones walkBonesModel(const Bone* bones, BoneState* states, const Matrix4* unitScaledBind, uint32_t n) {
    DirtyBones dirty;
    Matrix4 scaled, inverseScale, local;
    for (uint32_t k = 0; k < n; ++k) {
        const Bone& bone = bones[k];
        BoneState& state = states[k];
        if (bone.parent < 0) {
            Multiply::apply(state.modelMatrix, bone.bindLocal, state.localMatrix);
            dirty.any |= state.dirty;
            dirty.all &= state.dirty;
            continue;
        }
        const BoneState& parent = states[bone.parent];
        const Matrix4* scaledBind = &unitScaledBind[k];
        if (!isUnitScale(parent.scale)) {
            inverseScale.setScale(1.0f / parent.scale.x, 1.0f / parent.scale.y, 1.0f / parent.scale.z);
            Multiply::apply(scaled, inverseScale, bone.bindLocal);
            scaledBind = &scaled;
        }
        Multiply::apply(local, *scaledBind, state.localMatrix);
        Multiply::apply(state.modelMatrix, parent.modelMatrix, local);
        if (parent.dirty) state.dirty = true;
        dirty.any |= state.dirty;
        dirty.all &= state.dirty;
    }
    return dirty;
}

#if defined(__x86_64__)
// The walk on AVX2 with each bone's S⁻¹ · bindLocal · localMatrix kept in
// registers for the product with the parent, instead of going through
// memory (a 32-byte store read back as 16-byte rows, which the processor
// cannot forward). The same products in the same order as walkBones: every
// element is ((a0·b0 + a1·b1) + a2·b2) + a3·b3. Only rows 0 to 2 are worked
// out: every matrix of the walk has the last row (0, 0, 0, 1) (bind, pose,
// scale and their products), and for finite matrices the product's last row
// comes out exactly (+0, +0, +0, 1) again, so it is stored as that.
struct Rows {
    __m256 r01;  // rows 0 and 1
    __m128 r2;
};

// a · b, a's rows in memory, b's rows each in both halves of b0 .. b3.
__attribute__((target("avx2"))) inline Rows productRows(const float* a, __m256 b0, __m256 b1, __m256 b2,
                                                        __m256 b3) {
    Rows out;
    const __m256 rows = _mm256_loadu_ps(a);
    __m256 row = _mm256_mul_ps(_mm256_permute_ps(rows, 0x00), b0);
    row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0x55), b1));
    row = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xAA), b2));
    out.r01 = _mm256_add_ps(row, _mm256_mul_ps(_mm256_permute_ps(rows, 0xFF), b3));
    __m128 r2 = _mm_mul_ps(_mm_broadcast_ss(a + 8), _mm256_castps256_ps128(b0));
    r2 = _mm_add_ps(r2, _mm_mul_ps(_mm_broadcast_ss(a + 9), _mm256_castps256_ps128(b1)));
    r2 = _mm_add_ps(r2, _mm_mul_ps(_mm_broadcast_ss(a + 10), _mm256_castps256_ps128(b2)));
    out.r2 = _mm_add_ps(r2, _mm_mul_ps(_mm_broadcast_ss(a + 11), _mm256_castps256_ps128(b3)));
    return out;
}

__attribute__((target("avx2"))) inline __m256 lastRowBothHalves() {
    return _mm256_setr_ps(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

__attribute__((target("avx2"))) inline Rows productWithMatrix(const float* a, const Matrix4& b) {
    return productRows(a, _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m)),
                       _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 4)),
                       _mm256_broadcast_ps(reinterpret_cast<const __m128*>(b.m + 8)), lastRowBothHalves());
}

__attribute__((target("avx2"))) inline Rows productWithRows(const float* a, const Rows& b) {
    return productRows(a, _mm256_permute2f128_ps(b.r01, b.r01, 0x00), _mm256_permute2f128_ps(b.r01, b.r01, 0x11),
                       _mm256_insertf128_ps(_mm256_castps128_ps256(b.r2), b.r2, 1), lastRowBothHalves());
}

__attribute__((target("avx2"))) inline void store(Matrix4& out, const Rows& rows) {
    _mm256_storeu_ps(out.m, rows.r01);
    _mm_storeu_ps(out.m + 8, rows.r2);
    _mm_storeu_ps(out.m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
}

// The three floats of s are exactly 1: the bits of 1.0f, which has no
// other representation, compared as integers (two compares, not three
// float tests with their unordered cases).
inline bool isUnitScaleBits(const Vec3& s) {
    uint64_t xy;
    uint32_t z;
    std::memcpy(&xy, &s.x, 8);
    std::memcpy(&z, &s.z, 4);
    return xy == 0x3F8000003F800000ull && z == 0x3F800000u;
}

__attribute__((target("avx2"), flatten)) DirtyBones walkBonesAvx2(const Bone* bones, BoneState* states,
                                                                 const Matrix4* unitScaledBind, uint32_t n) {
    bool any = false, all = true;
    Matrix4 scaled, inverseScale;
    for (uint32_t k = 0; k < n; ++k) {
        const Bone& bone = bones[k];
        BoneState& state = states[k];
        if (bone.parent < 0) {
            store(state.modelMatrix, productWithMatrix(bone.bindLocal.m, state.localMatrix));
        } else {
            const BoneState& parent = states[bone.parent];
            const Matrix4* scaledBind = &unitScaledBind[k];
            if (!isUnitScaleBits(parent.scale)) {
                inverseScale.setScale(1.0f / parent.scale.x, 1.0f / parent.scale.y, 1.0f / parent.scale.z);
                MultiplyAvx2::apply(scaled, inverseScale, bone.bindLocal);
                scaledBind = &scaled;
            }
            const Rows local = productWithMatrix(scaledBind->m, state.localMatrix);
            store(state.modelMatrix, productWithRows(parent.modelMatrix.m, local));
            state.dirty = state.dirty | parent.dirty;
        }
        any = any | state.dirty;
        all = all & state.dirty;
    }
    DirtyBones dirty;
    dirty.any = any;
    dirty.all = all;
    return dirty;
}
#endif

#if defined(__x86_64__)
// The walk with SSE2, kept in registers as the AVX2 walk is, one row per
// register: rows 0 to 2 worked out, the last row stored as (0, 0, 0, 1).
// walkBonesSse2 is walkBonesAvx2's loop over these rows, written twice on
// purpose: one template for both would be built once without AVX2 and
// could not take the AVX2 rows inline.
// Rows 0 to 2 of a · b, a's rows in memory, b's rows 0 to 2 in b0 .. b2
// and its last row (0, 0, 0, 1).
inline Rows3 productRows3(const float* a, __m128 b0, __m128 b1, __m128 b2) {
    const __m128 b3 = lastRowSse2();
    return Rows3{rowProductSse2(_mm_loadu_ps(a), b0, b1, b2, b3), rowProductSse2(_mm_loadu_ps(a + 4), b0, b1, b2, b3),
                 rowProductSse2(_mm_loadu_ps(a + 8), b0, b1, b2, b3)};
}

inline Rows3 productWithMatrix3(const float* a, const Matrix4& b) {
    return productRows3(a, _mm_loadu_ps(b.m), _mm_loadu_ps(b.m + 4), _mm_loadu_ps(b.m + 8));
}

inline void store(Matrix4& out, const Rows3& rows) {
    _mm_storeu_ps(out.m, rows.r0);
    _mm_storeu_ps(out.m + 4, rows.r1);
    _mm_storeu_ps(out.m + 8, rows.r2);
    _mm_storeu_ps(out.m + 12, lastRowSse2());
}

DirtyBones walkBonesSse2(const Bone* bones, BoneState* states, const Matrix4* unitScaledBind, uint32_t n) {
    bool any = false, all = true;
    Matrix4 scaled, inverseScale;
    for (uint32_t k = 0; k < n; ++k) {
        const Bone& bone = bones[k];
        BoneState& state = states[k];
        if (bone.parent < 0) {
            store(state.modelMatrix, productWithMatrix3(bone.bindLocal.m, state.localMatrix));
        } else {
            const BoneState& parent = states[bone.parent];
            const Matrix4* scaledBind = &unitScaledBind[k];
            if (!isUnitScaleBits(parent.scale)) {
                inverseScale.setScale(1.0f / parent.scale.x, 1.0f / parent.scale.y, 1.0f / parent.scale.z);
                MultiplySse2::apply(scaled, inverseScale, bone.bindLocal);
                scaledBind = &scaled;
            }
            const Rows3 local = productWithMatrix3(scaledBind->m, state.localMatrix);
            store(state.modelMatrix, productRows3(parent.modelMatrix.m, local.r0, local.r1, local.r2));
            state.dirty = state.dirty | parent.dirty;
        }
        any = any | state.dirty;
        all = all & state.dirty;
    }
    DirtyBones dirty;
    dirty.any = any;
    dirty.all = all;
    return dirty;
}
#endif

#if defined(__x86_64__)
// Row 3 of a · b, a's row 3 in a3. Where a3 is (0, 0, 0, 1) to the bit, as
// it is for every matrix of a pose that is not broken, the row's products
// are those of the constants, ((0·b0 + 0·b1) + 0·b2) + 1·b3, with no
// elements to spread: the same bits for any b.
inline __m128 lastRowProduct(__m128 a3, __m128 b0, __m128 b1, __m128 b2, __m128 b3) {
    const __m128 unit = lastRowSse2();
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a3), _mm_castps_si128(unit))) != 0xFFFF)
        return rowProductSse2(a3, b0, b1, b2, b3);
    const __m128 zero = _mm_setzero_ps();
    __m128 row = _mm_mul_ps(zero, b0);
    row = _mm_add_ps(row, _mm_mul_ps(zero, b1));
    row = _mm_add_ps(row, _mm_mul_ps(zero, b2));
    return _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(1.0f), b3));
}

// The composed walk's product with SSE2: each row in one register, the
// parent's row loaded once and its elements spread from there, the last row
// from the constants where the parent's is (0, 0, 0, 1): the bits are the
// model's for any input.
struct ComposedProductSse2 {
    static inline void apply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
        const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4), b2 = _mm_loadu_ps(b.m + 8);
        const __m128 b3 = _mm_loadu_ps(b.m + 12);
        for (int r = 0; r < 3; ++r)
            _mm_storeu_ps(out.m + 4 * r, rowProductSse2(_mm_loadu_ps(a.m + 4 * r), b0, b1, b2, b3));
        _mm_storeu_ps(out.m + 12, lastRowProduct(_mm_loadu_ps(a.m + 12), b0, b1, b2, b3));
    }
};
#endif

// The composed walk, the scalar model with MultiplyReference.
template <typename Multiply>
inline DirtyBones walkComposedModel(const Bone* bones, BoneState* states, uint32_t n) {
    bool any = false, all = true;
    for (uint32_t k = 0; k < n; ++k) {
        BoneState& state = states[k];
        const int32_t parent = bones[k].parent;
        if (parent < 0) {
            state.modelMatrix = state.localMatrix;
        } else {
            Multiply::apply(state.modelMatrix, states[parent].modelMatrix, state.localMatrix);
            state.dirty = state.dirty | states[parent].dirty;
        }
        any = any | state.dirty;
        all = all & state.dirty;
    }
    DirtyBones dirty;
    dirty.any = any;
    dirty.all = all;
    return dirty;
}

#if defined(__x86_64__)
// With AVX2, MultiplyAvx2 inside the loop (flatten), two rows of a product
// per register, every row worked out.
__attribute__((target("avx2"), flatten)) DirtyBones walkComposedAvx2(const Bone* bones, BoneState* states,
                                                                    uint32_t n) {
    return walkComposedModel<MultiplyAvx2>(bones, states, n);
}
#endif

}  // namespace

DirtyBones walkBones(SkinKernel kernel, const Bone* bones, BoneState* states, const Matrix4* unitScaledBind,
                     uint32_t n) {
#if defined(__x86_64__)
    if (kernel == SkinKernel::Avx2) return walkBonesAvx2(bones, states, unitScaledBind, n);
    if (kernel == SkinKernel::Sse2) return walkBonesSse2(bones, states, unitScaledBind, n);
#endif
    (void)kernel;
    return walkBonesModel<MultiplyReference>(bones, states, unitScaledBind, n);
}

DirtyBones walkComposedBones(SkinKernel kernel, const Bone* bones, BoneState* states, uint32_t n) {
#if defined(__x86_64__)
    if (kernel == SkinKernel::Avx2) return walkComposedAvx2(bones, states, n);
    if (kernel == SkinKernel::Sse2) return walkComposedModel<ComposedProductSse2>(bones, states, n);
#endif
    (void)kernel;
    return walkComposedModel<MultiplyReference>(bones, states, n);
}
