// The skin loops of SkinDeformer::deform: each output is the weighted sum, in
// influence order and starting from (0, 0, 0), of weight × (bone's
// modelMatrix · bone-space input), every product rounded to float before it
// is added. Positions transform as points, normals as vectors (no
// translation); weights are used as stored.
//
// blendSkinReference is the plain per-vertex loop over the skeleton's
// records, honouring the dirty flags. The packed loops work from the
// skeleton's SkinPack and re-blend every item, so they stand in for the
// reference only when every bone is dirty; they perform the same float
// operations in the same order and give the same bits. They are built
// without FMA contraction for that reason.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "skeleton/bone_state.h"
#include "skeleton/skin_pack.h"

struct SkinVertex;
struct SkinNormal;

enum class SkinKernel {
    Reference,  // the per-vertex records loop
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

enum class SkinInput { Points, Vectors };

// Re-blends every item of side with at least one influence into out[item].
// products: scratch of 4 × (side.slotCapacity + 1) floats. kernel must be
// Sse2 or Avx2 and available.
void blendSkinPacked(const SkinPackSide& side, SkinInput input, const BoneState* states, float* products, Vec3* out,
                     SkinKernel kernel);
