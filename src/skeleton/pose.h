// Pose: the state of a whole figure at one moment: one local rotation per bone
// (index = bone index) plus the root's horizontal displacement, heading (turn
// about Y) and height. Sampling fills one; the animated model cross-fades
// between two; the skinned mesh turns rotations and height into bone matrices.
#pragma once

#include <cstdint>
#include <vector>

#include "math/quaternion.h"
#include "math/vec3.h"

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
    void blend(const Pose& from, const Pose& to, float f);

    // Contiguous rotations, for the per-frame paths.
    const Quaternion* rotations() const { return boneRotations.data(); }
    Quaternion* rotations() { return boneRotations.data(); }

    // Copies other into this pose without reallocating when the bone counts
    // already match (the per-frame copy of a sampled pose).
    void assign(const Pose& other) { *this = other; }

private:
    std::vector<Quaternion> boneRotations;
    Vec3 rootTranslation_;
    Quaternion rootHeading_;
    float rootHeight_ = 0.0f;
};
