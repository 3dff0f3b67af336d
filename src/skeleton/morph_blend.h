// The morph blend: bind-pose positions and normals plus the weighted deltas
// of a skin's morph targets (morph_target.h), before skinning.
//
// morphBlendReference is the plain model: for each element in order, the
// bind value, then for each target in order whose weight is not 0 the
// product weight · delta added, each product rounded to float first. A
// sparse target's delta is found by a search of its indices.
//
// The fast loop works target by target over only the elements a target
// lists: morphRestore puts the bind values back where a target moved them,
// morphAdd adds one target's weighted deltas (a dense target as one run of
// floats the compiler vectorises). Restoring the targets applied last time
// and adding the active ones in target order performs, element for element,
// the reference's additions in the reference's order, so the two agree to
// the bit; a target whose weight is 0 is never visited. Neither allocates.
#pragma once

#include <cstdint>

#include "math/vec3.h"
#include "skeleton/morph_target.h"

// positions[v] and normals[k] for every element, as described above.
void morphBlendReference(const MorphTarget* targets, uint32_t targetCount, const float* weights,
                         const Vec3* bindPositions, uint32_t vertexCount, const Vec3* bindNormals,
                         uint32_t normalCount, Vec3* positions, Vec3* normals);

// out[e] = bind[e] for every element e that deltas lists.
void morphRestore(const MorphDeltas& deltas, const Vec3* bind, Vec3* out);
// out[e] += weight · delta for every element e that deltas lists.
void morphAdd(const MorphDeltas& deltas, float weight, Vec3* out);
