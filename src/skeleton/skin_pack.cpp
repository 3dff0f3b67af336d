#include "skeleton/skin_pack.h"

#include <algorithm>

#include "core/fresh_memory.h"
#include "skeleton/skeleton.h"

void buildSkinPack(const Skeleton& skeleton, SkinPack& pack) {
    pack = SkinPack();
    const SkinVertex* const vertices = skeleton.vertices.data();
    const SkinNormal* const normals = skeleton.normals.data();
    const uint32_t normalCount = uint32_t(skeleton.normals.size());
    const uint32_t vertexCount = uint32_t(skeleton.vertices.size());
    if (skeleton.boneCount > 0xFFFFFFFFu / 16) {
        pack.usable = false;
        return;
    }

    // The normals of each vertex, in normal order: counts, then starts.
    std::vector<uint32_t> normalStart(size_t(vertexCount) + 1, 0);
    for (uint32_t k = 0; k < normalCount; ++k) {
        const int32_t v = normals[k].vertex;
        if (v >= 0 && vertices[v].influenceCount > 0) ++normalStart[v];
    }
    uint32_t running = 0;
    for (uint32_t v = 0; v <= vertexCount; ++v) {
        const uint32_t n = normalStart[v];
        normalStart[v] = running;
        running += n;
    }
    FreshVector<uint32_t> normalOrder(running);
    {
        FreshVector<uint32_t> next(normalStart.begin(), normalStart.end() - 1);
        for (uint32_t k = 0; k < normalCount; ++k) {
            const int32_t v = normals[k].vertex;
            if (v >= 0 && vertices[v].influenceCount > 0) normalOrder[next[v]++] = k;
        }
    }

    // Vertices by group (counting sort, file order within a group), and the
    // records and influences they take. Group key: 0 for a single influence
    // of weight 1, else the influence count.
    auto keyOf = [&](const SkinVertex& vertex) {
        return vertex.influenceCount == 1 && vertex.weights[0] == 1.0f ? 0u : vertex.influenceCount;
    };
    uint32_t largest = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) largest = std::max(largest, vertices[v].influenceCount);
    std::vector<uint32_t> countStart(size_t(largest) + 2, 0);
    size_t recordTotal = 0, influenceTotal = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t n = vertices[v].influenceCount;
        if (n == 0) continue;
        const uint32_t key = keyOf(vertices[v]);
        ++countStart[key + 1];
        const size_t records = std::max<size_t>(1, normalStart[v + 1] - normalStart[v]);
        recordTotal += records;
        influenceTotal += records * n;
    }
    for (uint32_t n = 1; n <= largest + 1; ++n) countStart[n] += countStart[n - 1];
    FreshVector<uint32_t> order(countStart[largest + 1]);
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (vertices[v].influenceCount > 0) order[countStart[keyOf(vertices[v])]++] = v;

    pack.vertices.resize(recordTotal);
    pack.influences.resize(influenceTotal);
    SkinPackVertex* record = pack.vertices.data();
    SkinPackInfluence* influence = pack.influences.data();
    SkinPackGroup group;
    for (const uint32_t v : order) {
        const SkinVertex& vertex = vertices[v];
        const bool unit = keyOf(vertex) == 0;
        if (group.vertexCount == 0 || group.influenceCount != vertex.influenceCount || group.unitWeight != unit) {
            if (group.vertexCount > 0) pack.groups.push_back(group);
            group = SkinPackGroup();
            group.influenceCount = vertex.influenceCount;
            group.unitWeight = unit;
            group.firstVertex = size_t(record - pack.vertices.data());
            group.firstInfluence = size_t(influence - pack.influences.data());
        }
        uint32_t q = normalStart[v];
        const uint32_t end = normalStart[v + 1];
        do {
            *record = SkinPackVertex{vertex.position.x, vertex.position.y, vertex.position.z, v,
                                     0.0f, 0.0f, 0.0f, SkinPackVertex::kNoNormal};
            if (q < end) {
                const uint32_t k = normalOrder[q++];
                const Vec3& n = normals[k].normal;
                record->nx = n.x;
                record->ny = n.y;
                record->nz = n.z;
                record->normal = k;
            }
            ++record;
            for (uint32_t j = 0; j < vertex.influenceCount; ++j, ++influence)
                *influence = SkinPackInfluence{16u * uint32_t(vertex.bones[j]), vertex.weights[j]};
            ++group.vertexCount;
        } while (q < end);
    }
    if (group.vertexCount > 0) pack.groups.push_back(group);
}
