/*
 * Binds a scene node to a skeleton instance and drives that instance from a timed animation.
 * playAction only picks a name through the repertoire; playAnimation records the start time, base
 * matrix and starting pose, and the lookup, sampling and ending are left to update. The pose
 * member ties the calls together: update leaves the mix it shows there, and playAnimation freezes
 * it as the start of the next fade. setSkeleton has to succeed first, since until then
 * playAnimation refuses and update returns at once.
 */
#include "actors/animated_model.h"

#include "animation/animation.h"
#include "animation/animation_registry.h"
#include "render/material_registry.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"

bool AnimatedModel::setSkeleton(const std::string& name) {
    if (hasSkeleton) {
        // The child link goes before the instance does; otherwise the node would keep a child that
        // its registry has already destroyed.
        if (SkinnedMesh* mesh = findMeshInstance(skeletonName, instanceId)) removeChild(mesh->id);
        destroyInstance(skeletonName, instanceId);
        // Cleared before the new instance is requested, so a failed creation leaves the model
        // without a skeleton rather than tied to the old one.
        hasSkeleton = false;
    }
    skeletonName = name;
    instanceId = createMeshInstance(name);
    if (instanceId < 0) return false;

    hasSkeleton = true;
    SkinnedMesh* mesh = findMeshInstance(skeletonName, instanceId);
    const uint32_t bones = mesh ? mesh->boneCount() : 0;
    fromPose = Pose(bones);
    pose = Pose(bones);
    // Sized for animations of the skeleton's bone count, so that update
    // allocates nothing for them.
    cursor.resize(bones);
    setPose(pose);
    if (mesh) addChild(mesh);
    return true;
}

void AnimatedModel::setPose(const Pose& p) {
    SkinDeformer* mesh = findInstance(skeletonName, instanceId);
    if (!mesh || mesh->boneCount() != p.boneCount()) return;
    // setSkeleton passes the member itself, which needs no copy.
    if (&p != &pose) pose.assign(p);
    mesh->applyPose(pose);
    mesh->deform();
}

bool AnimatedModel::playAction(const std::string& action) {
    if (!repertoire) return false;
    const std::string& chosen = repertoire->chooseAnimation(action, styleWeights);
    if (chosen.empty()) return false;
    playAnimation(chosen);
    return true;
}

namespace {
TimeStamp readClock(const PlaybackClock* clock) { return clock ? clock->now() : TimeStamp(); }
}  // namespace

bool AnimatedModel::playAnimation(const std::string& name) {
    if (!hasSkeleton) return false;
    startTime = readClock(clock);
    animationName = name;
    baseMatrix.set(extraMatrix);
    baseMatrix.transpose();
    // Taken from the pose last shown, even in the middle of a fade, so an interrupted fade goes on
    // without a jump. The root parts are cleared because baseMatrix already holds them and update
    // would otherwise apply them twice.
    fromPose.assign(pose);
    fromPose.setRootHeading(Quaternion());
    fromPose.setRootTranslation(Vec3());
    playing = true;
    blending = true;
    // The cursor still holds its place in the previous animation; update resets it once it has
    // looked the new one up.
    cursorFresh_ = false;
    return true;
}

const std::string& AnimatedModel::describe() const {
    static const std::string kNoAnimation("no animation");
    return playing ? animationName : kNoAnimation;
}

void AnimatedModel::boneMatrix(const char* boneName, Matrix4& out) const {
    if (const SkinnedMesh* mesh = findMeshInstance(skeletonName, instanceId)) mesh->boneMatrix(boneName, out);
}

void AnimatedModel::update() {
    if (!hasSkeleton || !playing) return;
    const TimeStamp now = readClock(clock);

    SkinDeformer* mesh = findInstance(skeletonName, instanceId);
    const Animation* animation = animationRegistry.findAnimation(animationName);
    if (!animation) {
        // Only a direct playAnimation can name a missing animation; nothing
        // can be shown, so the model goes idle and the actor starts over.
        playing = false;
        blending = false;
        return;
    }

    // A playback clock stepped back past the start shows the first frame.
    float t = static_cast<float>(startTime.secondsUntil(now) * 1000.0);
    if (t < 0.0f) t = 0.0f;
    clipTime = t;
    if (!cursorFresh_) {
        cursor.reset(*animation);
        cursorFresh_ = true;
    }
    animation->sample(t, cursor);
    const Pose& sampled = cursor.sampledPose();

    float u = 0.0f;
    if (blending) {
        // With blendTime 500, t = 125 gives u = 0.25, a quarter of the way to the new animation.
        u = t / blendTime;
        // A bone channel only one side has fades from or to the bind pose.
        const bool bindFits = mesh && mesh->boneCount() == sampled.boneCount();
        pose.blend(fromPose, sampled, u, bindFits ? mesh->skeleton->bones.data() : nullptr);
    } else {
        pose.assign(sampled);
    }
    // The frame on which u first reaches 1 still blends with that u.
    if (u >= 1.0f) blending = false;
    // An animation shorter than the fade plays on until the fade ends: with duration 300 and
    // blendTime 500, t = 400 gives u = 0.8 and playing stays true, while t = 510 ends both in one
    // update.
    if (animation->duration <= t && !blending) playing = false;

    if (mesh) mesh->applyPose(pose);

    Matrix4 rootTranslation;
    rootTranslation.setTranslation(pose.rootTranslation());
    Matrix4 rootHeading;
    pose.rootHeading().toMatrix(rootHeading);
    Matrix4 placement;
    // The product is base, then translation, then heading, so the body turns about its own root
    // and the root's path is measured in the frame where the animation started.
    placement.setProduct(baseMatrix, rootTranslation);
    placement.postMultiply(rootHeading);
    setExtraMatrix(placement);

    if (mesh) mesh->deform();
}

void AnimatedModel::resetToStart() {
    playing = false;
    blending = false;
    animationName.clear();
    styleWeights.clear();
    clipTime = 0.0f;
    setExtraMatrix(Matrix4());
    baseMatrix = Matrix4();
    if (!hasSkeleton) return;
    SkinDeformer* mesh = findInstance(skeletonName, instanceId);
    if (!mesh) return;
    setPose(Pose(mesh->boneCount()));
}

void AnimatedModel::showRestPose() {
    SkinDeformer* mesh = findInstance(skeletonName, instanceId);
    if (!mesh) return;
    // Goes to the mesh directly, because setPose would overwrite pose, from which the next fade
    // starts.
    mesh->applyPose(Pose(mesh->boneCount()));
    mesh->deform();
}

void AnimatedModel::draw() {
    if (hasSkeleton) applyMaterial(skinName);
}
