// The skin loops of SkinDeformer::deform.
//
// blendSkinReference is the per-influence loop over the skeleton's records:
// each output is the weighted sum, in influence order and starting from
// (0, 0, 0), of weight × (bone's modelMatrix · bone-space input), every
// product rounded to float before it is added. Positions transform as
// points, normals as vectors (no translation); weights are used as stored.
// It honours the dirty flags.
//
// The packed loops work from the skeleton's SkinPack (see skin_pack.h): per
// vertex they blend the skinning matrices of its bones by its weights and
// transform the bind-pose position and normals once by that blend. Their results differ from the reference's in rounding only
// (docs/performance.md gives the bound); the scalar, SSE2 and AVX2 versions
// perform the same float operations in the same order and give the same
// bits as each other. None of them may be built with FMA contraction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/vec3.h"
#include "skeleton/bone_state.h"
#include "skeleton/skin_pack.h"

struct Bone;
struct SkinVertex;
struct SkinNormal;

enum class SkinKernel {
    Reference,  // the per-influence records loop
    Scalar,     // packed, plain C++: the model the vector loops follow
    Sse2,       // packed, four lanes
    Avx2,       // packed, eight lanes; only where the processor has AVX2
};

// The fastest kernel this processor runs.
SkinKernel bestSkinKernel();
// Whether this processor runs kernel.
bool skinKernelAvailable(SkinKernel kernel);

// Vertex k is re-blended when it has an influence whose bone is dirty;
// normal k when its vertex is; everything else keeps its value.
void blendSkinReference(const SkinVertex* vertices, uint32_t vertexCount, const SkinNormal* normals,
                        uint32_t normalCount, const BoneState* states, Vec3* positions, Vec3* normalsOut);

// palette[kPaletteFloats b ..] = the columns of states[b].modelMatrix · bones[b].inverseBind
// (each element as Matrix4::setProduct rounds it), for every bone b < n. The
// inverse bind's last row is taken as (0, 0, 0, 1), as the bone-space
// positions of the per-influence loop take it. For Avx2 the entry goes on
// with the same columns in both halves of eight floats: (c0 | c0), (c1 | c1),
// (c2 | c2), (c3 | −0), which the single-influence loop reads as they stand;
// for Sse2 (or Avx2 where the processor has none) with the first three
// columns, each with one element of the translation in its last lane:
// (c0.xyz, c3.x), (c1.xyz, c3.y), (c2.xyz, c3.z). kernel must not be Reference.
void computeSkinPalette(const Bone* bones, const BoneState* states, uint32_t n, float* palette, SkinKernel kernel);

// Re-blends every vertex and normal in pack from palette. kernel must not be
// Reference, and must be available.
void blendSkinPacked(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals, SkinKernel kernel);
// The same for the records firstRecord to endRecord (exclusive) of
// pack.vertices only, with the whole pass's bits. Each output is stored as
// its own 12 bytes, never 16 over the next one, so ranges cut by
// cutSkinBlocks (skin_blocks.h), which share no output, may run in any order
// or at once; other ranges must run in record order.
void blendSkinPackedRecords(const SkinPack& pack, const float* palette, Vec3* positions, Vec3* normals,
                            SkinKernel kernel, size_t firstRecord, size_t endRecord);
// The same for the vertices with a dirty bone and their normals only, in
// the scalar model; the others keep their values.
void blendSkinPackedDirty(const SkinPack& pack, const float* palette, const BoneState* states, Vec3* positions,
                          Vec3* normals);
