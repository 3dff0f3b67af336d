// The pose kernels of SkinDeformer::applyPose: from a Pose into the bone
// states. Each vector kernel gives the bits of the scalar model beside it
// (Quaternion::toMatrix and Matrix4::setProduct).
#pragma once

#include <cstdint>

#include "math/quaternion.h"
#include "skeleton/bone_state.h"
#include "skeleton/pose.h"
#include "skeleton/skin_blend.h"

struct Bone;

// A pose of rotations: per bone rotationMatrix = toMatrix(rotation), dirty,
// scale (1, 1, 1), translation (0, rootHeight, 0) for bone 0 and (0, 0, 0)
// for the others, localMatrix = rotationMatrix · T(translation). Reference
// and Scalar take the scalar model.
void poseRotations(SkinKernel kernel, const Quaternion* rotations, float rootHeight, BoneState* states, uint32_t n);

// A pose with bone channels, or any pose on a skeleton with bind scales:
// localMatrix = T(translation, else bind position) · Euler(bind rotation) ·
// R(pose) · T(0, root height, 0) for bone 0 · S(scale, else bind scale),
// for every bone; the bind part is bindLocal with its translation replaced.
// Reference and Scalar take the scalar model.
void composeChannelLocals(SkinKernel kernel, const Bone* bones, const Pose& pose, BoneState* states, uint32_t n);
