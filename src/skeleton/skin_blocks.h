// Cutting a packed skin into blocks that separate threads can blend at once.
//
// A block is a range of the pack's records, blended with
// blendSkinPackedRecords (skin_blend.h), which stores each output as its
// own 12 bytes. Two blocks must still never write the same output: a vertex
// with several normals has one record per normal, each writing its
// position, and those records need not follow one another (a group's
// records that may store 16 bytes come first). A cut is therefore only made
// where every output written before it is done with, so each block, run on
// its own in record order, leaves the bits of the whole pass.
#pragma once

#include <cstddef>
#include <vector>

#include "skeleton/skin_pack.h"

// starts = the first record of each block, in order, starting with 0, each
// block at least targetRecords long where a cut allows (the last may be
// shorter). Empty for a pack without records. Allocates.
void cutSkinBlocks(const SkinPack& pack, size_t targetRecords, std::vector<size_t>& starts);
