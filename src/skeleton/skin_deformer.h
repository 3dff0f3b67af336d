// SkinnedMesh: one actor's deformable copy of a Skeleton, a scene node that
// draws in its parent's frame (its own transform stays the identity).
//
// Per frame: applyPose (rotations and root height into the bone states),
// deform (hierarchy walk, then the skin), later draw. boneMatrix may be asked
// at any time and answers from the last deform.
//
// Hierarchy walk, bones in file order (parents come first):
//   root:  modelMatrix = bindLocal · localMatrix
//   other: modelMatrix = parent.modelMatrix · S⁻¹(parent.scale) · bindLocal · localMatrix,
//          and a dirty parent marks the bone dirty
// so a bone's scale does not reach its children. Every modelMatrix is
// recomputed by every deform; the dirty flags only choose which vertices and
// normals are re-blended, and deform clears them all at the end.
//
// Everything deform and applyPose touch is sized at construction: nothing
// is allocated per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "animation/pose.h"
#include "math/matrix4.h"
#include "math/vec3.h"
#include "scene/scene_node.h"
#include "skeleton/bone_state.h"
#include "skeleton/skin_blend.h"

class Skeleton;

class SkinnedMesh : public SceneNode {
public:
    // skeleton must be loaded, not null, and outlive the mesh (it owns its
    // instances). The new mesh shows the bind pose.
    explicit SkinnedMesh(Skeleton* skeleton);
    SkinnedMesh(const SkinnedMesh&) = delete;
    SkinnedMesh& operator=(const SkinnedMesh&) = delete;

    uint32_t boneCount() const;

    // Loads the pose's rotations and root height into the bone states and
    // marks every bone dirty. Ignored, states and flags untouched, when the
    // pose is for another bone count. Only bone 0 takes the root height, in
    // its own frame after its bind and pose rotations.
    void applyPose(const Pose& pose);
    // Walks the hierarchy, re-blends the skin where a bone moved, clears the
    // dirty flags.
    void deform();
    // out = this node's world matrix · the named bone's modelMatrix; out is
    // left as it is when the skeleton has no bone of that name.
    void boneMatrix(const char* name, Matrix4& out) const;
    // The skin as GL_TRIANGLES in immediate mode, per corner: normal,
    // texture coordinate, vertex. Binds no texture, sets no material.
    void draw() override;

    // The instruction set of the bone-matrix products and of the skin loop
    // when every bone is dirty: bestSkinKernel() unless changed. Every
    // choice gives the same bits; Reference runs the plain loops throughout.
    // Partial skin updates always take the plain per-vertex loop.
    SkinKernel skinKernel() const { return kernel_; }
    void setSkinKernel(SkinKernel kernel) { kernel_ = skinKernelAvailable(kernel) ? kernel : SkinKernel::Reference; }

    Skeleton* skeleton;                   // not owned
    std::vector<Vec3> deformedPositions;  // one per skeleton vertex, model space
    std::vector<Vec3> deformedNormals;    // one per skeleton normal, not normalised
    std::vector<BoneState> boneStates;    // one per bone, in bone order

private:
    // S⁻¹(1, 1, 1) · bindLocal per bone: the walk's first product whenever the
    // parent's scale is the unit scale, which in this system is always.
    std::vector<Matrix4> unitScaledBind_;
    std::vector<float> products_;  // scratch of the packed skin loops
    SkinKernel kernel_;
};
