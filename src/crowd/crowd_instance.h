// CrowdInstance: one character of a crowd, with everything a frame of it
// writes held by itself: its cursors into the clips it plays, the pose they
// give, and a SkinDeformer (bone states, deformed positions and normals) of
// its own or of the viewer mesh it drives.
// The skeleton and the clips are shared and read-only, so any number of
// instances of one character are evaluated at once on different threads.
//
// A frame of one instance (evaluateInstance):
//   sample clip at time; when fromClip is set and weight < 1, sample it at
//   fromTime too and blend (Pose::blend, weight 1 − weight on fromClip);
//   applyPose; placement = base · T(root translation) · heading; deform.
// Nothing is allocated once the instance is made, while its clips have its
// skeleton's bone count.
#pragma once

#include <memory>

#include "animation/animation.h"
#include "math/matrix4.h"
#include "skeleton/pose.h"
#include "skeleton/skin_deformer.h"

class Skeleton;

struct CrowdInstance {
    // skeleton must be loaded and outlive the instance. Shows the bind pose
    // until the first frame; plays nothing.
    explicit CrowdInstance(Skeleton* skeleton);
    // The same on a deformer of someone else's (a viewer's drawable mesh),
    // which must outlive the instance; its skeleton must be loaded.
    explicit CrowdInstance(SkinDeformer& mesh);
    CrowdInstance(const CrowdInstance&) = delete;
    CrowdInstance& operator=(const CrowdInstance&) = delete;

    // Plays clip (null: the bind pose) from its first keys on; fromClip
    // likewise, the clip blended from (null: none). The clips must outlive
    // the instance or the next play.
    void play(const Animation* clip, const Animation* fromClip = nullptr);

    // Inputs, read by every frame.
    float time = 0.0f;       // ms into clip
    float fromTime = 0.0f;   // ms into fromClip
    float weight = 1.0f;     // of clip against fromClip; 1: clip alone
    Matrix4 base;            // where the character stands, before its root motion

private:
    std::unique_ptr<SkinDeformer> ownDeformer_;  // null on someone else's

public:
    // Outputs of the last frame.
    Pose pose;
    Matrix4 placement;  // base · T(root translation) · heading
    SkinDeformer& deformer;

    const Animation* clip() const { return clip_; }
    const Animation* fromClip() const { return fromClip_; }

    // The frame up to the hierarchy walk: sample, blend, applyPose,
    // placement. evaluateInstance is this and deformer.deform().
    void poseFrame();
    // Asks the processor to start bringing in what the next frame of this
    // instance reads first: its cursors, pose and bone states.
    void prefetch() const;

private:
    const Animation* clip_ = nullptr;
    const Animation* fromClip_ = nullptr;
    AnimationCursor cursor_;
    AnimationCursor fromCursor_;
};

// One whole frame of instance on the calling thread: the model that the
// crowd's parallel evaluation gives the bits of.
void evaluateInstance(CrowdInstance& instance);
