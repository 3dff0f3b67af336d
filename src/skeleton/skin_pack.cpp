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
    if (skeleton.boneCount > 0xFFFFFFFFu / kPaletteFloats) {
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

    // The records in the order above: a vertex, and one of its normals or
    // none; then when each output is written last.
    constexpr uint32_t kNever = 0xFFFFFFFFu;
    FreshVector<uint32_t> recordVertex(recordTotal), recordNormal(recordTotal);
    size_t r = 0;
    for (const uint32_t v : order) {
        uint32_t q = normalStart[v];
        const uint32_t end = normalStart[v + 1];
        do {
            recordVertex[r] = v;
            recordNormal[r++] = q < end ? normalOrder[q++] : SkinPackVertex::kNoNormal;
        } while (q < end);
    }
    std::vector<uint32_t> lastPosition(vertexCount, kNever), lastNormal(normalCount, kNever);
    for (r = 0; r < recordTotal; ++r) {
        lastPosition[recordVertex[r]] = uint32_t(r);
        if (recordNormal[r] != SkinPackVertex::kNoNormal) lastNormal[recordNormal[r]] = uint32_t(r);
    }
    // A 16-byte store of an output also writes the x of the output after it:
    // harmless when that one is written again later in the pass.
    auto rewrittenLater = [](const std::vector<uint32_t>& last, uint32_t i, size_t when) {
        return size_t(i) + 1 < last.size() && last[i + 1] != kNever && last[i + 1] > when;
    };
    auto wide = [&](size_t when) {
        const uint32_t k = recordNormal[when];
        return rewrittenLater(lastPosition, recordVertex[when], when) &&
               (k == SkinPackVertex::kNoNormal || rewrittenLater(lastNormal, k, when));
    };

    // Each group's wide records go first: moving the others later keeps
    // every rewrite a wide record counts on after it.
    pack.vertices.resize(recordTotal);
    pack.influences.resize(influenceTotal);
    SkinPackVertex* record = pack.vertices.data();
    SkinPackInfluence* influence = pack.influences.data();
    auto emit = [&](size_t when) {
        const uint32_t v = recordVertex[when], k = recordNormal[when];
        const SkinVertex& vertex = vertices[v];
        *record = SkinPackVertex{vertex.position.x, vertex.position.y, vertex.position.z, v,
                                 0.0f, 0.0f, 0.0f, k};
        if (k != SkinPackVertex::kNoNormal) {
            const Vec3& n = normals[k].normal;
            record->nx = n.x;
            record->ny = n.y;
            record->nz = n.z;
        }
        ++record;
        for (uint32_t j = 0; j < vertex.influenceCount; ++j, ++influence)
            *influence = SkinPackInfluence{kPaletteFloats * uint32_t(vertex.bones[j]), vertex.weights[j]};
    };
    for (size_t first = 0; first < recordTotal;) {
        const SkinVertex& lead = vertices[recordVertex[first]];
        const uint32_t key = keyOf(lead);
        size_t end = first;
        while (end < recordTotal && keyOf(vertices[recordVertex[end]]) == key) ++end;
        for (const bool wideStores : {true, false}) {
            SkinPackGroup group;
            group.influenceCount = lead.influenceCount;
            group.unitWeight = key == 0;
            group.wideStores = wideStores;
            group.firstVertex = size_t(record - pack.vertices.data());
            group.firstInfluence = size_t(influence - pack.influences.data());
            for (size_t when = first; when < end; ++when)
                if (wide(when) == wideStores) emit(when);
            group.vertexCount = size_t(record - pack.vertices.data()) - group.firstVertex;
            if (group.vertexCount > 0) pack.groups.push_back(group);
        }
        first = end;
    }
}
