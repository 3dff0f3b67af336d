#include "skeleton/skin_deformer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "math/quaternion.h"
#include "skeleton/skeleton.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Bone-matrix products, out = a · b, out aliasing neither operand. All three
// give the bits Matrix4::setProduct gives: each element is
// ((a0·b0 + a1·b1) + a2·b2) + a3·b3 with the row of a and the column of b.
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

inline bool isUnitScale(const Vec3& s) { return s.x == 1.0f && s.y == 1.0f && s.z == 1.0f; }

// Whether any bone, and whether every bone, is dirty after a walk.
struct DirtyBones {
    bool any = false;
    bool all = true;
};

// The hierarchy walk over bones in file order (parents first).
// unitScaledBind[k] = S⁻¹(1, 1, 1) · bindLocal of bone k, the first product
// whenever the parent's scale is the unit scale.
template <typename Multiply>
inline DirtyBones walkBones(const Bone* bones, BoneState* states, const Matrix4* unitScaledBind, uint32_t n) {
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
// rotationMatrix (Quaternion::toMatrix, element for element) and localMatrix
// of a bone whose translation is zero, kept in registers. rotationMatrix ·
// T(0, 0, 0) is the rotation with every −0 turned into +0: each element's
// sum ends in a +0 term (the rotation's zero last column and row times the
// identity's zeros). Adding +0 does just that for every finite rotation; a
// rotation with an infinity or NaN takes the product itself.
inline void poseUntranslated(const Quaternion& q, BoneState& state) {
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    const __m128 r0 = _mm_setr_ps(1.0f - (yy + zz), xy - wz, xz + wy, 0.0f);
    const __m128 r1 = _mm_setr_ps(xy + wz, 1.0f - (xx + zz), yz - wx, 0.0f);
    const __m128 r2 = _mm_setr_ps(xz - wy, yz + wx, 1.0f - (xx + yy), 0.0f);
    const __m128 r3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    float* rotation = state.rotationMatrix.m;
    _mm_storeu_ps(rotation, r0);
    _mm_storeu_ps(rotation + 4, r1);
    _mm_storeu_ps(rotation + 8, r2);
    _mm_storeu_ps(rotation + 12, r3);
    state.dirty = true;
    state.scale = Vec3(1.0f, 1.0f, 1.0f);
    state.translation = Vec3();
    const __m128 zero = _mm_setzero_ps();
    const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_mul_ps(r0, zero), zero),
                                                _mm_cmpeq_ps(_mm_mul_ps(r1, zero), zero)),
                                     _mm_cmpeq_ps(_mm_mul_ps(r2, zero), zero));
    if (_mm_movemask_ps(finite) != 0xF) {
        Matrix4 translation;
        translation.setTranslation(state.translation);
        MultiplySse2::apply(state.localMatrix, state.rotationMatrix, translation);
        return;
    }
    float* local = state.localMatrix.m;
    _mm_storeu_ps(local, _mm_add_ps(r0, zero));
    _mm_storeu_ps(local + 4, _mm_add_ps(r1, zero));
    _mm_storeu_ps(local + 8, _mm_add_ps(r2, zero));
    _mm_storeu_ps(local + 12, r3);
}

// Bone 0's rotationMatrix and localMatrix = rotationMatrix · T(0, h, 0),
// kept in registers: the rows of T are constants and h, and each row of the
// product is MultiplySse2's ((r0·t0 + r1·t1) + r2·t2) + r3·t3, so the bits
// are the product's. Nothing written is read back through memory.
inline void poseRoot(const Quaternion& q, float height, BoneState& state) {
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    const float m[12] = {1.0f - (yy + zz), xy - wz, xz + wy, 0.0f, xy + wz, 1.0f - (xx + zz), yz - wx, 0.0f,
                         xz - wy, yz + wx, 1.0f - (xx + yy), 0.0f};
    const __m128 t0 = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), t1 = _mm_setr_ps(0.0f, 1.0f, 0.0f, height);
    const __m128 t2 = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), t3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    for (int r = 0; r < 3; ++r) {
        const float* row = m + 4 * r;
        _mm_storeu_ps(state.rotationMatrix.m + 4 * r, _mm_setr_ps(row[0], row[1], row[2], row[3]));
        __m128 local = _mm_mul_ps(_mm_set1_ps(row[0]), t0);
        local = _mm_add_ps(local, _mm_mul_ps(_mm_set1_ps(row[1]), t1));
        local = _mm_add_ps(local, _mm_mul_ps(_mm_set1_ps(row[2]), t2));
        local = _mm_add_ps(local, _mm_mul_ps(_mm_set1_ps(row[3]), t3));
        _mm_storeu_ps(state.localMatrix.m + 4 * r, local);
    }
    // Row 3 of the rotation is (0, 0, 0, 1), and so is the product's:
    // ((0·t0 + 0·t1) + 0·t2) + 1·t3.
    _mm_storeu_ps(state.rotationMatrix.m + 12, t3);
    __m128 last = _mm_mul_ps(_mm_setzero_ps(), t0);
    last = _mm_add_ps(last, _mm_mul_ps(_mm_setzero_ps(), t1));
    last = _mm_add_ps(last, _mm_mul_ps(_mm_setzero_ps(), t2));
    _mm_storeu_ps(state.localMatrix.m + 12, _mm_add_ps(last, _mm_mul_ps(_mm_set1_ps(1.0f), t3)));
    state.dirty = true;
    state.scale = Vec3(1.0f, 1.0f, 1.0f);
    state.translation = Vec3(0.0f, height, 0.0f);
}

