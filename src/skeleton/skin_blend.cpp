#include "skeleton/skin_blend.h"

#include <algorithm>
#include <cstring>

#include "core/vector_isa.h"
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
//   normal[r]   = (B[0][r]·nx + B[1][r]·ny) + B[2][r]·nz
// with B[c] the c-th column. The eight-lane loop transforms the position and
// the normal in one go, the normal taking a column of −0 where the position
// takes the translation: x + (−0) is x for every x, −0 included. With
// states, only vertices with a dirty bone (and their normals) are blended.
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
            for (uint32_t j = 0; j < n && !dirty; ++j) dirty = states[at.influence[j].paletteOffset / kPaletteFloats].dirty;
            if (!dirty) continue;
        }
        float b[16];
        const float* s = palette + at.influence[0].paletteOffset;
        const float w0 = at.influence[0].weight;
        for (uint32_t e = 0; e < 16; ++e) b[e] = w0 * s[e];
        for (uint32_t j = 1; j < n; ++j) {
            const float* sj = palette + at.influence[j].paletteOffset;
            const float wj = at.influence[j].weight;
            for (uint32_t e = 0; e < 16; ++e) b[e] = b[e] + wj * sj[e];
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

static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 16, "the aligned loads count on 16-byte heap blocks");

inline void store3(Vec3* out, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
    _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

// All 16 bytes, the last 4 over the next output's x (see SkinPackGroup).
template <bool kWide>
inline void storeOutput(Vec3* out, __m128 v) {
    if (kWide)
        _mm_storeu_ps(&out->x, v);
    else
        store3(out, v);
}

// Palette floats 16 to 27 of an SSE2 entry: the first three columns of the
// skinning matrix, each with one element of the translation in its last
// lane, (c0.xyz, c3.x), (c1.xyz, c3.y), (c2.xyz, c3.z). The blend is the
// same sum for every element, so it blends the twelve floats that matter in
// three registers, and the translation is gathered from the last lanes once
// per vertex.
constexpr uint32_t kSse2Packed = 16;

// Lane k of v in all four lanes; pshufd needs no copy of its source.
template <int k>
inline __m128 splat(__m128i v) {
    return _mm_castsi128_ps(_mm_shuffle_epi32(v, k * 0x55));
}

// The weight of influence j in all four lanes. With the count known (the
// loop unrolled), influences j and j + 1 of a pair share one 16-byte load:
// (offset, weight, offset, weight).
template <uint32_t kCount>
inline __m128 influenceWeight(const SkinPackInfluence* influence, uint32_t j) {
    if (kCount < 2 || (j == kCount - 1 && kCount % 2)) return _mm_set1_ps(influence[j].weight);
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(influence + (j & ~1u)));
    return j % 2 ? splat<3>(pair) : splat<1>(pair);
}

// kCount: the group's influence count when it is known here, 0 otherwise.
// kUnit: a group of single influences of weight 1, whose blend is the
// bone's matrix as it stands. kWide: the group's wideStores.
template <uint32_t kCount, bool kUnit, bool kWide>
void blendGroupSse2(const SkinPack& pack, const SkinPackGroup& group, const float* palette, Vec3* positions,
                    Vec3* normals) {
    // The palette and the records are 16-byte aligned (heap blocks, 64 and
    // 32-byte entries), so every load can be an operand of the product.
    const uint32_t n = kCount ? kCount : group.influenceCount;
    GroupCursor at(pack, group);
    // One induction variable: the records' end.
    const SkinPackVertex* const end = at.vertex + group.vertexCount;
    for (; at.vertex != end; ++at.vertex, at.influence += n) {
        __m128 c0, c1, c2, t;
        if (kUnit) {
            const float* s = palette + at.influence[0].paletteOffset;
            c0 = _mm_load_ps(s);
            c1 = _mm_load_ps(s + 4);
            c2 = _mm_load_ps(s + 8);
            t = _mm_load_ps(s + 12);
        } else {
            const float* s = palette + at.influence[0].paletteOffset + kSse2Packed;
            const __m128 w0 = influenceWeight<kCount>(at.influence, 0);
            c0 = _mm_mul_ps(w0, _mm_load_ps(s));
            c1 = _mm_mul_ps(w0, _mm_load_ps(s + 4));
            c2 = _mm_mul_ps(w0, _mm_load_ps(s + 8));
            for (uint32_t j = 1; j < n; ++j) {
                const float* sj = palette + at.influence[j].paletteOffset + kSse2Packed;
                const __m128 wj = influenceWeight<kCount>(at.influence, j);
                c0 = _mm_add_ps(c0, _mm_mul_ps(wj, _mm_load_ps(sj)));
                c1 = _mm_add_ps(c1, _mm_mul_ps(wj, _mm_load_ps(sj + 4)));
                c2 = _mm_add_ps(c2, _mm_mul_ps(wj, _mm_load_ps(sj + 8)));
            }
            // (c3.x, c3.y, c3.z, c3.z) from the last lanes.
            t = _mm_shuffle_ps(_mm_unpackhi_ps(c0, c1), c2, _MM_SHUFFLE(3, 3, 3, 2));
        }
        // The fourth lanes carry junk from here on: a wide store writes it
        // over the next output's x, which is written again later.
        const SkinPackVertex& v = *at.vertex;
        const __m128i point = _mm_load_si128(reinterpret_cast<const __m128i*>(&v.x));
        const __m128 p = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, splat<0>(point)), _mm_mul_ps(c1, splat<1>(point))),
                       _mm_mul_ps(c2, splat<2>(point))),
            t);
        storeOutput<kWide>(positions + v.position, p);
        if (v.normal != SkinPackVertex::kNoNormal) {
            const __m128i normal = _mm_load_si128(reinterpret_cast<const __m128i*>(&v.nx));
            const __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, splat<0>(normal)), _mm_mul_ps(c1, splat<1>(normal))),
                                        _mm_mul_ps(c2, splat<2>(normal)));
            storeOutput<kWide>(normals + v.normal, r);
        }
    }
}

