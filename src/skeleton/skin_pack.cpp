#include "skeleton/skin_pack.h"

#include <algorithm>

#include "core/fresh_memory.h"
#include "skeleton/skeleton.h"

namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;

// Group key: 0 for a single influence of weight 1, else the influence count.
uint32_t groupKey(const SkinVertex& vertex) {
    return vertex.influenceCount == 1 && vertex.weights[0] == 1.0f ? 0u : vertex.influenceCount;
}

// The normals of each skinned vertex, in normal order: vertex v's are
// order[start[v]] to order[start[v + 1]] (exclusive).
struct NormalsByVertex {
    std::vector<uint32_t> start;
    FreshVector<uint32_t> order;
};

NormalsByVertex normalsByVertex(const Skeleton& skeleton) {
    const SkinVertex* const vertices = skeleton.vertices.data();
    const SkinNormal* const normals = skeleton.normals.data();
    const uint32_t normalCount = uint32_t(skeleton.normals.size());
    const uint32_t vertexCount = uint32_t(skeleton.vertices.size());
    NormalsByVertex byVertex;
    // Counts, then starts.
    byVertex.start.assign(size_t(vertexCount) + 1, 0);
    std::vector<uint32_t>& start = byVertex.start;
    for (uint32_t k = 0; k < normalCount; ++k) {
        const int32_t v = normals[k].vertex;
        if (v >= 0 && vertices[v].influenceCount > 0) ++start[v];
    }
    uint32_t running = 0;
    for (uint32_t v = 0; v <= vertexCount; ++v) {
        const uint32_t n = start[v];
        start[v] = running;
        running += n;
    }
    byVertex.order.resize(running);
    FreshVector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t k = 0; k < normalCount; ++k) {
        const int32_t v = normals[k].vertex;
        if (v >= 0 && vertices[v].influenceCount > 0) byVertex.order[next[v]++] = k;
    }
    return byVertex;
}

// The records in pack order before the wide ones are moved first: each a
// vertex and one of its normals or none, the vertices by group (counting
// sort, file order within a group).
struct Records {
    FreshVector<uint32_t> vertex, normal;
    size_t influenceTotal = 0;
    size_t size() const { return vertex.size(); }
};

Records orderRecords(const Skeleton& skeleton, const NormalsByVertex& byVertex) {
    const SkinVertex* const vertices = skeleton.vertices.data();
    const uint32_t vertexCount = uint32_t(skeleton.vertices.size());
    const std::vector<uint32_t>& normalStart = byVertex.start;
    uint32_t largest = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) largest = std::max(largest, vertices[v].influenceCount);
    std::vector<uint32_t> countStart(size_t(largest) + 2, 0);
    Records records;
    size_t recordTotal = 0;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t n = vertices[v].influenceCount;
        if (n == 0) continue;
        ++countStart[groupKey(vertices[v]) + 1];
        const size_t taken = std::max<size_t>(1, normalStart[v + 1] - normalStart[v]);
        recordTotal += taken;
        records.influenceTotal += taken * n;
    }
    for (uint32_t n = 1; n <= largest + 1; ++n) countStart[n] += countStart[n - 1];
    FreshVector<uint32_t> order(countStart[largest + 1]);
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (vertices[v].influenceCount > 0) order[countStart[groupKey(vertices[v])]++] = v;

    records.vertex.resize(recordTotal);
    records.normal.resize(recordTotal);
    size_t r = 0;
    for (const uint32_t v : order) {
        uint32_t q = normalStart[v];
        const uint32_t end = normalStart[v + 1];
        do {
            records.vertex[r] = v;
            records.normal[r++] = q < end ? byVertex.order[q++] : SkinPackVertex::kNoNormal;
        } while (q < end);
    }
    return records;
}

