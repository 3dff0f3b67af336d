#include "skeleton/skin_pack.h"

#include <algorithm>

#include "skeleton/skeleton.h"

namespace {

// Product slots per chunk: 2048 slots of 16 bytes keep a chunk's products in
// the first-level cache while its runs stay long enough to fill most lanes.
constexpr uint32_t kChunkSlots = 2048;
// Slots are 16-bit and the spare slot is slotCapacity itself.
constexpr uint32_t kMaxSlotCapacity = 0xFFFF;

// countOf(i): influences of item i; bonesOf(i): its bone list (int32_t*);
// influenceOf(i, j, bone, input, weight).
template <typename CountOf, typename BonesOf, typename InfluenceOf>
void buildSide(uint32_t itemCount, uint32_t boneCount, CountOf countOf, BonesOf bonesOf, InfluenceOf influenceOf,
               SkinPackSide& side) {
    constexpr uint32_t kLanes = SkinPackSide::kLanes;
    side = SkinPackSide();
    auto put = [&](float* group, uint32_t lane, uint32_t item, uint32_t j) {
        uint32_t bone;
        Vec3 input;
        float weight;
        influenceOf(item, j, bone, input, weight);
        group[lane] = input.x;
        group[kLanes + lane] = input.y;
        group[2 * kLanes + lane] = input.z;
        group[3 * kLanes + lane] = weight;
    };

    // Blocks: stretches of consecutive items with the same bone list, eight
    // items at a time; the rest of a stretch goes to the runs.
    uint32_t largest = 0;
    uint64_t blockGroups = 0;
    for (uint32_t first = 0; first < itemCount;) {
        const uint32_t n = countOf(first);
        const int32_t* bones = bonesOf(first);
        uint32_t end = first + 1;
        while (end < itemCount && countOf(end) == n && std::equal(bones, bones + n, bonesOf(end))) ++end;
        if (n > 0) {
            for (; end - first >= kLanes; first += kLanes) {
                SkinPackBlock block;
                block.influenceCount = n;
                block.firstBone = uint32_t(side.blockBones.size());
                block.firstGroup = uint32_t(blockGroups);
                block.firstItem = first;
                side.blockBones.insert(side.blockBones.end(), bones, bones + n);
                blockGroups += n;
                side.blocks.push_back(block);
            }
            for (; first < end; ++first) {
                side.runItems.push_back(first);
                side.runCounts.push_back(n);
                largest = std::max(largest, n);
            }
        }
        first = end;
    }
    // Groups are built one at a time and appended in order, so the lanes
    // are written once.
    reserveFresh(side.blockLanes, blockGroups * SkinPackSide::kGroupFloats);
    for (const SkinPackBlock& block : side.blocks)
        for (uint32_t j = 0; j < block.influenceCount; ++j) {
            float group[SkinPackSide::kGroupFloats];
            for (uint32_t l = 0; l < kLanes; ++l) put(group, l, block.firstItem + l, j);
            side.blockLanes.insert(side.blockLanes.end(), group, group + SkinPackSide::kGroupFloats);
        }

    // Runs. The first pass cuts the chunks and sizes every run, so the lane
    // arrays are allocated once at their final size; the second fills them.
    side.slotCapacity = std::max(kChunkSlots, largest);
    if (side.slotCapacity > kMaxSlotCapacity) {
        side = SkinPackSide();
        side.usable = false;
        return;
    }
    const uint32_t runItemCount = uint32_t(side.runItems.size());
    std::vector<uint32_t> perBone(boneCount, 0);  // a chunk's count, then its next lane
    std::vector<uint32_t> touched;
    uint64_t groupTotal = 0;
    for (uint32_t k = 0; k < runItemCount;) {
        SkinPackChunk chunk;
        chunk.firstItem = k;
        chunk.firstRun = uint32_t(side.runs.size());
        uint32_t used = 0;
        while (k < runItemCount && used + side.runCounts[k] <= side.slotCapacity) used += side.runCounts[k++];
        chunk.itemCount = k - chunk.firstItem;
        touched.clear();
        for (uint32_t i = chunk.firstItem; i < k; ++i) {
            const int32_t* bones = bonesOf(side.runItems[i]);
            for (uint32_t j = 0; j < side.runCounts[i]; ++j)
                if (perBone[bones[j]]++ == 0) touched.push_back(uint32_t(bones[j]));
        }
        std::sort(touched.begin(), touched.end());
        for (uint32_t bone : touched) {
            SkinPackRun run;
            run.bone = bone;
            run.firstGroup = uint32_t(groupTotal);
            run.groupCount = (perBone[bone] + kLanes - 1) / kLanes;
            groupTotal += run.groupCount;
            side.runs.push_back(run);
            perBone[bone] = 0;
        }
        chunk.runCount = uint32_t(side.runs.size()) - chunk.firstRun;
        side.chunks.push_back(chunk);
    }
    // Unused lanes keep zero input, zero weight and the spare slot.
    reserveFresh(side.lanes, groupTotal * SkinPackSide::kGroupFloats);
    reserveFresh(side.slots, groupTotal * kLanes);
    side.lanes.assign(groupTotal * SkinPackSide::kGroupFloats, 0.0f);
    side.slots.assign(groupTotal * kLanes, uint16_t(side.slotCapacity));
    for (const SkinPackChunk& chunk : side.chunks) {
        for (uint32_t r = chunk.firstRun; r < chunk.firstRun + chunk.runCount; ++r)
            perBone[side.runs[r].bone] = side.runs[r].firstGroup * kLanes;
        uint32_t slot = 0;
        for (uint32_t i = chunk.firstItem; i < chunk.firstItem + chunk.itemCount; ++i) {
            const int32_t* bones = bonesOf(side.runItems[i]);
            for (uint32_t j = 0; j < side.runCounts[i]; ++j, ++slot) {
                const uint32_t lane = perBone[bones[j]]++;
                put(&side.lanes[size_t(lane / kLanes) * SkinPackSide::kGroupFloats], lane % kLanes,
                    side.runItems[i], j);
                side.slots[lane] = uint16_t(slot);
            }
        }
    }
}

}  // namespace

void buildSkinPack(const Skeleton& skeleton, SkinPack& pack) {
    const std::vector<SkinVertex>& vertices = skeleton.vertices;
    const std::vector<SkinNormal>& normals = skeleton.normals;
    buildSide(
        uint32_t(vertices.size()), skeleton.boneCount, [&](uint32_t i) { return vertices[i].influenceCount; },
        [&](uint32_t i) { return vertices[i].bones.data(); },
        [&](uint32_t i, uint32_t j, uint32_t& bone, Vec3& input, float& weight) {
            const SkinVertex& v = vertices[i];
            bone = uint32_t(v.bones[j]);
            input = v.bonePositions[j];
            weight = v.weights[j];
        },
        pack.positions);
    buildSide(
        uint32_t(normals.size()), skeleton.boneCount,
        [&](uint32_t i) { return normals[i].vertex < 0 ? 0u : vertices[normals[i].vertex].influenceCount; },
        [&](uint32_t i) { return normals[i].vertex < 0 ? nullptr : vertices[normals[i].vertex].bones.data(); },
        [&](uint32_t i, uint32_t j, uint32_t& bone, Vec3& input, float& weight) {
            const SkinNormal& n = normals[i];
            const SkinVertex& v = vertices[n.vertex];
            bone = uint32_t(v.bones[j]);
            input = n.boneNormals[j];
            weight = v.weights[j];
        },
        pack.normals);
}