// The same on AVX2 for two bones at once, bone i in the low four lanes and
// bone i + 1 in the high four, with the quaternion's products side by side:
// every element is worked out with Quaternion::toMatrix's operations
// (x2 = x + x, xy = x · y2, ..., m[0] = 1 − (yy + zz), m[1] = xy − wz, ...),
// so the bits are the same. A pair with an infinity, a NaN or a component
// too large to square takes the path above, one bone at a time.
__attribute__((target("avx2"))) inline void poseUntranslatedPairAvx2(const Quaternion* q, BoneState* states) {
    const __m256 wxyz = _mm256_loadu_ps(&q[0].w);
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), wxyz);
    if (_mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(1.0e18f), _CMP_LT_OQ)) != 0xFF) {
        poseUntranslated(q[0], states[0]);
        poseUntranslated(q[1], states[1]);
        return;
    }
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
    const __m256 r0 = _mm256_blend_ps(diagonal, _mm256_blend_ps(minus, plus, 0x44), 0x66);
    const __m256 r1 = _mm256_blend_ps(diagonal, _mm256_blend_ps(plus, minus, 0x44), 0x55);
    const __m256 r2 = _mm256_blend_ps(_mm256_blend_ps(diagonal, zero, 0x88), _mm256_blend_ps(minus, plus, 0x22), 0x33);
    const __m256 r3 = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    // Rows 0 and 1 of each bone, then rows 2 and 3.
    const __m256 a01 = _mm256_permute2f128_ps(_mm256_blend_ps(r0, zero, 0x88), _mm256_blend_ps(r1, zero, 0x88), 0x20);
    const __m256 b01 = _mm256_permute2f128_ps(_mm256_blend_ps(r0, zero, 0x88), _mm256_blend_ps(r1, zero, 0x88), 0x31);
    const __m256 a23 = _mm256_permute2f128_ps(r2, r3, 0x20), b23 = _mm256_permute2f128_ps(r2, r3, 0x31);
    static_assert(offsetof(BoneState, translation) == offsetof(BoneState, scale) + 12, "scale, then translation");
    const __m128 unitScale = _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f);
    BoneState* pair[2] = {&states[0], &states[1]};
    const __m256 rows01[2] = {a01, b01}, rows23[2] = {a23, b23};
    for (int k = 0; k < 2; ++k) {
        BoneState& state = *pair[k];
        _mm256_storeu_ps(state.rotationMatrix.m, rows01[k]);
        _mm256_storeu_ps(state.rotationMatrix.m + 8, rows23[k]);
        // scale (1, 1, 1) and translation (0, 0, 0) are neighbours.
        _mm_storeu_ps(&state.scale.x, unitScale);
        _mm_storel_pi(reinterpret_cast<__m64*>(&state.translation.y), _mm_setzero_ps());
        state.dirty = true;
        // Finite: the magnitudes were checked, so no product above
        // overflowed. Adding +0 leaves row 3 (0, 0, 0, 1) as it is.
        _mm256_storeu_ps(state.localMatrix.m, _mm256_add_ps(rows01[k], zero));
        _mm256_storeu_ps(state.localMatrix.m + 8, _mm256_add_ps(rows23[k], zero));
    }
}

__attribute__((target("avx2"))) void poseUntranslatedBonesAvx2(const Quaternion* rotations, BoneState* states,
                                                                uint32_t first, uint32_t n) {
    uint32_t i = first;
    for (; i + 2 <= n; i += 2) poseUntranslatedPairAvx2(rotations + i, states + i);
    if (i < n) poseUntranslated(rotations[i], states[i]);
}
#endif

