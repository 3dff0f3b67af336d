/*
 * Poses one character for a frame and hands it to its deformer. Each clip is sampled through its
 * own cursor, which holds the sampled pose; one or two such poses become the instance's pose,
 * which goes to the deformer and, through its root motion, gives the placement. The skin is
 * blended only after that, by deform or by a caller that splits it up.
 */
#include "crowd/crowd_instance.h"

#include "skeleton/skeleton.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

template <class T>
void prefetchArray(const T* items, size_t count) {
#if defined(__x86_64__)
    const char* bytes = reinterpret_cast<const char*>(items);
    // One request per 64 bytes: 150 bytes ask at offsets 0, 64 and 128.
    for (size_t b = 0; b < count * sizeof(T); b += 64) _mm_prefetch(bytes + b, _MM_HINT_T0);
#else
    (void)items;
    (void)count;
#endif
}

}  // namespace

// Members are built in the order they are declared, and ownDeformer_ stands before deformer, so
// the reference binds to a deformer that already exists.
CrowdInstance::CrowdInstance(Skeleton* skeleton)
    : ownDeformer_(new SkinDeformer(skeleton)), pose(skeleton->boneCount), deformer(*ownDeformer_) {
    // Sized now, so that no frame allocates.
    cursor_.resize(skeleton->boneCount);
    fromCursor_.resize(skeleton->boneCount);
}

CrowdInstance::CrowdInstance(SkinDeformer& mesh) : pose(mesh.skeleton->boneCount), deformer(mesh) {
    cursor_.resize(mesh.skeleton->boneCount);
    fromCursor_.resize(mesh.skeleton->boneCount);
}

void CrowdInstance::play(const Animation* clip, const Animation* fromClip) {
    clip_ = clip;
    fromClip_ = fromClip;
    if (clip_) cursor_.reset(*clip_);
    if (fromClip_) fromCursor_.reset(*fromClip_);
}

void CrowdInstance::poseFrame() {
    if (clip_) {
        clip_->sample(time, cursor_);
        if (fromClip_ && weight < 1.0f) {
            fromClip_->sample(fromTime, fromCursor_);
            // A translation or scale track only one clip has fades from or to the bind pose.
            const Skeleton& skeleton = *deformer.skeleton;
            // The bones are passed as a bare pointer without a length, so blend gets them only
            // when the skeleton and the sampled pose agree on the count.
            const bool bindFits = skeleton.boneCount == cursor_.sampledPose().boneCount();
            pose.blend(fromCursor_.sampledPose(), cursor_.sampledPose(), weight,
                       bindFits ? skeleton.bones.data() : nullptr);
        } else {
            pose.assign(cursor_.sampledPose());
        }
    }
    deformer.applyPose(pose);

    Matrix4 rootTranslation, rootHeading;
    rootTranslation.setTranslation(pose.rootTranslation());
    pose.rootHeading().toMatrix(rootHeading);
    placement.setProduct(base, rootTranslation);
    placement.postMultiply(rootHeading);
}

void evaluateInstance(CrowdInstance& instance) {
    instance.poseFrame();
    instance.deformer.deform();
}

void CrowdInstance::prefetch() const {
    prefetchArray(this, 1);
    prefetchArray(&deformer, 1);
    prefetchArray(deformer.boneStates.data(), deformer.boneStates.size());
    prefetchArray(pose.rotations(), pose.boneCount());
    prefetchArray(cursor_.bones.data(), cursor_.bones.size());
    prefetchArray(cursor_.pose.rotations(), cursor_.pose.boneCount());
    // Asked for whenever a fromClip is set, even at weight 1, when the frame does not sample it.
    if (fromClip_) {
        prefetchArray(fromCursor_.bones.data(), fromCursor_.bones.size());
        prefetchArray(fromCursor_.pose.rotations(), fromCursor_.pose.boneCount());
    }
}
