// Pose: the state of a whole figure at one moment: one local rotation per bone
// (index = bone index) plus the root's horizontal displacement, heading (turn
// about Y) and height. Sampling fills one; the animated model cross-fades
// between two; the skinned mesh turns rotations and height into bone matrices.
//
// A pose may also carry bone channels: per bone, a translation that takes
// the place of its bind position and a scale that takes the place of its
// bind scale, each only where a channel flag says so. A pose of rotations
// only has no channel arrays at all and keeps the rotations-only paths.
#pragma once

#include <cstdint>
#include <vector>

#include "math/quaternion.h"
#include "math/vec3.h"

struct Bone;

// The flags of one bone's channels.
enum PoseChannel : uint8_t { kPoseTranslation = 1, kPoseScale = 2 };

class Pose {
public:
    Pose() = default;
    // n identity rotations and the root defaults.
    explicit Pose(uint32_t n) : boneRotations(n) {}

    uint32_t boneCount() const { return static_cast<uint32_t>(boneRotations.size()); }

    // Ignored when i is not below boneCount.
    void setRotation(uint32_t i, const Quaternion& q);
    // The identity when i is not below boneCount.
    Quaternion rotation(uint32_t i) const;

    void setRootTranslation(const Vec3& v) { rootTranslation_ = v; }
    const Vec3& rootTranslation() const { return rootTranslation_; }
    void setRootHeading(const Quaternion& q) { rootHeading_ = q; }
    const Quaternion& rootHeading() const { return rootHeading_; }
    void setRootHeight(float h) { rootHeight_ = h; }
    float rootHeight() const { return rootHeight_; }

    // This pose = blend of from (weight 1 − f) and to (weight f). Nothing
    // changes when from and to differ in bone count. f is clamped for the
    // translation only; rotations, heading and height extrapolate past 1.
    // Rotations and heading are fastSlerp's (math/fast_slerp.h), within a
    // few float ulps of Quaternion::slerp, the reference. Allocates only
    // when this pose must grow to their bone count.
    //
    // Bone channels blend linearly (f clamped). A channel only one side has
    // is blended with the bind value of bind (the skeleton's bones, one per
    // bone), so a bone fades from or to its rest; without bind the side
    // that has it is held. Neither side with channels: none in the result.
    void blend(const Pose& from, const Pose& to, float f, const Bone* bind = nullptr);

    // Bone channels. setBoneTranslation and setBoneScale are ignored when i
    // is not below boneCount; the first of them on a pose without channels
    // sizes the arrays (the one allocation; clearing keeps the room).
    bool hasBoneChannels() const { return !channels_.empty(); }
    void clearBoneChannels();
    // Every bone's flags to none, the arrays sized to the bone count.
    void resetBoneChannels();
    void setBoneTranslation(uint32_t i, const Vec3& t);
    void setBoneScale(uint32_t i, const Vec3& s);
    // Null without channels; else one entry per bone, valid where flagged.
    const uint8_t* boneChannels() const { return channels_.empty() ? nullptr : channels_.data(); }
    const Vec3* boneTranslations() const { return channels_.empty() ? nullptr : boneTranslations_.data(); }
    const Vec3* boneScales() const { return channels_.empty() ? nullptr : boneScales_.data(); }

    // Morph target weights, by target index: sampled weight tracks write
    // them, the deformer takes them in place of its targets' default
    // weights. A weight is NaN where nothing set it (kNoMorphWeight); a pose
    // without weight tracks has none at all. setMorphWeight sizes the list
    // to i + 1 when it is shorter (the one allocation; clearing keeps the
    // room). blend mixes the weights linearly (f clamped); a weight only one
    // side has is held.
    static constexpr float kNoMorphWeight = __builtin_nanf("");
    uint32_t morphWeightCount() const { return uint32_t(morphWeights_.size()); }
    const float* morphWeights() const { return morphWeights_.data(); }
    void setMorphWeight(uint32_t i, float w);
    // Every weight unset, the count kept.
    void resetMorphWeights();
    void clearMorphWeights() { morphWeights_.clear(); }

    // Contiguous rotations, for the per-frame paths.
    const Quaternion* rotations() const { return boneRotations.data(); }
    Quaternion* rotations() { return boneRotations.data(); }

    // Copies other into this pose without reallocating when the bone counts
    // already match (the per-frame copy of a sampled pose).
    void assign(const Pose& other) { *this = other; }

private:
    std::vector<Quaternion> boneRotations;
    std::vector<uint8_t> channels_;  // empty, or one PoseChannel set per bone
    std::vector<Vec3> boneTranslations_;
    std::vector<Vec3> boneScales_;
    std::vector<float> morphWeights_;  // empty, or NaN where unset
    Vec3 rootTranslation_;
    Quaternion rootHeading_;
    float rootHeight_ = 0.0f;
};
