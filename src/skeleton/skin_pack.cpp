#include "skeleton/skin_pack.h"

#include <algorithm>

#include "skeleton/skeleton.h"

namespace {

// Product slots per chunk: 512 slots of 16 bytes keep a chunk's products in
// the first-level cache while its runs stay long enough to fill most lanes.
constexpr uint32_t kChunkSlots = 512;
// Slots are 16-bit and the spare slot is slotCapacity itself.
constexpr uint32_t kMaxSlotCapacity = 0xFFFF;

// countOf(i): influences of item i; influenceOf(i, j, bone, input, weight).
template <typename CountOf, typename InfluenceOf>
void buildSide(uint32_t itemCount, uint32_t boneCount, CountOf countOf, InfluenceOf influenceOf,
               SkinPackSide& side) {
    side = SkinPackSide();
    side.counts.resize(itemCount);
    uint32_t largest = 0;
    uint64_t influenceTotal = 0;
    for (uint32_t i = 0; i < itemCount; ++i) {
        side.counts[i] = countOf(i);
        largest = std::max(largest, side.counts[i]);
        influenceTotal += side.counts[i];
    }
    side.slotCapacity = std::max(kChunkSlots, largest);
    if (side.slotCapacity > kMaxSlotCapacity) {
        side = SkinPackSide();
        side.usable = false;
        return;
    }
    const uint32_t spare = side.slotCapacity;
    // Room for every influence plus a partly filled group per run.
    side.lanes.reserve(influenceTotal * 4 + 1024);
    side.slots.reserve(influenceTotal + 256);

    std::vector<uint32_t> perBone(boneCount, 0);  // a chunk's count, then its next lane
    std::vector<uint32_t> touched;
    uint32_t item = 0;
    while (item < itemCount) {
        SkinPackChunk chunk;
        chunk.firstItem = item;
        chunk.firstRun = uint32_t(side.runs.size());
        uint32_t used = 0;
        while (item < itemCount && used + side.counts[item] <= side.slotCapacity) used += side.counts[item++];
        chunk.itemCount = item - chunk.firstItem;

        touched.clear();
        for (uint32_t i = chunk.firstItem; i < item; ++i)
            for (uint32_t j = 0; j < side.counts[i]; ++j) {
                uint32_t bone;
                Vec3 input;
                float weight;
                influenceOf(i, j, bone, input, weight);
                if (perBone[bone]++ == 0) touched.push_back(bone);
            }
        std::sort(touched.begin(), touched.end());
        for (uint32_t bone : touched) {
            const uint32_t groups = (perBone[bone] + SkinPackSide::kLanes - 1) / SkinPackSide::kLanes;
            SkinPackRun run;
            run.bone = bone;
            run.firstGroup = uint32_t(side.slots.size() / SkinPackSide::kLanes);
            run.groupCount = groups;
            side.runs.push_back(run);
            perBone[bone] = run.firstGroup * SkinPackSide::kLanes;
            // Unused lanes: zero input, zero weight, the spare slot.
            side.lanes.resize(side.lanes.size() + size_t(groups) * SkinPackSide::kGroupFloats, 0.0f);
            side.slots.resize(side.slots.size() + size_t(groups) * SkinPackSide::kLanes, uint16_t(spare));
        }
        chunk.runCount = uint32_t(side.runs.size()) - chunk.firstRun;

        uint32_t slot = 0;
        for (uint32_t i = chunk.firstItem; i < item; ++i)
            for (uint32_t j = 0; j < side.counts[i]; ++j, ++slot) {
                uint32_t bone;
                Vec3 input;
                float weight;
                influenceOf(i, j, bone, input, weight);
                const uint32_t lane = perBone[bone]++;
                float* group = &side.lanes[size_t(lane / SkinPackSide::kLanes) * SkinPackSide::kGroupFloats];
                const uint32_t l = lane % SkinPackSide::kLanes;
                group[l] = input.x;
                group[SkinPackSide::kLanes + l] = input.y;
                group[2 * SkinPackSide::kLanes + l] = input.z;
                group[3 * SkinPackSide::kLanes + l] = weight;
                side.slots[lane] = uint16_t(slot);
            }
        for (uint32_t bone : touched) perBone[bone] = 0;
        side.chunks.push_back(chunk);
    }
}

}  // namespace

void buildSkinPack(const Skeleton& skeleton, SkinPack& pack) {
    const std::vector<SkinVertex>& vertices = skeleton.vertices;
    const std::vector<SkinNormal>& normals = skeleton.normals;
    buildSide(
        uint32_t(vertices.size()), skeleton.boneCount, [&](uint32_t i) { return vertices[i].influenceCount; },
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
        [&](uint32_t i, uint32_t j, uint32_t& bone, Vec3& input, float& weight) {
            const SkinNormal& n = normals[i];
            const SkinVertex& v = vertices[n.vertex];
            bone = uint32_t(v.bones[j]);
            input = n.boneNormals[j];
            weight = v.weights[j];
        },
        pack.normals);
}
