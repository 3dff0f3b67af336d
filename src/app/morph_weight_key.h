// MorphWeightKey: one morph target of the first fighter's skin held at a
// weight set by hand, for checking a shape while paused. Each press of the
// key moves the held weight one step from 0 to 1 (0, 0.25, 0.5, 0.75, 1);
// the press after 1 holds the next target at 0, and after the last target
// the first again. The other targets keep the weights the pose gave them.
// Plain logic: World applies the held weight to the deformer.
#pragma once

#include <cstdint>
#include <string>

class SkinDeformer;

class MorphWeightKey {
public:
    static constexpr uint32_t kSteps = 4;  // steps from 0 to 1

    // The next step for a skin of targetCount targets; nothing without targets.
    void press(uint32_t targetCount);
    // Back to the pose's weights.
    void release() { held_ = false; }

    bool held() const { return held_; }
    uint32_t target() const { return target_; }
    float weight() const { return float(step_) / float(kSteps); }

private:
    bool held_ = false;
    uint32_t target_ = 0;
    uint32_t step_ = 0;
};

// The morph part of the status line: every target of deformer with a
// non-zero weight, and the held one whatever its weight, in target order,
// as "name=0.25", separated by ", "; empty without such targets.
std::string morphStatusText(const SkinDeformer& deformer, const MorphWeightKey& weightKey);
