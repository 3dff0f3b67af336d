/*
 * Steps a hand-held morph weight through a skin's targets and writes the deformer's current
 * weights as text.
 */
#include "app/morph_weight_key.h"

#include <cstdio>

#include "skeleton/skeleton.h"
#include "skeleton/skin_deformer.h"

void MorphWeightKey::press(uint32_t targetCount) {
    if (targetCount == 0) return;
    // A held target that a smaller skin lacks starts over at target 0. With two targets, presses
    // one to five give target 0 the weights 0 to 1, and the sixth holds target 1 at 0.
    if (!held_ || target_ >= targetCount) {
        held_ = true;
        target_ = 0;
        step_ = 0;
    } else if (step_ < kSteps) {
        ++step_;
    } else {
        target_ = (target_ + 1) % targetCount;
        step_ = 0;
    }
}

std::string morphStatusText(const SkinDeformer& deformer, const MorphWeightKey& weightKey) {
    std::string text;
    const uint32_t count = deformer.morphTargetCount();
    const auto& targets = deformer.skeleton->morphs().targets;
    for (uint32_t i = 0; i < count; ++i) {
        const float w = deformer.morphWeight(i);
        const bool held = weightKey.held() && weightKey.target() == i;
        if (w == 0.0f && !held) continue;
        char number[32];
        std::snprintf(number, sizeof(number), "=%.2f", static_cast<double>(w));
        if (!text.empty()) text += ", ";
        // A target without a name entry still shows its weight, as "=0.50".
        text += (i < targets.size() ? targets[i].name : std::string()) + number;
    }
    return text;
}