// The same on eight lanes. The blend keeps columns 0 and 1 in one register,
// 2 and 3 in the other; the transform puts the position in the low four
// lanes and the normal in the high four, each column in both halves (the
// translation in the low half, −0 in the high one). Built for AVX2 but not
// FMA.
template <uint32_t kCount, bool kUnit, bool kWide>
__attribute__((target("avx2"))) void blendGroupAvx2(const SkinPack& pack, const SkinPackGroup& group,
                                                    const float* palette, Vec3* positions, Vec3* normals) {
    const uint32_t n = kCount ? kCount : group.influenceCount;
    GroupCursor at(pack, group);
    const size_t count = group.vertexCount;
    const __m256 negativeZero = _mm256_set1_ps(-0.0f);
    for (size_t i = 0; i < count; ++i, ++at.vertex, at.influence += n) {
        const float* s = palette + at.influence[0].paletteOffset;
        __m256 b01 = _mm256_setzero_ps(), b23 = _mm256_setzero_ps();
        if (!kUnit) {
            const __m256 w0 = _mm256_broadcast_ss(&at.influence[0].weight);
            b01 = _mm256_mul_ps(w0, _mm256_loadu_ps(s));
            b23 = _mm256_mul_ps(w0, _mm256_loadu_ps(s + 8));
            for (uint32_t j = 1; j < n; ++j) {
                const float* sj = palette + at.influence[j].paletteOffset;
                const __m256 wj = _mm256_broadcast_ss(&at.influence[j].weight);
                b01 = _mm256_add_ps(b01, _mm256_mul_ps(wj, _mm256_loadu_ps(sj)));
                b23 = _mm256_add_ps(b23, _mm256_mul_ps(wj, _mm256_loadu_ps(sj + 8)));
            }
        }
        const SkinPackVertex& v = *at.vertex;
        // (x, y, z, · | nx, ny, nz, ·): the record as it is laid out.
        const __m256 in = _mm256_loadu_ps(&v.x);
        __m256 c0, c1, c2, c3;
        if (kUnit) {
            // The bone's columns, already in both halves.
            c0 = _mm256_loadu_ps(s + 16);
            c1 = _mm256_loadu_ps(s + 24);
            c2 = _mm256_loadu_ps(s + 32);
            c3 = _mm256_loadu_ps(s + 40);
        } else {
            c0 = _mm256_permute2f128_ps(b01, b01, 0x00);
            c1 = _mm256_permute2f128_ps(b01, b01, 0x11);
            c2 = _mm256_permute2f128_ps(b23, b23, 0x00);
            c3 = _mm256_permute2f128_ps(b23, negativeZero, 0x21);
        }
        const __m256 r = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c0, _mm256_permute_ps(in, 0x00)),
                                        _mm256_mul_ps(c1, _mm256_permute_ps(in, 0x55))),
                          _mm256_mul_ps(c2, _mm256_permute_ps(in, 0xAA))),
            c3);
        storeOutput<kWide>(positions + v.position, _mm256_castps256_ps128(r));
        if (v.normal != SkinPackVertex::kNoNormal) storeOutput<kWide>(normals + v.normal, _mm256_extractf128_ps(r, 1));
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
        case SkinKernel::Avx2:
            return avx2Allowed();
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
        // The layout of the loop blendRecords will run.
        const bool eightLanes = kernel == SkinKernel::Avx2 && skinKernelAvailable(SkinKernel::Avx2);
        for (uint32_t b = 0; b < n; ++b) {
            float* entry = palette + kPaletteFloats * size_t(b);
            paletteEntrySse2(states[b].modelMatrix, bones[b].inverseBind, entry);
            if (eightLanes) {
                for (int c = 0; c < 4; ++c) {
                    std::memcpy(entry + 16 + 8 * c, entry + 4 * c, 16);
                    if (c < 3)
                        std::memcpy(entry + 20 + 8 * c, entry + 4 * c, 16);
                    else
                        std::fill(entry + 20 + 8 * c, entry + 24 + 8 * c, -0.0f);
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    std::memcpy(entry + kSse2Packed + 4 * c, entry + 4 * c, 12);
                    entry[kSse2Packed + 4 * c + 3] = entry[12 + c];
                }
            }
        }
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

