#include "skeleton/skin_blocks.h"

#include <algorithm>
#include <cstdint>

void cutSkinBlocks(const SkinPack& pack, size_t targetRecords, std::vector<size_t>& starts) {
    starts.clear();
    const size_t total = pack.vertices.size();
    if (total == 0) return;
    if (targetRecords == 0) targetRecords = 1;

    // The last record that writes each position and each normal.
    uint32_t positionEnd = 0, normalEnd = 0;
    for (const SkinPackVertex& v : pack.vertices) {
        positionEnd = std::max(positionEnd, v.position + 1);
        if (v.normal != SkinPackVertex::kNoNormal) normalEnd = std::max(normalEnd, v.normal + 1);
    }
    std::vector<size_t> lastPosition(positionEnd, 0), lastNormal(normalEnd, 0);
    for (size_t r = 0; r < total; ++r) {
        const SkinPackVertex& v = pack.vertices[r];
        lastPosition[v.position] = r;
        if (v.normal != SkinPackVertex::kNoNormal) lastNormal[v.normal] = r;
    }

    // reach: the last record that writes an output written before r. A cut
    // before r is safe when reach < r.
    size_t reach = 0;
    starts.push_back(0);
    for (size_t r = 0; r < total; ++r) {
        if (r > 0 && reach < r && r - starts.back() >= targetRecords) starts.push_back(r);
        const SkinPackVertex& v = pack.vertices[r];
        reach = std::max(reach, lastPosition[v.position]);
        if (v.normal != SkinPackVertex::kNoNormal) reach = std::max(reach, lastNormal[v.normal]);
    }
}
