// The composed pose of bone channels (composeChannelLocals, bone_pose.h):
// its scalar model and the SSE2 and AVX2 kernels that give the model's bits.
#include "skeleton/bone_pose.h"

#include <cstddef>

#include "skeleton/bone_pose_rows.h"
#include "skeleton/bone_product.h"
#include "skeleton/skeleton.h"

namespace {

using namespace bone_product;

// The scalar model of the composed pose, bones first to n − 1.
void composeChannelLocalsModel(const Bone* bones, const Pose& pose, BoneState* states, uint32_t first, uint32_t n) {
    const Quaternion* rotations = pose.rotations();
    const uint8_t* channels = pose.boneChannels();
    const Vec3* translations = pose.boneTranslations();
    const Vec3* scales = pose.boneScales();
    Matrix4 bind, posed, height;
    for (uint32_t i = first; i < n; ++i) {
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

#if defined(__x86_64__)
using bone_pose_rows::rotationRows;
using bone_pose_rows::rotationRowsFourSse2;

// The right operand of a bone's bind product, rows 0 to 2 and row 3: the
// rotation (row 3 (0, 0, 0, 1)), or for bone 0 R · T(0, root height, 0).
// unitLast: rows 0 to 2 are finite and row 3 is exactly (+0, +0, +0, 1).
struct RightRows {
    Rows3 rows;
    __m128 r3;
    bool unitLast;
};

// One bone's channels: its bind, its translation (null: the bind
// position) and its scale (the channel's or the bind scale).
struct BoneChannels {
    const float* bind;
    const Vec3* translation;
    const Vec3* scale;
};

// The pose's channel arrays, read once a pose rather than once a bone (the
// stores between could change them as far as the compiler knows).
struct ChannelArrays {
    explicit ChannelArrays(const Pose& pose)
        : flags(pose.boneChannels()), translations(pose.boneTranslations()), scales(pose.boneScales()) {}
    BoneChannels of(const Bone& bone, uint32_t i) const {
        const uint8_t f = flags ? flags[i] : 0;
        return BoneChannels{bone.bindLocal.m, f & kPoseTranslation ? &translations[i] : nullptr,
                            f & kPoseScale ? &scales[i] : &bone.bindScale};
    }
    const uint8_t* flags;
    const Vec3* translations;
    const Vec3* scales;
};

// (s.x, s.y, s.z, 1), read without touching the float after s.
inline __m128 scaleRow(const Vec3& s) {
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&s.x));
    return _mm_movelh_ps(xy, _mm_unpacklo_ps(_mm_load_ss(&s.z), _mm_set_ss(1.0f)));
}

// The bind's last row times the right operand. Where the bind's last row
// is (0, 0, 0, 1) and the right operand's rows are finite with the last one
// exactly (+0, +0, +0, 1), the product's last row is that row (each zero a
// sum of signed zeros and a last +0), so it is stored without the products.
// So the bits are the model's for any input.
inline __m128 lastRowProduct(const float* bind, const RightRows& right) {
    const __m128 bindLast = _mm_loadu_ps(bind + 12), unit = lastRowSse2();
    const bool unitBind =
        _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(bindLast), _mm_castps_si128(unit))) == 0xFFFF;
    if (right.unitLast && unitBind) return unit;
    return rowProductSse2(bindLast, right.rows.r0, right.rows.r1, right.rows.r2, right.r3);
}

// Row r of the bind part times the right operand, the bind's last element
// the translation's where there is one: MultiplySse2's row.
inline __m128 bindRowSse2(const float* bindRow, const float* translation, const RightRows& right) {
    const __m128 a = _mm_loadu_ps(bindRow);
    const __m128 last = translation ? _mm_set1_ps(*translation) : _mm_shuffle_ps(a, a, 0xFF);
    __m128 row = _mm_mul_ps(_mm_shuffle_ps(a, a, 0x00), right.rows.r0);
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(a, a, 0x55), right.rows.r1));
    row = _mm_add_ps(row, _mm_mul_ps(_mm_shuffle_ps(a, a, 0xAA), right.rows.r2));
    return _mm_add_ps(row, _mm_mul_ps(last, right.r3));
}

