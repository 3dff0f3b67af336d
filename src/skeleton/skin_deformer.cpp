#include "skeleton/skin_deformer.h"

#include <cmath>
#include <cstddef>

#include "skeleton/bone_pose.h"
#include "skeleton/bone_walk.h"
#include "skeleton/skeleton.h"

SkinDeformer::SkinDeformer(Skeleton* skeleton_) : skeleton(skeleton_), kernel_(bestSkinKernel()) {
    deformedNormals.assign(skeleton->normalCount, Vec3());
    deformedPositions.assign(skeleton->vertexCount, Vec3());
    boneStates.assign(skeleton->boneCount, BoneState());
    unitScaledBind_.resize(skeleton->boneCount);
    normalMatrices_.assign(size_t(9) * skeleton->boneCount, 0.0f);
    mirroredBones_.assign(skeleton->boneCount, 0);
    mirroredVertices_.assign(skeleton->vertexCount, 0);
    Matrix4 unitScale;
    unitScale.setScale(1.0f, 1.0f, 1.0f);
    for (uint32_t k = 0; k < skeleton->boneCount; ++k)
        unitScaledBind_[k].setProduct(unitScale, skeleton->bones[k].bindLocal);
    if (!skeleton->pack().groups.empty()) palette_.assign(size_t(kPaletteFloats) * skeleton->boneCount, 0.0f);
    if (!skeleton->morphs().empty()) morph_.reset(new MorphState(skeleton->morphs(), skeleton->pack()));
    // The bind pose of a skeleton with bind scales is a composed one.
    if (skeleton->hasBindScales) applyPose(Pose(skeleton->boneCount));
    deform();
}

uint32_t SkinDeformer::boneCount() const { return skeleton->boneCount; }

void SkinDeformer::applyPose(const Pose& pose) {
    const uint32_t n = skeleton->boneCount;
    if (pose.boneCount() != n) return;
    if (morph_) morph_->takePoseWeights(pose.morphWeights(), pose.morphWeightCount());
    // Bone channels or bind scales take the composed walk; a pose of
    // rotations on a skeleton without scales keeps the paths below.
    channelled_ = pose.hasBoneChannels() || skeleton->hasBindScales;
    scaledNormals_ = skeleton->hasBindScales;
    if (const uint8_t* channels = pose.boneChannels())
        for (uint32_t i = 0; i < n && !scaledNormals_; ++i) scaledNormals_ = (channels[i] & kPoseScale) != 0;
    // A skeleton without vertices has no normal bound to one and no vertex
    // to mirror: nothing for the normal matrices to do.
    if (skeleton->vertexCount == 0) scaledNormals_ = false;
    if (!scaledNormals_) anyMirrored_ = false;
    if (channelled_) return composeChannelLocals(kernel_, skeleton->bones.data(), pose, boneStates.data(), n);
    poseRotations(kernel_, pose.rotations(), pose.rootHeight(), boneStates.data(), n);
}

void SkinDeformer::deform() {
    if (!beginDeform()) return;
    // The whole skin in one pass may store 16 bytes over the next output,
    // which a range of a block may not: the same bits, fewer stores.
    blendSkinPacked(activePack(), palette_.data(), deformedPositions.data(), deformedNormals.data(), kernel_);
    endDeform();
}

bool SkinDeformer::beginDeform() {
    const Bone* bones = skeleton->bones.data();
    const uint32_t n = skeleton->boneCount;
    // New weights change the shape under every bone: all of it is re-blended.
    if (morph_ && morph_->update())
        for (BoneState& state : boneStates) state.dirty = true;
    const bool morphed = morph_ && morph_->active();
    const DirtyBones dirty = channelled_ ? walkComposedBones(kernel_, bones, boneStates.data(), n)
                                         : walkBones(kernel_, bones, boneStates.data(), unitScaledBind_.data(), n);

    const SkinPack& pack = activePack();
    if (!dirty.any) {
        // Nothing moved.
    } else if (kernel_ != SkinKernel::Reference && pack.usable) {
        if (pack.groups.empty()) {
            if (scaledNormals_) correctScaledNormals();
            clearDirty();
            return false;
        }
        computeSkinPalette(bones, boneStates.data(), n, palette_.data(), kernel_);
        // The whole skin: left to the caller, in one range or in blocks.
        if (dirty.all) return true;
        blendSkinPackedDirty(pack, palette_.data(), boneStates.data(), deformedPositions.data(),
                             deformedNormals.data());
    } else if (morphed) {
        blendSkinReferenceMorphed(skeleton->vertices.data(), skeleton->vertexCount, skeleton->normals.data(),
                                  skeleton->normalCount, bones, boneStates.data(), morph_->positions(),
                                  morph_->normals(), deformedPositions.data(), deformedNormals.data());
    } else {
        blendSkinReference(skeleton->vertices.data(), skeleton->vertexCount, skeleton->normals.data(),
                           skeleton->normalCount, boneStates.data(), deformedPositions.data(),
                           deformedNormals.data());
    }
    if (dirty.any && scaledNormals_) correctScaledNormals();
    clearDirty();
    return false;
}

