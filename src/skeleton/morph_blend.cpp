/*
 * Checks the shape of morph delta lists and blends them over bind vectors by two routes. The
 * reference route goes element by element and looks up each target's delta, so it needs no earlier
 * state. The fast route goes list by list and keeps its running sum in the caller's out array, so
 * every list applied before must pass through morphRestore before morphAdd runs again, or old
 * offsets pile up. The fast pair indexes arrays without bounds checks and relies on lists that
 * checkMorphDeltas accepts for the array's element count.
 */
#include "skeleton/morph_blend.h"

#include <algorithm>
#include <cstring>

bool checkMorphDeltas(const MorphDeltas& deltas, uint32_t count, const char* what, std::string& reason) {
    if (deltas.dense) {
        if (!deltas.indices.empty() || deltas.deltas.size() != count) {
            reason = std::string("a dense morph target holds ") + std::to_string(deltas.deltas.size()) + " " +
                     what + " deltas for " + std::to_string(count) + " " + what + "s";
            return false;
        }
        return true;
    }
    if (deltas.indices.size() != deltas.deltas.size()) {
        reason = std::string("a morph target lists ") + std::to_string(deltas.indices.size()) + " " + what +
                 " indices for " + std::to_string(deltas.deltas.size()) + " deltas";
        return false;
    }
    for (size_t j = 0; j < deltas.indices.size(); ++j) {
        const uint32_t e = deltas.indices[j];
        if (e >= count) {
            reason = std::string("a morph target moves ") + what + " " + std::to_string(e) + " of " +
                     std::to_string(count);
            return false;
        }
        // Equality is refused along with a fall: with a repeated index morphAdd would add both
        // deltas while deltaOf finds just the first, and an unsorted list would break its binary
        // search.
        if (j > 0 && e <= deltas.indices[j - 1]) {
            reason = std::string("a morph target's ") + what + " indices do not rise";
            return false;
        }
    }
    return true;
}

namespace {

// The delta deltas holds for element e, or null when it does not list e.
const Vec3* deltaOf(const MorphDeltas& deltas, uint32_t e) {
    if (deltas.dense) return e < deltas.deltas.size() ? &deltas.deltas[e] : nullptr;
    // With indices {2, 5, 9}, element 5 gives position 1 and so deltas[1]; element 6 lands on the
    // 9, which differs, so the result is null.
    const auto it = std::lower_bound(deltas.indices.begin(), deltas.indices.end(), e);
    if (it == deltas.indices.end() || *it != e) return nullptr;
    return &deltas.deltas[size_t(it - deltas.indices.begin())];
}

template <typename Select>
void referenceOf(const MorphTarget* targets, uint32_t targetCount, const float* weights, const Vec3* bind,
                 uint32_t count, Vec3* out, Select select) {
    for (uint32_t e = 0; e < count; ++e) {
        float x = bind[e].x, y = bind[e].y, z = bind[e].z;
        for (uint32_t t = 0; t < targetCount; ++t) {
            const float w = weights[t];
            // The skip also covers -0; a NaN weight compares unequal to 0 and does reach the sum.
            if (w == 0.0f) continue;
            const Vec3* d = deltaOf(select(targets[t]), e);
            if (!d) continue;
            x = x + w * d->x;
            y = y + w * d->y;
            z = z + w * d->z;
        }
        out[e] = Vec3(x, y, z);
    }
}

}  // namespace

void morphBlendReference(const MorphTarget* targets, uint32_t targetCount, const float* weights,
                         const Vec3* bindPositions, uint32_t vertexCount, const Vec3* bindNormals,
                         uint32_t normalCount, Vec3* positions, Vec3* normals) {
    referenceOf(targets, targetCount, weights, bindPositions, vertexCount, positions,
                [](const MorphTarget& t) -> const MorphDeltas& { return t.positions; });
    referenceOf(targets, targetCount, weights, bindNormals, normalCount, normals,
                [](const MorphTarget& t) -> const MorphDeltas& { return t.normals; });
}

void morphRestore(const MorphDeltas& deltas, const Vec3* bind, Vec3* out) {
    const uint32_t n = deltas.size();
    if (deltas.dense) {
        // An empty list may have null array pointers, which memcpy must not be given even for zero
        // bytes.
        if (n > 0) std::memcpy(static_cast<void*>(out), bind, size_t(n) * sizeof(Vec3));
        return;
    }
    const uint32_t* indices = deltas.indices.data();
    // Values are overwritten, not subtracted, so no rounding error remains, and lists that share
    // elements can be restored in any order, as long as all restores come before the first add.
    for (uint32_t j = 0; j < n; ++j) out[indices[j]] = bind[indices[j]];
}

void morphAdd(const MorphDeltas& deltas, float weight, Vec3* out) {
    const uint32_t n = deltas.size();
    const Vec3* d = deltas.deltas.data();
    if (deltas.dense) {
        // Vec3 is three packed floats: one run of 3n, the same product and
        // sum per float as the reference.
        float* o = &out[0].x;
        const float* in = &d[0].x;
        const size_t floats = size_t(n) * 3;
        for (size_t i = 0; i < floats; ++i) o[i] = o[i] + weight * in[i];
        return;
    }
    const uint32_t* indices = deltas.indices.data();
    for (uint32_t j = 0; j < n; ++j) {
        Vec3& o = out[indices[j]];
        o.x = o.x + weight * d[j].x;
        o.y = o.y + weight * d[j].y;
        o.z = o.z + weight * d[j].z;
    }
}