// The walk of posed bone channels: every localMatrix is the bone's whole
// transform relative to its parent (see composeChannelLocals), so
//   root:  modelMatrix = localMatrix
//   other: modelMatrix = parent.modelMatrix · localMatrix
// and a bone's scale reaches its children through its modelMatrix.
template <typename Multiply>
inline DirtyBones walkComposedBones(const Bone* bones, BoneState* states, uint32_t n) {
    DirtyBones dirty;
    for (uint32_t k = 0; k < n; ++k) {
        BoneState& state = states[k];
        const int32_t parent = bones[k].parent;
        if (parent < 0) {
            state.modelMatrix = state.localMatrix;
        } else {
            Multiply::apply(state.modelMatrix, states[parent].modelMatrix, state.localMatrix);
            if (states[parent].dirty) state.dirty = true;
        }
        dirty.any |= state.dirty;
        dirty.all &= state.dirty;
    }
    return dirty;
}

// localMatrix = T(translation, else bind position) · Euler(bind rotation) ·
// R(pose) · T(0, root height, 0) for bone 0 · S(scale, else bind scale),
// for every bone; the bind part is bindLocal with its translation replaced.
// One product per bone (two for bone 0), and the scale multiplies columns.
void composeChannelLocals(const Bone* bones, const Pose& pose, BoneState* states, uint32_t n) {
    const Quaternion* rotations = pose.rotations();
    const uint8_t* channels = pose.boneChannels();
    const Vec3* translations = pose.boneTranslations();
    const Vec3* scales = pose.boneScales();
    Matrix4 bind, posed, height;
    for (uint32_t i = 0; i < n; ++i) {
        BoneState& state = states[i];
        const Bone& bone = bones[i];
        rotations[i].toMatrix(state.rotationMatrix);
        state.dirty = true;
        state.scale = Vec3(1.0f, 1.0f, 1.0f);  // the scale lives in localMatrix, not in the walk
        state.translation = i == 0 ? Vec3(0.0f, pose.rootHeight(), 0.0f) : Vec3();
        const uint8_t flags = channels ? channels[i] : 0;
        const Matrix4* bindPart = &bone.bindLocal;
        if (flags & kPoseTranslation) {
            bind = bone.bindLocal;
            bind.m[3] = translations[i].x;
            bind.m[7] = translations[i].y;
            bind.m[11] = translations[i].z;
            bindPart = &bind;
        }
        if (i == 0) {
            height.setTranslation(state.translation);
            posed.setProduct(state.rotationMatrix, height);
            state.localMatrix.setProduct(*bindPart, posed);
        } else {
            state.localMatrix.setProduct(*bindPart, state.rotationMatrix);
        }
        const Vec3& s = flags & kPoseScale ? scales[i] : bone.bindScale;
        float* m = state.localMatrix.m;
        for (int r = 0; r < 3; ++r) {
            m[4 * r] *= s.x;
            m[4 * r + 1] *= s.y;
            m[4 * r + 2] *= s.z;
        }
    }
}

// localMatrix = rotationMatrix · T(translation) for every bone.
template <typename Multiply>
inline void composeLocals(BoneState* states, uint32_t n) {
    Matrix4 translation;
    for (uint32_t i = 0; i < n; ++i) {
        translation.setTranslation(states[i].translation);
        Multiply::apply(states[i].localMatrix, states[i].rotationMatrix, translation);
    }
}

}  // namespace

SkinDeformer::SkinDeformer(Skeleton* skeleton_) : skeleton(skeleton_), kernel_(bestSkinKernel()) {
    deformedNormals.assign(skeleton->normalCount, Vec3());
    deformedPositions.assign(skeleton->vertexCount, Vec3());
    boneStates.assign(skeleton->boneCount, BoneState());
    unitScaledBind_.resize(skeleton->boneCount);
    normalMatrices_.assign(size_t(9) * skeleton->boneCount, 0.0f);
    mirroredBones_.assign(skeleton->boneCount, 0);
    mirroredVertices_.assign(skeleton->vertexCount, 0);
    Matrix4 unitScale;
    unitScale.setScale(1.0f, 1.0f, 1.0f);
    for (uint32_t k = 0; k < skeleton->boneCount; ++k)
        unitScaledBind_[k].setProduct(unitScale, skeleton->bones[k].bindLocal);
    if (!skeleton->pack().groups.empty()) palette_.assign(size_t(kPaletteFloats) * skeleton->boneCount, 0.0f);
    if (!skeleton->morphs().empty()) morph_.reset(new MorphState(skeleton->morphs(), skeleton->pack()));
    // The bind pose of a skeleton with bind scales is a composed one.
    if (skeleton->hasBindScales) applyPose(Pose(skeleton->boneCount));
    deform();
}