// localMatrix = bind part · right · S with SSE2, one row per register, the
// scale multiplied into rows 0 to 2 whole: column 3 times 1 keeps its bits
// (a product's sum is never a signalling NaN, the one value a
// multiplication by 1 would change).
struct ComposeSse2 {
    static inline void local(const BoneChannels& c, const RightRows& right, Matrix4& out) {
        const float* t = c.translation ? &c.translation->x : nullptr;
        const __m128 s = scaleRow(*c.scale);
        _mm_storeu_ps(out.m, _mm_mul_ps(bindRowSse2(c.bind, t, right), s));
        _mm_storeu_ps(out.m + 4, _mm_mul_ps(bindRowSse2(c.bind + 4, t ? t + 1 : nullptr, right), s));
        _mm_storeu_ps(out.m + 8, _mm_mul_ps(bindRowSse2(c.bind + 8, t ? t + 2 : nullptr, right), s));
        _mm_storeu_ps(out.m + 12, lastRowProduct(c.bind, right));
    }
};

__attribute__((target("avx2"))) inline __m256 bothHalves(__m128 row) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(row), row, 1);
}

// The right operand with each row in both halves of a register.
struct RightRowsAvx2 {
    __m256 r0, r1, r2, r3;
};

__attribute__((target("avx2"))) inline RightRowsAvx2 bothHalves(const RightRows& right) {
    return RightRowsAvx2{bothHalves(right.rows.r0), bothHalves(right.rows.r1), bothHalves(right.rows.r2),
                         bothHalves(right.r3)};
}

// The same with AVX2: rows 0 and 1 in one register, rows 2 and 3 in
// another, each element the same operations in the same order. Row 3 is
// worked out too: its sums times 1 keep their bits, and it costs no more
// than row 2 alone with the test of the last row.
__attribute__((target("avx2"))) inline void composeLocalAvx2(const BoneChannels& c, const RightRowsAvx2& b,
                                                             Matrix4& out) {
    const __m256 a01 = _mm256_loadu_ps(c.bind);
    const __m256 a3 = c.translation ? _mm256_setr_m128(_mm_broadcast_ss(&c.translation->x),
                                                       _mm_broadcast_ss(&c.translation->y))
                                    : _mm256_permute_ps(a01, 0xFF);
    __m256 rows = _mm256_mul_ps(_mm256_permute_ps(a01, 0x00), b.r0);
    rows = _mm256_add_ps(rows, _mm256_mul_ps(_mm256_permute_ps(a01, 0x55), b.r1));
    rows = _mm256_add_ps(rows, _mm256_mul_ps(_mm256_permute_ps(a01, 0xAA), b.r2));
    rows = _mm256_add_ps(rows, _mm256_mul_ps(a3, b.r3));
    const __m256 a23 = _mm256_loadu_ps(c.bind + 8);
    const __m256 a33 = c.translation
                           ? _mm256_setr_m128(_mm_broadcast_ss(&c.translation->z), _mm_broadcast_ss(c.bind + 15))
                           : _mm256_permute_ps(a23, 0xFF);
    __m256 rows23 = _mm256_mul_ps(_mm256_permute_ps(a23, 0x00), b.r0);
    rows23 = _mm256_add_ps(rows23, _mm256_mul_ps(_mm256_permute_ps(a23, 0x55), b.r1));
    rows23 = _mm256_add_ps(rows23, _mm256_mul_ps(_mm256_permute_ps(a23, 0xAA), b.r2));
    rows23 = _mm256_add_ps(rows23, _mm256_mul_ps(a33, b.r3));
    const __m128 s = scaleRow(*c.scale);
    _mm256_storeu_ps(out.m, _mm256_mul_ps(rows, bothHalves(s)));
    _mm256_storeu_ps(out.m + 8, _mm256_mul_ps(rows23, _mm256_setr_m128(s, _mm_set1_ps(1.0f))));
}

