#include "skeleton/pose.h"

#include "math/fast_slerp.h"
#include "skeleton/skeleton.h"

void Pose::setRotation(uint32_t i, const Quaternion& q) {
    if (i < boneRotations.size()) boneRotations[i] = q;
}

Quaternion Pose::rotation(uint32_t i) const { return i < boneRotations.size() ? boneRotations[i] : Quaternion(); }

void Pose::clearBoneChannels() {
    channels_.clear();
    boneTranslations_.clear();
    boneScales_.clear();
}

void Pose::resetBoneChannels() {
    const size_t n = boneRotations.size();
    channels_.assign(n, 0);
    boneTranslations_.resize(n);
    boneScales_.resize(n);
}

void Pose::setBoneTranslation(uint32_t i, const Vec3& t) {
    if (i >= boneRotations.size()) return;
    if (channels_.empty()) resetBoneChannels();
    boneTranslations_[i] = t;
    channels_[i] |= kPoseTranslation;
}

void Pose::setBoneScale(uint32_t i, const Vec3& s) {
    if (i >= boneRotations.size()) return;
    if (channels_.empty()) resetBoneChannels();
    boneScales_[i] = s;
    channels_[i] |= kPoseScale;
}

void Pose::setMorphWeight(uint32_t i, float w) {
    // Target indices are bounded by the files (at most a few thousand).
    if (i >= morphWeights_.size()) morphWeights_.resize(size_t(i) + 1, kNoMorphWeight);
    morphWeights_[i] = w;
}

void Pose::resetMorphWeights() {
    for (float& w : morphWeights_) w = kNoMorphWeight;
}

namespace {

// The bind position is the translation of the bone's bind transform (bone
// 0's is the origin, whatever its file says).
Vec3 bindPosition(const Bone& bone) { return Vec3(bone.bindLocal.m[3], bone.bindLocal.m[7], bone.bindLocal.m[11]); }

}  // namespace

void Pose::blend(const Pose& from, const Pose& to, float f, const Bone* bind) {
    const uint32_t n = from.boneCount();
    if (n != to.boneCount()) return;
    // Read before this pose (which may be from or to) changes its own.
    const bool fromHas = from.hasBoneChannels(), toHas = to.hasBoneChannels();
    if (fromHas || toHas) {
        if (boneRotations.size() != n) boneRotations.resize(n);
        if (channels_.size() != n) resetBoneChannels();
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t a = fromHas ? from.channels_[i] : 0, b = toHas ? to.channels_[i] : 0;
            uint8_t out = 0;
            if ((a | b) & kPoseTranslation) {
                const Vec3 rest = bind ? bindPosition(bind[i]) : Vec3();
                const Vec3 ta = a & kPoseTranslation ? from.boneTranslations_[i] : bind ? rest : to.boneTranslations_[i];
                const Vec3 tb = b & kPoseTranslation ? to.boneTranslations_[i] : bind ? rest : ta;
                boneTranslations_[i].lerp(ta, tb, f);
                out |= kPoseTranslation;
            }
            if ((a | b) & kPoseScale) {
                const Vec3 rest = bind ? bind[i].bindScale : Vec3(1.0f, 1.0f, 1.0f);
                const Vec3 sa = a & kPoseScale ? from.boneScales_[i] : bind ? rest : to.boneScales_[i];
                const Vec3 sb = b & kPoseScale ? to.boneScales_[i] : bind ? rest : sa;
                boneScales_[i].lerp(sa, sb, f);
                out |= kPoseScale;
            }
            channels_[i] = out;
        }
    } else if (!channels_.empty()) {
        clearBoneChannels();
    }
    if (!from.morphWeights_.empty() || !to.morphWeights_.empty()) {
        const size_t na = from.morphWeights_.size(), nb = to.morphWeights_.size();
        const size_t count = na > nb ? na : nb;
        const float g = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
        // This pose may be from or to: each weight is read before it is written.
        if (morphWeights_.size() < count) morphWeights_.resize(count, kNoMorphWeight);
        for (size_t i = 0; i < count; ++i) {
            const float a = i < na ? from.morphWeights_[i] : kNoMorphWeight;
            const float b = i < nb ? to.morphWeights_[i] : kNoMorphWeight;
            morphWeights_[i] = a != a ? b : b != b ? a : (1.0f - g) * a + g * b;
        }
        for (size_t i = count; i < morphWeights_.size(); ++i) morphWeights_[i] = kNoMorphWeight;
    } else {
        resetMorphWeights();
    }
    if (boneRotations.size() != n) boneRotations.resize(n);
    // The rotations go through the batched fast slerp that sampling uses,
    // several independent interpolations in flight at once; each result has
    // the bits fastSlerp gives it alone. A task's output may be its own
    // input (this pose blended from itself), never another task's.
    const Quaternion* a = from.rotations();
    const Quaternion* b = to.rotations();
    Quaternion* out = boneRotations.data();
    const size_t kBatch = 16;
    SlerpTask tasks[kBatch];
    for (uint32_t first = 0; first < n; first += kBatch) {
        const size_t count = n - first < kBatch ? n - first : kBatch;
        for (size_t k = 0; k < count; ++k) tasks[k] = SlerpTask{&a[first + k], &b[first + k], f, &out[first + k]};
        fastSlerpTasks(tasks, count);
    }
    rootTranslation_.lerp(from.rootTranslation_, to.rootTranslation_, f);
    rootHeading_ = fastSlerp(from.rootHeading_, to.rootHeading_, f);
    rootHeight_ = (1.0f - f) * from.rootHeight_ + f * to.rootHeight_;
}
