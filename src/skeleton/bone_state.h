// BoneState: one bone's pose and matrices inside a SkinDeformer, one per bone
// of its skeleton, in bone order.
#pragma once

#include "math/matrix4.h"
#include "math/vec3.h"

// Aligned to 32 bytes, with localMatrix on a 32-byte boundary of its own,
// so the per-frame stores of the matrices never straddle a cache line.
struct alignas(32) BoneState {
    // Bone space to the mesh's model space; recomputed by every deform.
    Matrix4 modelMatrix;
    // The pose rotation, applied on top of the bind orientation.
    Matrix4 rotationMatrix;
    // Per-axis scale; (1, 1, 1) in this system, but the walk honours it and
    // keeps it from reaching the children.
    Vec3 scale{1.0f, 1.0f, 1.0f};
    // The pose translation in the bone's own frame (bone 0: the root height).
    Vec3 translation;
    // rotationMatrix · T(translation); under bone channels or bind scales,
    // the bone's whole transform relative to its parent (skin_deformer.h).
    alignas(32) Matrix4 localMatrix;
    // The bone or an ancestor moved since the skin was last blended.
    bool dirty = true;
};