struct ComposeAvx2 {
    __attribute__((target("avx2"))) static inline void local(const BoneChannels& c, const RightRows& right,
                                                             Matrix4& out) {
        composeLocalAvx2(c, bothHalves(right), out);
    }
};

// rotationMatrix, dirty, scale (1, 1, 1) and translation (0, 0, 0), the
// last two neighbours written by two stores.
inline void storeRotation(const Rows3& rows, BoneState& state) {
    float* r = state.rotationMatrix.m;
    _mm_storeu_ps(r, rows.r0);
    _mm_storeu_ps(r + 4, rows.r1);
    _mm_storeu_ps(r + 8, rows.r2);
    _mm_storeu_ps(r + 12, lastRowSse2());
    state.dirty = true;
    static_assert(offsetof(BoneState, translation) == offsetof(BoneState, scale) + 12, "scale, then translation");
    _mm_storeu_ps(&state.scale.x, _mm_setr_ps(1.0f, 1.0f, 1.0f, 0.0f));
    _mm_storel_pi(reinterpret_cast<__m64*>(&state.translation.y), _mm_setzero_ps());
}

// Bone 0: right = R · T(0, h, 0), each row MultiplySse2's row; its last row
// worked out too, as the model's (0·h is not 0 for an infinite h).
template <typename Compose>
inline void composeRoot(const Bone& bone, const Pose& pose, const ChannelArrays& arrays, BoneState& state) {
    const float h = pose.rootHeight();
    const Rows3 rotation = rotationRows(pose.rotations()[0]);
    storeRotation(rotation, state);
    state.translation.y = h;
    const __m128 t0 = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f), t1 = _mm_setr_ps(0.0f, 1.0f, 0.0f, h);
    const __m128 t2 = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f), t3 = lastRowSse2();
    RightRows right;
    right.rows = Rows3{rowProductSse2(rotation.r0, t0, t1, t2, t3), rowProductSse2(rotation.r1, t0, t1, t2, t3),
                       rowProductSse2(rotation.r2, t0, t1, t2, t3)};
    right.r3 = rowProductSse2(t3, t0, t1, t2, t3);
    right.unitLast = false;
    Compose::local(arrays.of(bone, 0), right, state.localMatrix);
}

// Bone i > 0 with its rotation's rows, one bone at a time; finite: they
// are finite.
template <typename Compose>
inline void composeBone(const Bone& bone, const ChannelArrays& arrays, uint32_t i, const Rows3& rotation, bool finite,
                        BoneState& state) {
    storeRotation(rotation, state);
    const RightRows right{rotation, lastRowSse2(), finite};
    Compose::local(arrays.of(bone, i), right, state.localMatrix);
}

// The SSE2 kernel of composeBones: a group of four rotations' rows at
// once, then one bone with its rotation's finite rows.
struct KernelSse2 {
    using Compose = ComposeSse2;
    using GroupRows = Rows3;
    static constexpr uint32_t kGroup = 4;
    static inline bool group(const Quaternion* q, Rows3* rows) { return rotationRowsFourSse2(q, rows); }
    static inline void bone(const BoneChannels& c, const Rows3& rows, BoneState& state) {
        storeRotation(rows, state);
        ComposeSse2::local(c, RightRows{rows, lastRowSse2(), true}, state.localMatrix);
    }
};

// storeRotation with four stores, not seven: the rows two at a time, and
// scale (1, 1, 1), translation (0, 0, 0) and the padding after them in one
// 32-byte store.
__attribute__((target("avx2"))) inline void storeRotationAvx2(const RightRowsAvx2& rows, BoneState& state) {
    static_assert(offsetof(BoneState, rotationMatrix) % 32 == 0 && offsetof(BoneState, scale) % 32 == 0 &&
                      offsetof(BoneState, localMatrix) >= offsetof(BoneState, scale) + 32,
                  "rotationMatrix and scale on 32-byte boundaries, 32 bytes from scale to localMatrix");
    float* r = state.rotationMatrix.m;
    _mm256_store_ps(r, _mm256_blend_ps(rows.r0, rows.r1, 0xF0));
    _mm256_store_ps(r + 8, _mm256_blend_ps(rows.r2, rows.r3, 0xF0));
    _mm256_store_ps(&state.scale.x, _mm256_setr_ps(1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f));
    state.dirty = true;
}

