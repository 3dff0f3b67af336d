// The fighter's skin as a list of sweeps: torso with neck, head, and per side
// an arm, a mitt hand with a thumb, a trouser leg and a shoe. Each sweep
// carries its cross-section profile, its skin weights and its place in the
// texture atlas.
#pragma once

#include <vector>

#include "bake/sweep.h"

namespace bake {

constexpr int kSkinTextureSize = 512;

const std::vector<Sweep>& fighterParts();

// Weights along a chain of bones: bone k owns the stretch between
// transitions k − 1 and k; each transition (at, halfWidth) blends
// smoothly across at ± halfWidth.
Influences chainWeights(double d, const std::vector<int>& bones, const std::vector<std::array<double, 2>>& transitions);

}  // namespace bake
