// SkinDeformer: one deformable copy of a Skeleton's skin, worked on the
// processor into plain arrays: one model-space position per skin vertex, one
// normal per skin normal, one BoneState per bone. It knows no window, no
// OpenGL and no scene: the SkinnedMesh scene node draws what it computes,
// and offline tools use it as it is.
//
// Per frame: applyPose (rotations and root height into the bone states),
// then deform (hierarchy walk, then the skin).
//
// Hierarchy walk, bones in file order (parents come first):
//   root:  modelMatrix = bindLocal · localMatrix
//   other: modelMatrix = parent.modelMatrix · S⁻¹(parent.scale) · bindLocal · localMatrix,
//          and a dirty parent marks the bone dirty
// so a bone's scale does not reach its children. A pose with bone channels
// (translations, scales), or any pose on a skeleton with bind scales, takes
// the composed walk instead:
//   local = T(translation, else bind position) · Euler(bind rotation) ·
//           R(pose) [· T(0, root height, 0) for bone 0] · S(scale, else bind scale)
//   root:  modelMatrix = local;  other: modelMatrix = parent.modelMatrix · local
// so there a bone's scale reaches its children. Where a bone is scaled, the
// normals are then worked out again under the inverse transpose of each
// skinning matrix (a non-uniform scale bends them) and made unit length.
// Every modelMatrix is
// recomputed by every deform; the dirty flags only choose which vertices and
// normals are re-blended, and deform clears them all at the end.
//
// Everything deform and applyPose touch is sized at construction: nothing
// is allocated per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "math/matrix4.h"
#include "math/vec3.h"
#include "skeleton/bone_state.h"
#include "skeleton/pose.h"
#include "skeleton/skin_blend.h"
#include "skeleton/skin_morph.h"

class Skeleton;

class SkinDeformer {
public:
    // skeleton must be loaded, not null, and outlive the deformer. The new
    // deformer shows the bind pose.
    explicit SkinDeformer(Skeleton* skeleton);
    SkinDeformer(const SkinDeformer&) = delete;
    SkinDeformer& operator=(const SkinDeformer&) = delete;
    // Virtual: the skeleton's instances are held, and destroyed, as deformers.
    virtual ~SkinDeformer() = default;

    uint32_t boneCount() const;

    // Loads the pose's rotations, root height, bone channels and morph
    // weights (see setMorphWeight) into the
    // bone states and marks every bone dirty. Ignored, states and flags untouched, when the
    // pose is for another bone count. Only bone 0 takes the root height, in
    // its own frame after its bind and pose rotations.
    void applyPose(const Pose& pose);
    // Walks the hierarchy, re-blends the skin where a bone moved, clears the
    // dirty flags.
    void deform();

    // deform in steps, so that one large skin can be blended by several
    // threads. beginDeform walks the hierarchy; when the whole skin is to be
    // re-blended by a packed loop it makes the palette and returns true, and
    // the caller blends every record of the skeleton's pack with
    // blendSkinRecords (ranges from cutSkinBlocks in any order or at once,
    // other ranges in record order) and then calls endDeform. False:
    // beginDeform has done all of deform. The bits are deform's either way.
    bool beginDeform();
    void blendSkinRecords(size_t firstRecord, size_t endRecord);
    void endDeform();
    // After a beginDeform that returned true, the whole skin blended into
    // arrays of the skeleton's vertex and normal counts other than the
    // deformer's (a crowd's scratch), with deform's bits wherever a record
    // of the skin pack writes.
    void blendSkinInto(Vec3* positions, Vec3* normals) const;
    // The modelMatrix of the named bone, or null when the skeleton has no
    // bone of that name.
    const Matrix4* boneModelMatrix(const char* name) const;
    // Per vertex, 1 where its skinning matrices, by weight, mirror (their
    // determinants are mostly negative), so its triangles wind the other way
    // round on screen; null when the last deform mirrored no bone, or the
    // skeleton has no vertices. Only a scale can mirror.
    const uint8_t* mirroredVertices() const { return anyMirrored_ ? mirroredVertices_.data() : nullptr; }

    // The weights of the skin's morph targets (Skeleton::morphs), their
    // default weights in a new deformer; applyPose sets each to the pose's
    // weight, or to the default where the pose has none, so a weight set by
    // hand holds until the next applyPose. The next deform adds the weighted
    // deltas to the bind shape before it skins it. Without targets: no
    // weights, and setting one does nothing.
    uint32_t morphTargetCount() const { return morph_ ? morph_->targetCount() : 0; }
    float morphWeight(uint32_t i) const { return morph_ ? morph_->weight(i) : 0.0f; }
    void setMorphWeight(uint32_t i, float w) {
        if (morph_) morph_->setWeight(i, w);
    }
    // The first n weights from w, the rest 0.
    void setMorphWeights(const float* w, uint32_t n) {
        if (morph_) morph_->setWeights(w, n);
    }

    // The instruction set of the bone-matrix products and of the skin loop
    // when every bone is dirty: bestSkinKernel() unless changed. The bone
    // matrices come out the same to the bit whatever the choice; the skin
    // of every packed kernel (Scalar, Sse2, Avx2) is the same to the bit,
    // and within rounding of Reference, which runs the per-influence loop
    // throughout. Partial skin updates (some bones dirty) take the scalar
    // packed loop, or the per-influence loop under Reference.
    SkinKernel skinKernel() const { return kernel_; }
    void setSkinKernel(SkinKernel kernel) { kernel_ = skinKernelAvailable(kernel) ? kernel : SkinKernel::Reference; }

    Skeleton* skeleton;                   // not owned
    std::vector<Vec3> deformedPositions;  // one per skeleton vertex, model space
    std::vector<Vec3> deformedNormals;    // one per skeleton normal, not normalised
    std::vector<BoneState> boneStates;    // one per bone, in bone order

private:
    void clearDirty();
    // The skin pack the packed loops blend: the morphed copy while a target
    // has weight, else the skeleton's.
    const SkinPack& activePack() const;
    // Under scales, every used normal again: the weighted sum of the bind
    // normal under the inverse transpose of each influence's skinning
    // matrix, then made unit length.
    void correctScaledNormals();

    // S⁻¹(1, 1, 1) · bindLocal per bone: the walk's first product whenever the
    // parent's scale is the unit scale, which in this system is always.
    std::vector<Matrix4> unitScaledBind_;
    // Per bone, the columns of modelMatrix · inverseBind: the packed loops
    // input, rebuilt by every deform that re-blends the whole skin.
    std::vector<float> palette_;
    SkinKernel kernel_;
    // The last pose had bone channels, or the skeleton has bind scales:
    // localMatrix holds each bone's whole local transform.
    bool channelled_ = false;
    // Only for a skin with morph targets.
    std::unique_ptr<MorphState> morph_;
    // The last pose, or the skeleton, scales a bone: the normals take
    // correctScaledNormals after the skin loops.
    bool scaledNormals_ = false;
    // Per bone, the inverse transpose of the 3 by 3 part of modelMatrix ·
    // inverseBind, row-major; worked out by correctScaledNormals.
    std::vector<float> normalMatrices_;
    // Per bone, whether its skinning matrix mirrors; per vertex, the same by
    // weight; whether any bone mirrors. Sized at construction.
    std::vector<uint8_t> mirroredBones_, mirroredVertices_;
    bool anyMirrored_ = false;
};
