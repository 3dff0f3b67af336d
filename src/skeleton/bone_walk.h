// The hierarchy walks of SkinDeformer::deform (skin_deformer.h gives the
// two walks' arithmetic), bones in file order, parents first. Each kernel
// gives the bits of the scalar model beside it (walkBonesModel with
// Matrix4::setProduct's products): every element of every product is
// ((a0·b0 + a1·b1) + a2·b2) + a3·b3.
#pragma once

#include <cstdint>

#include "math/matrix4.h"
#include "skeleton/bone_state.h"
#include "skeleton/skin_blend.h"

struct Bone;

// Whether any bone, and whether every bone, is dirty after a walk.
struct DirtyBones {
    bool any = false;
    bool all = true;
};

// modelMatrix of every bone from bindLocal and localMatrix, a dirty parent
// marking its children dirty. unitScaledBind[k] = S⁻¹(1, 1, 1) · bindLocal
// of bone k, the first product whenever the parent's scale is the unit
// scale. Reference and Scalar take the scalar model.
DirtyBones walkBones(SkinKernel kernel, const Bone* bones, BoneState* states, const Matrix4* unitScaledBind,
                     uint32_t n);
// The walk of posed bone channels: every localMatrix is the bone's whole
// transform relative to its parent, so
//   root:  modelMatrix = localMatrix
//   other: modelMatrix = parent.modelMatrix · localMatrix
// and a bone's scale reaches its children through its modelMatrix.
DirtyBones walkComposedBones(SkinKernel kernel, const Bone* bones, BoneState* states, uint32_t n);
