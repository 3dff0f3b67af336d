// MorphTarget: one blend shape of a skin: offsets of the bind-pose vertex
// positions and normals that a weight scales and adds before skinning,
//
//   position(v) = bind(v) + Σ weight(t) · positionDelta(t, v)
//   normal(k)   = bind(k) + Σ weight(t) · normalDelta(t, k)
//
// the sum in target order, each product rounded to float before it is
// added. A target stores either every delta (dense) or only the elements it
// moves (sparse, indices rising), whichever is smaller; an element a sparse
// target does not list has the delta (0, 0, 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "math/vec3.h"

struct MorphDeltas {
    bool dense = false;             // one delta per element, indices empty
    std::vector<uint32_t> indices;  // sparse: the elements moved, strictly rising
    std::vector<Vec3> deltas;       // one per index, or one per element when dense

    uint32_t size() const { return uint32_t(deltas.size()); }
    // The element entry j moves.
    uint32_t element(uint32_t j) const { return dense ? j : indices[j]; }
};

struct MorphTarget {
    std::string name;
    float defaultWeight = 0.0f;  // the weight a new deformer starts with
    MorphDeltas positions;  // over the skeleton's vertices
    MorphDeltas normals;    // over the skeleton's normal records
};

// Whether deltas is well formed for a list of count elements: dense with
// exactly count deltas, or sparse with one delta per index and the indices
// strictly rising below count. Otherwise false with one line in reason.
bool checkMorphDeltas(const MorphDeltas& deltas, uint32_t count, const char* what, std::string& reason);
