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

// One group's records: the vertices and their influences.
struct GroupCursor {
    const SkinPackVertex* vertex;
    const SkinPackInfluence* influence;

    GroupCursor(const SkinPack& pack, const SkinPackGroup& group)
        : vertex(pack.vertices.data() + group.firstVertex),
          influence(pack.influences.data() + group.firstInfluence) {}
};

// The model the vector loops follow, element by element:
//   B = w0·S0, then B = B + wj·Sj for j = 1, 2, ...
//   position[r] = ((B[0][r]·x + B[1][r]·y) + B[2][r]·z) + B[3][r]
//   normal[r]   = (B[0][r]·x + B[1][r]·y) + B[2][r]·z
// with B[c] the c-th column. With states, only vertices with a dirty bone
// (and their normals) are blended.
void blendGroupScalar(const SkinPack& pack, const SkinPackGroup& group, const float* palette,
                      const BoneState* states, Vec3* positions, Vec3* normals) {
    const uint32_t n = group.influenceCount;
    GroupCursor at(pack, group);
    // A local count: the stores could alias the group as far as the
    // compiler knows, and would make it read the count again every vertex.
    const size_t count = group.vertexCount;
    for (size_t i = 0; i < count; ++i, ++at.vertex, at.influence += n) {
        if (states) {
            bool dirty = false;
            for (uint32_t j = 0; j < n && !dirty; ++j) dirty = states[at.influence[j].paletteOffset / 16].dirty;
            if (!dirty) continue;
        }
        float b[kPaletteFloats];
        const float* s = palette + at.influence[0].paletteOffset;
        const float w0 = at.influence[0].weight;
        for (uint32_t e = 0; e < kPaletteFloats; ++e) b[e] = w0 * s[e];
        for (uint32_t j = 1; j < n; ++j) {
            const float* sj = palette + at.influence[j].paletteOffset;
            const float wj = at.influence[j].weight;
            for (uint32_t e = 0; e < kPaletteFloats; ++e) b[e] = b[e] + wj * sj[e];
        }
        const SkinPackVertex& v = *at.vertex;
        Vec3& p = positions[v.position];
        p.x = ((b[0] * v.x + b[4] * v.y) + b[8] * v.z) + b[12];
        p.y = ((b[1] * v.x + b[5] * v.y) + b[9] * v.z) + b[13];
        p.z = ((b[2] * v.x + b[6] * v.y) + b[10] * v.z) + b[14];
        if (v.normal != SkinPackVertex::kNoNormal) {
            Vec3& r = normals[v.normal];
            r.x = (b[0] * v.nx + b[4] * v.ny) + b[8] * v.nz;
            r.y = (b[1] * v.nx + b[5] * v.ny) + b[9] * v.nz;
            r.z = (b[2] * v.nx + b[6] * v.ny) + b[10] * v.nz;
        }
    }
}

#if DRAVIK_SKIN_X86

inline void store3(Vec3* out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

// kCount: the group's influence count when it is known here, 0 otherwise.
template <uint32_t kCount, bool kUnit = false>
void blendGroupSse2(const SkinPack& pack, const SkinPackGroup& group, const float* palette, Vec3* positions,
                    Vec3* normals) {
    const uint32_t n = kCount ? kCount : group.influenceCount;
    GroupCursor at(pack, group);
    // A local count: the stores could alias the group as far as the
    // compiler knows, and would make it read the count again every vertex.
    const size_t count = group.vertexCount;
    for (size_t i = 0; i < count; ++i, ++at.vertex, at.influence += n) {
        const float* s = palette + at.influence[0].paletteOffset;
        const __m128 w0 = _mm_set1_ps(at.influence[0].weight);
        __m128 b0 = kUnit ? _mm_loadu_ps(s) : _mm_mul_ps(w0, _mm_loadu_ps(s));
        __m128 b1 = kUnit ? _mm_loadu_ps(s + 4) : _mm_mul_ps(w0, _mm_loadu_ps(s + 4));
        __m128 b2 = kUnit ? _mm_loadu_ps(s + 8) : _mm_mul_ps(w0, _mm_loadu_ps(s + 8));
        __m128 b3 = kUnit ? _mm_loadu_ps(s + 12) : _mm_mul_ps(w0, _mm_loadu_ps(s + 12));
        for (uint32_t j = 1; j < n; ++j) {
            const float* sj = palette + at.influence[j].paletteOffset;
            const __m128 wj = _mm_set1_ps(at.influence[j].weight);
            b0 = _mm_add_ps(b0, _mm_mul_ps(wj, _mm_loadu_ps(sj)));
            b1 = _mm_add_ps(b1, _mm_mul_ps(wj, _mm_loadu_ps(sj + 4)));
            b2 = _mm_add_ps(b2, _mm_mul_ps(wj, _mm_loadu_ps(sj + 8)));
            b3 = _mm_add_ps(b3, _mm_mul_ps(wj, _mm_loadu_ps(sj + 12)));
        }
        const SkinPackVertex& v = *at.vertex;
        const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_set1_ps(v.x)),
                                                          _mm_mul_ps(b1, _mm_set1_ps(v.y))),
                                               _mm_mul_ps(b2, _mm_set1_ps(v.z))),
                                    b3);
        store3(positions + v.position, p);
        if (v.normal != SkinPackVertex::kNoNormal) {
            const __m128 r = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(b0, _mm_set1_ps(v.nx)), _mm_mul_ps(b1, _mm_set1_ps(v.ny))),
                _mm_mul_ps(b2, _mm_set1_ps(v.nz)));
            store3(normals + v.normal, r);
        }
    }
}