uint32_t SkinDeformer::boneCount() const { return skeleton->boneCount; }

void SkinDeformer::applyPose(const Pose& pose) {
    const uint32_t n = skeleton->boneCount;
    if (pose.boneCount() != n) return;
    if (morph_) morph_->takePoseWeights(pose.morphWeights(), pose.morphWeightCount());
    // Bone channels or bind scales take the composed walk; a pose of
    // rotations on a skeleton without scales keeps the paths below.
    channelled_ = pose.hasBoneChannels() || skeleton->hasBindScales;
    scaledNormals_ = skeleton->hasBindScales;
    if (const uint8_t* channels = pose.boneChannels())
        for (uint32_t i = 0; i < n && !scaledNormals_; ++i) scaledNormals_ = (channels[i] & kPoseScale) != 0;
    if (!scaledNormals_) anyMirrored_ = false;
    if (channelled_) return composeChannelLocals(skeleton->bones.data(), pose, boneStates.data(), n);
    const Quaternion* rotations = pose.rotations();
#if defined(__x86_64__)
    if ((kernel_ == SkinKernel::Sse2 || kernel_ == SkinKernel::Avx2) && n > 0) {
        // Bone 0 carries the root height; every other bone has no translation.
        poseRoot(rotations[0], pose.rootHeight(), boneStates[0]);
        if (kernel_ == SkinKernel::Avx2)
            poseUntranslatedBonesAvx2(rotations, boneStates.data(), 1, n);
        else
            for (uint32_t i = 1; i < n; ++i) poseUntranslated(rotations[i], boneStates[i]);
        return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) {
        BoneState& state = boneStates[i];
        rotations[i].toMatrix(state.rotationMatrix);
        state.dirty = true;
        state.scale = Vec3(1.0f, 1.0f, 1.0f);
        // Only bone 0 carries the root height, whatever other roots there are.
        state.translation = i == 0 ? Vec3(0.0f, pose.rootHeight(), 0.0f) : Vec3();
    }
    composeLocals<MultiplyReference>(boneStates.data(), n);
}

void SkinDeformer::deform() {
    if (!beginDeform()) return;
    // The whole skin in one pass may store 16 bytes over the next output,
    // which a range of a block may not: the same bits, fewer stores.
    blendSkinPacked(activePack(), palette_.data(), deformedPositions.data(), deformedNormals.data(), kernel_);
    endDeform();
}

bool SkinDeformer::beginDeform() {
    const Bone* bones = skeleton->bones.data();
    const uint32_t n = skeleton->boneCount;
    // New weights change the shape under every bone: all of it is re-blended.
    if (morph_ && morph_->update())
        for (BoneState& state : boneStates) state.dirty = true;
    const bool morphed = morph_ && morph_->active();
    DirtyBones dirty;
#if defined(__x86_64__)
    if (channelled_ && kernel_ == SkinKernel::Avx2)
        dirty = walkComposedBones<MultiplyAvx2>(bones, boneStates.data(), n);
    else if (channelled_ && kernel_ == SkinKernel::Sse2)
        dirty = walkComposedBones<MultiplySse2>(bones, boneStates.data(), n);
    else if (channelled_)
        dirty = walkComposedBones<MultiplyReference>(bones, boneStates.data(), n);
    else if (kernel_ == SkinKernel::Avx2)
        dirty = walkBonesAvx2(bones, boneStates.data(), unitScaledBind_.data(), n);
    else if (kernel_ == SkinKernel::Sse2)
        dirty = walkBones<MultiplySse2>(bones, boneStates.data(), unitScaledBind_.data(), n);
    else
#else
    if (channelled_)
        dirty = walkComposedBones<MultiplyReference>(bones, boneStates.data(), n);
    else
#endif
        dirty = walkBones<MultiplyReference>(bones, boneStates.data(), unitScaledBind_.data(), n);

    const SkinPack& pack = activePack();
    if (!dirty.any) {
        // Nothing moved.
    } else if (kernel_ != SkinKernel::Reference && pack.usable) {
        if (pack.groups.empty()) {
            if (scaledNormals_) correctScaledNormals();
            clearDirty();
            return false;
        }
        computeSkinPalette(bones, boneStates.data(), n, palette_.data(), kernel_);
        // The whole skin: left to the caller, in one range or in blocks.
        if (dirty.all) return true;
        blendSkinPackedDirty(pack, palette_.data(), boneStates.data(), deformedPositions.data(),
                             deformedNormals.data());
    } else if (morphed) {
        blendSkinReferenceMorphed(skeleton->vertices.data(), skeleton->vertexCount, skeleton->normals.data(),
                                  skeleton->normalCount, bones, boneStates.data(), morph_->positions(),
                                  morph_->normals(), deformedPositions.data(), deformedNormals.data());
    } else {
        blendSkinReference(skeleton->vertices.data(), skeleton->vertexCount, skeleton->normals.data(),
                           skeleton->normalCount, boneStates.data(), deformedPositions.data(),
                           deformedNormals.data());
    }
    if (dirty.any && scaledNormals_) correctScaledNormals();
    clearDirty();
    return false;
}