// When each output is written last, and from that whether a record's
// outputs may be stored 16 bytes at a time: a 16-byte store of an output
// also writes the x of the output after it, harmless when that one is
// written again later in the pass.
class LastWrites {
public:
    LastWrites(const Records& records, uint32_t vertexCount, uint32_t normalCount)
        : records_(records), lastPosition_(vertexCount, kNever), lastNormal_(normalCount, kNever) {
        for (size_t r = 0; r < records.size(); ++r) {
            lastPosition_[records.vertex[r]] = uint32_t(r);
            if (records.normal[r] != SkinPackVertex::kNoNormal) lastNormal_[records.normal[r]] = uint32_t(r);
        }
    }
    bool wide(size_t when) const {
        const uint32_t k = records_.normal[when];
        return rewrittenLater(lastPosition_, records_.vertex[when], when) &&
               (k == SkinPackVertex::kNoNormal || rewrittenLater(lastNormal_, k, when));
    }

private:
    static bool rewrittenLater(const std::vector<uint32_t>& last, uint32_t i, size_t when) {
        return size_t(i) + 1 < last.size() && last[i + 1] != kNever && last[i + 1] > when;
    }
    const Records& records_;
    std::vector<uint32_t> lastPosition_, lastNormal_;
};

// Record `when` and its influences at the ends of the pack's lists.
void emitRecord(const Skeleton& skeleton, const Records& records, size_t when, SkinPackVertex*& record,
                SkinPackInfluence*& influence) {
    const uint32_t v = records.vertex[when], k = records.normal[when];
    const SkinVertex& vertex = skeleton.vertices[v];
    *record = SkinPackVertex{vertex.position.x, vertex.position.y, vertex.position.z, v, 0.0f, 0.0f, 0.0f, k};
    if (k != SkinPackVertex::kNoNormal) {
        const Vec3& n = skeleton.normals[k].normal;
        record->nx = n.x;
        record->ny = n.y;
        record->nz = n.z;
    }
    ++record;
    for (uint32_t j = 0; j < vertex.influenceCount; ++j, ++influence)
        *influence = SkinPackInfluence{kPaletteFloats * uint32_t(vertex.bones[j]), vertex.weights[j]};
}

}  // namespace

void buildSkinPack(const Skeleton& skeleton, SkinPack& pack) {
    pack = SkinPack();
    if (skeleton.boneCount > 0xFFFFFFFFu / kPaletteFloats) {
        pack.usable = false;
        return;
    }
    const SkinVertex* const vertices = skeleton.vertices.data();
    const Records records = orderRecords(skeleton, normalsByVertex(skeleton));
    const LastWrites lastWrites(records, uint32_t(skeleton.vertices.size()), uint32_t(skeleton.normals.size()));
    const size_t recordTotal = records.size();

    // Each group's wide records go first: moving the others later keeps
    // every rewrite a wide record counts on after it.
    pack.vertices.resize(recordTotal);
    pack.influences.resize(records.influenceTotal);
    SkinPackVertex* record = pack.vertices.data();
    SkinPackInfluence* influence = pack.influences.data();
    for (size_t first = 0; first < recordTotal;) {
        const SkinVertex& lead = vertices[records.vertex[first]];
        const uint32_t key = groupKey(lead);
        size_t end = first;
        while (end < recordTotal && groupKey(vertices[records.vertex[end]]) == key) ++end;
        for (const bool wideStores : {true, false}) {
            SkinPackGroup group;
            group.influenceCount = lead.influenceCount;
            group.unitWeight = key == 0;
            group.wideStores = wideStores;
            group.firstVertex = size_t(record - pack.vertices.data());
            group.firstInfluence = size_t(influence - pack.influences.data());
            for (size_t when = first; when < end; ++when)
                if (lastWrites.wide(when) == wideStores) emitRecord(skeleton, records, when, record, influence);
            group.vertexCount = size_t(record - pack.vertices.data()) - group.firstVertex;
            if (group.vertexCount > 0) pack.groups.push_back(group);
        }
        first = end;
    }
}