// The same on eight lanes: columns 0 and 1 of the blend in one register,
// 2 and 3 in the other. Built for AVX2 but not FMA.
// kUnit: a group of single influences of weight 1, whose blend is the
// bone's matrix as it stands.
template <uint32_t kCount, bool kUnit = false>
__attribute__((target("avx2"))) void blendGroupAvx2(const SkinPack& pack, const SkinPackGroup& group,
                                                    const float* palette, Vec3* positions, Vec3* normals) {
    const uint32_t n = kCount ? kCount : group.influenceCount;
    GroupCursor at(pack, group);
    // A local count: the stores could alias the group as far as the
    // compiler knows, and would make it read the count again every vertex.
    const size_t count = group.vertexCount;
    for (size_t i = 0; i < count; ++i, ++at.vertex, at.influence += n) {
        const float* s = palette + at.influence[0].paletteOffset;
        __m128 b0, b1, b2, b3;
        if (kUnit) {
            b0 = _mm_loadu_ps(s);
            b1 = _mm_loadu_ps(s + 4);
            b2 = _mm_loadu_ps(s + 8);
            b3 = _mm_loadu_ps(s + 12);
        } else {
            const __m256 w0 = _mm256_broadcast_ss(&at.influence[0].weight);
            __m256 b01 = _mm256_mul_ps(w0, _mm256_loadu_ps(s));
            __m256 b23 = _mm256_mul_ps(w0, _mm256_loadu_ps(s + 8));
            for (uint32_t j = 1; j < n; ++j) {
                const float* sj = palette + at.influence[j].paletteOffset;
                const __m256 wj = _mm256_broadcast_ss(&at.influence[j].weight);
                b01 = _mm256_add_ps(b01, _mm256_mul_ps(wj, _mm256_loadu_ps(sj)));
                b23 = _mm256_add_ps(b23, _mm256_mul_ps(wj, _mm256_loadu_ps(sj + 8)));
            }
            b0 = _mm256_castps256_ps128(b01);
            b1 = _mm256_extractf128_ps(b01, 1);
            b2 = _mm256_castps256_ps128(b23);
            b3 = _mm256_extractf128_ps(b23, 1);
        }
        const SkinPackVertex& v = *at.vertex;
        const __m128 p = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, _mm_broadcast_ss(&v.x)),
                                                          _mm_mul_ps(b1, _mm_broadcast_ss(&v.y))),
                                               _mm_mul_ps(b2, _mm_broadcast_ss(&v.z))),
                                    b3);
        store3(positions + v.position, p);
        if (v.normal != SkinPackVertex::kNoNormal) {
            const __m128 r = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(b0, _mm_broadcast_ss(&v.nx)), _mm_mul_ps(b1, _mm_broadcast_ss(&v.ny))),
                _mm_mul_ps(b2, _mm_broadcast_ss(&v.nz)));
            store3(normals + v.normal, r);
        }
    }
}

