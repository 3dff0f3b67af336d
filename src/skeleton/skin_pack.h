// SkinPack: the skin influences regrouped once at load so the deform loop
// can work eight influences at a time without gathering bone matrices.
//
// Each output list (deformed positions from the vertices, deformed normals
// from the normals) is one SkinPackSide. Its items (vertices or normals) are
// cut into chunks of whole items holding at most slotCapacity influences.
// Within a chunk, influence j of the chunk's i-th item owns product slot
// (influences of the items before it) + j, so an item's slots are
// consecutive and in influence order. The chunk's influences are sorted by
// bone into runs; a run is a whole number of groups of eight lanes, and the
// lanes left over at the end of a run have weight 0 and name the spare slot
// (index slotCapacity), which nothing reads.
//
// The deform loop, per chunk: for each run, load the bone's matrix once and
// compute weight · (matrix · input) for each lane into its slot; then for each
// item add its slots up in influence order. The products and the order of
// the sums are those of the plain per-vertex loop, so the results are the
// same to the bit.
#pragma once

#include <cstdint>
#include <vector>

struct SkinPackChunk {
    uint32_t firstItem = 0;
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
    std::vector<uint16_t> slots;  // kLanes per group
    // Per item, the influences summed into it; 0 leaves the item as it is.
    std::vector<uint32_t> counts;
};

struct SkinPack {
    SkinPackSide positions;  // inputs: bonePositions, transformed as points
    SkinPackSide normals;    // inputs: boneNormals, transformed as vectors
};

class Skeleton;

// Fills pack from the loaded skeleton's vertices and normals.
void buildSkinPack(const Skeleton& skeleton, SkinPack& pack);