namespace {

using GroupLoop = void (*)(const SkinPack&, const SkinPackGroup&, const float*, Vec3*, Vec3*);

#if DRAVIK_SKIN_X86
template <template <uint32_t, bool, bool> class Loop, bool kWide>
GroupLoop loopFor(const SkinPackGroup& group) {
    switch (group.influenceCount) {
        case 1: return group.unitWeight ? &Loop<1, true, kWide>::run : &Loop<1, false, kWide>::run;
        case 2: return &Loop<2, false, kWide>::run;
        case 3: return &Loop<3, false, kWide>::run;
        case 4: return &Loop<4, false, kWide>::run;
        default: return &Loop<0, false, kWide>::run;
    }
}

template <uint32_t kCount, bool kUnit, bool kWide>
struct Sse2Loop {
    // On the measuring machine (Zen 5) a loop this dense runs up to a third
    // slower when the 64-byte line it starts in holds more than about 14 of
    // its instructions; functions that start on a line keep where the loops
    // fall from moving with the code around them.
    __attribute__((aligned(64))) static void run(const SkinPack& pack, const SkinPackGroup& group,
                                                 const float* palette, Vec3* positions, Vec3* normals) {
        blendGroupSse2<kCount, kUnit, kWide>(pack, group, palette, positions, normals);
    }
};

template <uint32_t kCount, bool kUnit, bool kWide>
struct Avx2Loop {
    static void run(const SkinPack& pack, const SkinPackGroup& group, const float* palette, Vec3* positions,
                    Vec3* normals) {
        blendGroupAvx2<kCount, kUnit, kWide>(pack, group, palette, positions, normals);
    }
};
#endif

}  // namespace

namespace {

// The records firstRecord to endRecord (exclusive), group by group. wide:
// the groups that may store 16 bytes do; without it every output is stored
// as its 12 bytes, with the same bits.
void blendRecords(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals, SkinKernel kernel,
                  size_t firstRecord, size_t endRecord, bool wide) {
    for (const SkinPackGroup& whole : pack.groups) {
        // The part of the group inside the range, as a group of its own.
        const size_t first = std::max(firstRecord, whole.firstVertex);
        const size_t end = std::min(endRecord, whole.firstVertex + whole.vertexCount);
        if (first >= end) continue;
        SkinPackGroup group = whole;
        group.firstVertex = first;
        group.vertexCount = end - first;
        group.firstInfluence = whole.firstInfluence + (first - whole.firstVertex) * whole.influenceCount;
        group.wideStores = wide && whole.wideStores;
        GroupLoop loop = nullptr;
#if DRAVIK_SKIN_X86
        if (kernel == SkinKernel::Avx2 && skinKernelAvailable(SkinKernel::Avx2))
            loop = group.wideStores ? loopFor<Avx2Loop, true>(group) : loopFor<Avx2Loop, false>(group);
        else if (kernel == SkinKernel::Sse2 || kernel == SkinKernel::Avx2)
            loop = group.wideStores ? loopFor<Sse2Loop, true>(group) : loopFor<Sse2Loop, false>(group);
#endif
        (void)kernel;
        if (loop)
            loop(pack, group, palette, positions, normals);
        else
            blendGroupScalar(pack, group, palette, nullptr, positions, normals);
    }
}

}  // namespace

void blendSkinPacked(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals, SkinKernel kernel) {
    blendRecords(pack, palette, positions, normals, kernel, 0, pack.vertices.size(), true);
}

void blendSkinPackedRecords(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals,
                            SkinKernel kernel, size_t firstRecord, size_t endRecord) {
    blendRecords(pack, palette, positions, normals, kernel, firstRecord, endRecord, false);
}

void blendSkinPackedDirty(const SkinPack& pack, const float* palette, const BoneState* states, Vec3* positions,
                          Vec3* normals) {
    for (const SkinPackGroup& group : pack.groups) blendGroupScalar(pack, group, palette, states, positions, normals);
}