// Columns of a · affine(b), each element rounded as Matrix4::setProduct
// rounds it: row r of the product is ((a[r][0]·b0 + a[r][1]·b1) + a[r][2]·b2)
// + a[r][3]·b3 with bk the rows of b, b3 taken as (0, 0, 0, 1); the four rows
// are then transposed into columns.
void paletteEntrySse2(const Matrix4& a, const Matrix4& b, float* out) {
    const __m128 b0 = _mm_loadu_ps(b.m), b1 = _mm_loadu_ps(b.m + 4);
    const __m128 b2 = _mm_loadu_ps(b.m + 8), b3 = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    __m128 rows[4];
    for (int r = 0; r < 4; ++r) {
        const float* ar = a.m + 4 * r;
        __m128 row = _mm_mul_ps(_mm_set1_ps(ar[0]), b0);
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[1]), b1));
        row = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[2]), b2));
        rows[r] = _mm_add_ps(row, _mm_mul_ps(_mm_set1_ps(ar[3]), b3));
    }
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(out + 4 * c, rows[c]);
}

#endif  // DRAVIK_SKIN_X86

}  // namespace

bool skinKernelAvailable(SkinKernel kernel) {
    switch (kernel) {
        case SkinKernel::Reference:
        case SkinKernel::Scalar:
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
    return SkinKernel::Scalar;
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

void computeSkinPalette(const Bone* bones, const BoneState* states, uint32_t n, float* palette, SkinKernel kernel) {
#if DRAVIK_SKIN_X86
    if (kernel == SkinKernel::Sse2 || kernel == SkinKernel::Avx2) {
        for (uint32_t b = 0; b < n; ++b)
            paletteEntrySse2(states[b].modelMatrix, bones[b].inverseBind, palette + kPaletteFloats * size_t(b));
        return;
    }
#endif
    (void)kernel;
    for (uint32_t b = 0; b < n; ++b) {
        Matrix4 affine = bones[b].inverseBind, s;
        affine.m[12] = affine.m[13] = affine.m[14] = 0.0f;
        affine.m[15] = 1.0f;
        s.setProduct(states[b].modelMatrix, affine);
        float* out = palette + kPaletteFloats * size_t(b);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) out[4 * c + r] = s.m[4 * r + c];
    }
}

void blendSkinPacked(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals, SkinKernel kernel) {
    for (const SkinPackGroup& group : pack.groups) {
#if DRAVIK_SKIN_X86
        if (kernel == SkinKernel::Avx2 && skinKernelAvailable(SkinKernel::Avx2)) {
            switch (group.influenceCount) {
                case 1:
                    if (group.unitWeight)
                        blendGroupAvx2<1, true>(pack, group, palette, positions, normals);
                    else
                        blendGroupAvx2<1>(pack, group, palette, positions, normals);
                    break;
                case 2: blendGroupAvx2<2>(pack, group, palette, positions, normals); break;
                case 3: blendGroupAvx2<3>(pack, group, palette, positions, normals); break;
                case 4: blendGroupAvx2<4>(pack, group, palette, positions, normals); break;
                default: blendGroupAvx2<0>(pack, group, palette, positions, normals); break;
            }
            continue;
        }
        if (kernel == SkinKernel::Sse2 || kernel == SkinKernel::Avx2) {
            switch (group.influenceCount) {
                case 1:
                    if (group.unitWeight)
                        blendGroupSse2<1, true>(pack, group, palette, positions, normals);
                    else
                        blendGroupSse2<1>(pack, group, palette, positions, normals);
                    break;
                case 2: blendGroupSse2<2>(pack, group, palette, positions, normals); break;
                case 3: blendGroupSse2<3>(pack, group, palette, positions, normals); break;
                case 4: blendGroupSse2<4>(pack, group, palette, positions, normals); break;
                default: blendGroupSse2<0>(pack, group, palette, positions, normals); break;
            }
            continue;
        }
#endif
        (void)kernel;
        blendGroupScalar(pack, group, palette, nullptr, positions, normals);
    }
}

void blendSkinPackedDirty(const SkinPack& pack, const float* palette, const BoneState* states, Vec3* positions,
                          Vec3* normals) {
    for (const SkinPackGroup& group : pack.groups) blendGroupScalar(pack, group, palette, states, positions, normals);
}
