// Builds the fighter's skeleton file: the bones of figure.h and the skin made
// from the sweeps of fighter_parts.h, with smooth per-vertex normals, skin
// weights (at most four influences, summing to 1) and texture coordinates
// into the painted skin texture.
#pragma once

#include "offline/skel_writer.h"

namespace bake {

// At most this many bones move one skin vertex.
constexpr size_t kMaxInfluences = 4;

SkelFile buildFighterSkel();

}  // namespace bake