void SkinDeformer::blendSkinRecords(size_t firstRecord, size_t endRecord) {
    blendSkinPackedRecords(activePack(), palette_.data(), deformedPositions.data(), deformedNormals.data(),
                           kernel_, firstRecord, endRecord);
}

void SkinDeformer::endDeform() {
    if (scaledNormals_) correctScaledNormals();
    clearDirty();
}

void SkinDeformer::correctScaledNormals() {
    const uint32_t n = skeleton->boneCount;
    if (normalMatrices_.size() != size_t(9) * n) return;  // sized at construction
    bool anyMirrored = false;
    for (uint32_t b = 0; b < n; ++b) {
        const float* m = boneStates[b].modelMatrix.m;
        const float* ib = skeleton->bones[b].inverseBind.m;
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] = double(m[4 * r]) * ib[c] + double(m[4 * r + 1]) * ib[4 + c] + double(m[4 * r + 2]) * ib[8 + c];
        // The inverse transpose is the cofactor matrix over the determinant;
        // a matrix that flattens a bone keeps its cofactors, the direction
        // the normals go to as it flattens.
        double cof[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
            }
        const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
        const double divisor = std::isfinite(det) && det != 0.0 ? det : 1.0;
        float* out = &normalMatrices_[size_t(9) * b];
        for (int k = 0; k < 9; ++k) out[k] = float(cof[k / 3][k % 3] / divisor);
        mirroredBones_[b] = det < 0.0;
        anyMirrored |= det < 0.0;
    }
    anyMirrored_ = anyMirrored;
    if (anyMirrored) {
        const SkinVertex* vertices = skeleton->vertices.data();
        for (uint32_t v = 0; v < skeleton->vertexCount; ++v) {
            const SkinVertex& vertex = vertices[v];
            float vote = 0.0f;
            for (uint32_t i = 0; i < vertex.influenceCount; ++i)
                vote += mirroredBones_[uint32_t(vertex.bones[i])] ? -vertex.weights[i] : vertex.weights[i];
            mirroredVertices_[v] = vote < 0.0f;
        }
    }
    const SkinNormal* normals = skeleton->normals.data();
    const SkinVertex* vertices = skeleton->vertices.data();
    // A morphed skin's normals start from the morphed bind shape.
    const Vec3* morphed = morph_ && morph_->active() ? morph_->normals() : nullptr;
    for (uint32_t k = 0; k < skeleton->normalCount; ++k) {
        const SkinNormal& normal = normals[k];
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        const Vec3& v = morphed ? morphed[k] : normal.normal;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (uint32_t i = 0; i < vertex.influenceCount; ++i) {
            const float w = vertex.weights[i];
            const float* t = &normalMatrices_[size_t(9) * uint32_t(vertex.bones[i])];
            x += w * (t[0] * v.x + t[1] * v.y + t[2] * v.z);
            y += w * (t[3] * v.x + t[4] * v.y + t[5] * v.z);
            z += w * (t[6] * v.x + t[7] * v.y + t[8] * v.z);
        }
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 0.0f && std::isfinite(length)) {
            x /= length;
            y /= length;
            z /= length;
        }
        deformedNormals[k] = Vec3(x, y, z);
    }
}

const SkinPack& SkinDeformer::activePack() const {
    // Morphed records carry the morphed bind shape; the same layout as the skeleton's.
    return morph_ && morph_->active() ? morph_->pack() : skeleton->pack();
}

void SkinDeformer::clearDirty() {
    for (BoneState& state : boneStates) state.dirty = false;
}

const Matrix4* SkinDeformer::boneModelMatrix(const char* name) const {
    const int32_t i = skeleton->findBone(name);
    if (uint32_t(i) >= skeleton->boneCount) return nullptr;
    return &boneStates[i].modelMatrix;
}
