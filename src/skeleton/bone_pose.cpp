#include "skeleton/bone_pose.h"

#include <cstddef>

#include "skeleton/bone_pose_rows.h"
#include "skeleton/bone_product.h"
#include "skeleton/skeleton.h"

namespace {

using namespace bone_product;
#if defined(__x86_64__)
using bone_pose_rows::rotationRowsFourSse2;
using bone_pose_rows::rotationRowsPairAvx2;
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

// poseUntranslated for four bones at once; four with a rotation that is
// not finite, or could overflow, take it one bone at a time.
inline void poseUntranslatedFourSse2(const Quaternion* q, BoneState* states) {
    Rows3 rows[4];
    if (!rotationRowsFourSse2(q, rows)) {
        for (int k = 0; k < 4; ++k) poseUntranslated(q[k], states[k]);
        return;
    }
    const __m128 zero = _mm_setzero_ps(), r3 = lastRowSse2();
    for (int k = 0; k < 4; ++k) {
        BoneState& state = states[k];
        float* rotation = state.rotationMatrix.m;
        _mm_storeu_ps(rotation, rows[k].r0);
        _mm_storeu_ps(rotation + 4, rows[k].r1);
        _mm_storeu_ps(rotation + 8, rows[k].r2);
        _mm_storeu_ps(rotation + 12, r3);
        state.dirty = true;
        state.scale = Vec3(1.0f, 1.0f, 1.0f);
        state.translation = Vec3();
        // Finite: the magnitudes were checked, so no product above
        // overflowed.
        float* local = state.localMatrix.m;
        _mm_storeu_ps(local, _mm_add_ps(rows[k].r0, zero));
        _mm_storeu_ps(local + 4, _mm_add_ps(rows[k].r1, zero));
        _mm_storeu_ps(local + 8, _mm_add_ps(rows[k].r2, zero));
        _mm_storeu_ps(local + 12, r3);
    }
}

void poseUntranslatedBonesSse2(const Quaternion* rotations, BoneState* states, uint32_t first, uint32_t n) {
    uint32_t i = first;
    for (; i + 4 <= n; i += 4) poseUntranslatedFourSse2(rotations + i, states + i);
    for (; i < n; ++i) poseUntranslated(rotations[i], states[i]);
}

// The same on AVX2 for two bones at once, bone i in the low four lanes and
// bone i + 1 in the high four (rotationRowsPairAvx2). A pair with an
// infinity, a NaN or a component too large to square takes the path above,
// one bone at a time.
__attribute__((target("avx2"))) inline void poseUntranslatedPairAvx2(const Quaternion* q, BoneState* states) {
    __m256 r0, r1, r2;
    if (!rotationRowsPairAvx2(q, r0, r1, r2)) {
        poseUntranslated(q[0], states[0]);
        poseUntranslated(q[1], states[1]);
        return;
    }
    const __m256 zero = _mm256_setzero_ps();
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

void poseRotations(SkinKernel kernel, const Quaternion* rotations, float rootHeight, BoneState* states, uint32_t n) {
    if (n == 0) return;
#if defined(__x86_64__)
    if (kernel == SkinKernel::Sse2 || kernel == SkinKernel::Avx2) {
        // Bone 0 carries the root height; every other bone has no translation.
        poseRoot(rotations[0], rootHeight, states[0]);
        if (kernel == SkinKernel::Avx2)
            poseUntranslatedBonesAvx2(rotations, states, 1, n);
        else
            poseUntranslatedBonesSse2(rotations, states, 1, n);
        return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) {
        BoneState& state = states[i];
        rotations[i].toMatrix(state.rotationMatrix);
        state.dirty = true;
        state.scale = Vec3(1.0f, 1.0f, 1.0f);
        // Only bone 0 carries the root height, whatever other roots there are.
        state.translation = i == 0 ? Vec3(0.0f, rootHeight, 0.0f) : Vec3();
    }
    composeLocals<MultiplyReference>(states, n);
}