void SkinDeformer::blendSkinRecords(size_t firstRecord, size_t endRecord) {
    blendSkinPackedRecords(activePack(), palette_.data(), deformedPositions.data(), deformedNormals.data(),
                           kernel_, firstRecord, endRecord);
}

void SkinDeformer::blendSkinInto(Vec3* positions, Vec3* normals) const {
    blendSkinPacked(activePack(), palette_.data(), positions, normals, kernel_);
}

void SkinDeformer::endDeform() {
    if (scaledNormals_) correctScaledNormals();
    clearDirty();
}

void SkinDeformer::correctScaledNormals() {
    const uint32_t n = skeleton->boneCount;
    if (normalMatrices_.size() != size_t(9) * n) return;  // sized at construction
    bool anyMirrored = false;
    for (uint32_t b = 0; b < n; ++b) {
        const float* m = boneStates[b].modelMatrix.m;
        const float* ib = skeleton->bones[b].inverseBind.m;
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                a[r][c] = double(m[4 * r]) * ib[c] + double(m[4 * r + 1]) * ib[4 + c] + double(m[4 * r + 2]) * ib[8 + c];
        // The inverse transpose is the cofactor matrix over the determinant;
        // a matrix that flattens a bone keeps its cofactors, the direction
        // the normals go to as it flattens.
        double cof[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
            }
        const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
        const double divisor = std::isfinite(det) && det != 0.0 ? det : 1.0;
        float* out = &normalMatrices_[size_t(9) * b];
        for (int k = 0; k < 9; ++k) out[k] = float(cof[k / 3][k % 3] / divisor);
        mirroredBones_[b] = det < 0.0;
        anyMirrored |= det < 0.0;
    }
    anyMirrored_ = anyMirrored;
    if (anyMirrored) {
        const SkinVertex* vertices = skeleton->vertices.data();
        for (uint32_t v = 0; v < skeleton->vertexCount; ++v) {
            const SkinVertex& vertex = vertices[v];
            float vote = 0.0f;
            for (uint32_t i = 0; i < vertex.influenceCount; ++i)
                vote += mirroredBones_[uint32_t(vertex.bones[i])] ? -vertex.weights[i] : vertex.weights[i];
            mirroredVertices_[v] = vote < 0.0f;
        }
    }
    const SkinNormal* normals = skeleton->normals.data();
    const SkinVertex* vertices = skeleton->vertices.data();
    // A morphed skin's normals start from the morphed bind shape.
    const Vec3* morphed = morph_ && morph_->active() ? morph_->normals() : nullptr;
    for (uint32_t k = 0; k < skeleton->normalCount; ++k) {
        const SkinNormal& normal = normals[k];
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        const Vec3& v = morphed ? morphed[k] : normal.normal;
        float x = 0.0f, y = 0.0f, z = 0.0f;
        for (uint32_t i = 0; i < vertex.influenceCount; ++i) {
            const float w = vertex.weights[i];
            const float* t = &normalMatrices_[size_t(9) * uint32_t(vertex.bones[i])];
            x += w * (t[0] * v.x + t[1] * v.y + t[2] * v.z);
            y += w * (t[3] * v.x + t[4] * v.y + t[5] * v.z);
            z += w * (t[6] * v.x + t[7] * v.y + t[8] * v.z);
        }
        const float length = std::sqrt(x * x + y * y + z * z);
        if (length > 0.0f && std::isfinite(length)) {
            x /= length;
            y /= length;
            z /= length;
        }
        deformedNormals[k] = Vec3(x, y, z);
    }
}

const SkinPack& SkinDeformer::activePack() const {
    // Morphed records carry the morphed bind shape; the same layout as the skeleton's.
    return morph_ && morph_->active() ? morph_->pack() : skeleton->pack();
}

void SkinDeformer::clearDirty() {
    for (BoneState& state : boneStates) state.dirty = false;
}

const Matrix4* SkinDeformer::boneModelMatrix(const char* name) const {
    const int32_t i = skeleton->findBone(name);
    if (uint32_t(i) >= skeleton->boneCount) return nullptr;
    return &boneStates[i].modelMatrix;
}
