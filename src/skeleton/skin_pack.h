// SkinPack: the skin influences regrouped once at load so the deform loop
// can work eight at a time without gathering bone matrices.
//
// Each output list (deformed positions from the vertices, deformed normals
// from the normals) is one SkinPackSide, and each of its items (vertices or
// normals) is blended by one of two layouts.
//
// Blocks: eight consecutive items whose ordered lists of influencing bones
// are the same (a normal's list is its vertex's). The lanes are the items;
// the loop takes the influences in order, loads each bone's matrix once for
// all eight and keeps the eight sums in registers.
//
// Runs, for the other items with influences (runItems, in item order):
// they are cut into chunks of whole items holding at most slotCapacity
// influences. Within a chunk, influence j of the chunk's k-th item owns
// product slot (influences of the items before it) + j, so an item's slots
// are consecutive and in influence order. The chunk's influences are sorted
// by bone into runs; a run is a whole number of groups of eight lanes, and
// the lanes left over at the end of a run have weight 0 and name the spare
// slot (index slotCapacity), which nothing reads. Per chunk, the loop loads
// each run's bone matrix once, computes weight · (matrix · input) for each
// lane into its slot, then adds each item's slots up in influence order.
//
// Either way the products and the order of the sums are those of the plain
// per-vertex loop, so the results are the same to the bit. Items with no
// influences are in neither layout and are left as they are.
#pragma once

#include "core/fresh_memory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SkinPackBlock {
    uint32_t influenceCount = 0;
    uint32_t firstBone = 0;   // into blockBones, influenceCount entries
    uint32_t firstGroup = 0;  // into blockLanes, one group per influence
    uint32_t firstItem = 0;   // the block's items are firstItem .. firstItem + 7
};

struct SkinPackChunk {
    uint32_t firstItem = 0;  // into runItems
    uint32_t itemCount = 0;
    uint32_t firstRun = 0;
    uint32_t runCount = 0;
};

struct SkinPackRun {
    uint32_t bone = 0;
    uint32_t firstGroup = 0;
    uint32_t groupCount = 0;
};

struct SkinPackSide {
    static constexpr uint32_t kLanes = 8;
    // Floats per group in lanes: x[8], y[8], z[8], weight[8].
    static constexpr uint32_t kGroupFloats = 4 * kLanes;

    // Product slots a chunk may use; the products buffer needs one more.
    uint32_t slotCapacity = 0;
    // False when an item has too many influences for 16-bit slots; the
    // side is then left empty and only the plain loop can blend it.
    bool usable = true;
    std::vector<SkinPackChunk> chunks;
    std::vector<SkinPackRun> runs;
    std::vector<float> lanes;
    std::vector<uint16_t> slots;      // kLanes per group
    std::vector<uint32_t> runItems;   // the items blended through runs
    std::vector<uint32_t> runCounts;  // their influence counts

    std::vector<SkinPackBlock> blocks;
    std::vector<uint32_t> blockBones;
    std::vector<float> blockLanes;  // groups as in lanes, lane l = item firstItem + l
};

struct SkinPack {
    SkinPackSide positions;  // inputs: bonePositions, transformed as points
    SkinPackSide normals;    // inputs: boneNormals, transformed as vectors
};

class Skeleton;

// Fills pack from the loaded skeleton's vertices and normals.
void buildSkinPack(const Skeleton& skeleton, SkinPack& pack);