// The AVX2 kernel: a pair of rotations' rows at once (rotationRowsPairAvx2),
// each bone's rows then spread to both halves of a register.
struct KernelAvx2 {
    using Compose = ComposeAvx2;
    using GroupRows = RightRowsAvx2;
    static constexpr uint32_t kGroup = 2;
    __attribute__((target("avx2"))) static inline bool group(const Quaternion* q, RightRowsAvx2* rows) {
        __m256 r0, r1, r2;
        if (!bone_pose_rows::rotationRowsPairAvx2(q, r0, r1, r2)) return false;
        const __m256 zero = _mm256_setzero_ps();
        r0 = _mm256_blend_ps(r0, zero, 0x88);
        r1 = _mm256_blend_ps(r1, zero, 0x88);
        const __m256 r3 = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
        rows[0] = RightRowsAvx2{_mm256_permute2f128_ps(r0, r0, 0x00), _mm256_permute2f128_ps(r1, r1, 0x00),
                                _mm256_permute2f128_ps(r2, r2, 0x00), r3};
        rows[1] = RightRowsAvx2{_mm256_permute2f128_ps(r0, r0, 0x11), _mm256_permute2f128_ps(r1, r1, 0x11),
                                _mm256_permute2f128_ps(r2, r2, 0x11), r3};
        return true;
    }
    __attribute__((target("avx2"))) static inline void bone(const BoneChannels& c, const RightRowsAvx2& rows,
                                                            BoneState& state) {
        storeRotationAvx2(rows, state);
        composeLocalAvx2(c, rows, state.localMatrix);
    }
};

// Bones 1 to n − 1, a group of rotations at once where they can be
// (toMatrix's bits either way).
template <typename Kernel>
inline void composeBones(const Bone* bones, const Pose& pose, BoneState* states, uint32_t n) {
    using Compose = typename Kernel::Compose;
    const uint32_t size = Kernel::kGroup;
    const ChannelArrays arrays(pose);
    composeRoot<Compose>(bones[0], pose, arrays, states[0]);
    const Quaternion* rotations = pose.rotations();
    uint32_t i = 1;
    typename Kernel::GroupRows rows[size];
    for (; i + size <= n; i += size) {
        if (Kernel::group(rotations + i, rows)) {
            for (uint32_t k = 0; k < size; ++k) Kernel::bone(arrays.of(bones[i + k], i + k), rows[k], states[i + k]);
            continue;
        }
        for (uint32_t k = 0; k < size; ++k)
            composeBone<Compose>(bones[i + k], arrays, i + k, rotationRows(rotations[i + k]), false, states[i + k]);
    }
    for (; i < n; ++i) composeBone<Compose>(bones[i], arrays, i, rotationRows(rotations[i]), false, states[i]);
}

void composeBonesSse2(const Bone* bones, const Pose& pose, BoneState* states, uint32_t n) {
    composeBones<KernelSse2>(bones, pose, states, n);
}

// flatten: every step inside this AVX2 function.
__attribute__((target("avx2"), flatten)) void composeBonesAvx2(const Bone* bones, const Pose& pose,
                                                              BoneState* states, uint32_t n) {
    composeBones<KernelAvx2>(bones, pose, states, n);
}
#endif

}  // namespace

void composeChannelLocals(SkinKernel kernel, const Bone* bones, const Pose& pose, BoneState* states, uint32_t n) {
    if (n == 0) return;
#if defined(__x86_64__)
    if (kernel == SkinKernel::Avx2) return composeBonesAvx2(bones, pose, states, n);
    if (kernel == SkinKernel::Sse2) return composeBonesSse2(bones, pose, states, n);
#endif
    (void)kernel;
    composeChannelLocalsModel(bones, pose, states, 0, n);
}
