// SkinPack: the skin regrouped once at load for the fast deform loop, which
// blends each vertex's bone matrices first and transforms the vertex and its
// normals once by the blend:
//
//   S(b)     = modelMatrix(b) · inverseBind(b)        per bone, per frame
//   B        = w0·S(b0) + w1·S(b1) + ...              per vertex
//   position = B · (p, 1),  normal = B · (n, 0)
//
// with p and n the bind-pose model-space position and normal as read from
// the file. That reads one position and one normal per vertex instead of one
// bone-space pair per influence, and needs no scratch; the price is a
// different rounding from the per-influence sum (docs/performance.md gives
// the bound).
//
// Vertices are grouped by influence count, so each group's loop knows its
// count, and single influences of weight 1 have a group of their own; within
// a group vertices keep file order, those whose outputs may be stored 16
// bytes at a time (in a group of their own) first. A vertex record carries one
// normal that belongs to the vertex (a normal belongs to the vertex it names,
// Skeleton's SkinNormal::vertex) or none; a vertex with several normals is
// repeated, one record per normal. Vertices without influences, and normals
// without a vertex or whose vertex has none, are in no record and keep
// their values, as in the per-influence loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/fresh_memory.h"

struct alignas(16) SkinPackVertex {
    static constexpr uint32_t kNoNormal = 0xFFFFFFFFu;
    float x, y, z;       // position, bind pose, model space
    uint32_t position;   // index into the deformed positions
    float nx, ny, nz;    // normal, bind pose, model space
    uint32_t normal;     // index into the deformed normals, or kNoNormal
};
static_assert(sizeof(SkinPackVertex) == 32, "two records per cache line");

// Floats per bone in a skinning palette (skin_blend.h): the four columns of
// modelMatrix · inverseBind, four floats each, then the same columns laid
// out for the vector loop that blends them (computeSkinPalette).
constexpr uint32_t kPaletteFloats = 48;

struct SkinPackInfluence {
    uint32_t paletteOffset;  // bone index × kPaletteFloats: the bone's first palette float
    float weight;
};

struct SkinPackGroup {
    uint32_t influenceCount = 0;
    // One influence of weight exactly 1: the blend is the bone's matrix
    // itself (1 · s is s to the bit), so the loop skips it.
    bool unitWeight = false;
    // Every output of the group may be stored as 16 bytes: the 4 bytes past
    // it (the x of the next position or normal) are written again later in
    // the pass.
    bool wideStores = false;
    size_t firstVertex = 0;     // into vertices
    size_t vertexCount = 0;
    size_t firstInfluence = 0;  // into influences, influenceCount per vertex
};

struct SkinPack {
    // False when the bones are too many for 32-bit palette offsets; only the
    // per-influence loop can then blend the skin.
    bool usable = true;
    std::vector<SkinPackGroup> groups;  // by rising influence count, unit weights first
    FreshVector<SkinPackVertex> vertices;
    FreshVector<SkinPackInfluence> influences;
};

class Skeleton;

// Fills pack from the loaded skeleton's vertices and normals.
void buildSkinPack(const Skeleton& skeleton, SkinPack& pack);
