// AnimatedModel: the animated body of an actor. A scene node whose one child
// is the actor's SkinnedMesh (owned by the skeleton registry, found by name
// and id whenever needed). It plays one registry animation at a time, timed
// from the moment it started, cross-fades from the pose it showed into each
// new animation over blendTime ms, and turns the animation's root motion into
// its extra matrix on top of the matrix it had when the animation started, so
// successive animations carry on from where the body stands.
//
// Time is float milliseconds; each update reads the clock once. The clock is
// the counter itself, or a PlaybackClock (pause, step, speed) when one is set.
#pragma once

#include <cstdint>
#include <string>

#include "actors/repertoire.h"
#include "animation/animation.h"
#include "core/playback_clock.h"
#include "core/timer.h"
#include "math/matrix4.h"
#include "render/scene_node.h"
#include "skeleton/pose.h"

class AnimatedModel : public SceneNode {
public:
    // The mesh is not touched on destruction: it belongs to the skeleton
    // registry, which may already be gone when the last model is destroyed.
    AnimatedModel() = default;
    AnimatedModel(const AnimatedModel&) = delete;
    AnimatedModel& operator=(const AnimatedModel&) = delete;

    // Fills the model from an actor file: skeleton instance, repertoire and
    // skin, loading each through its registry. Prints the reason and returns
    // false when something is missing; what was set before the fault stays.
    bool loadActorFile(const std::string& fileName);

    // Binds the model to a new instance of the named, already loaded
    // skeleton, dropping the instance it had. False when no such skeleton.
    bool setSkeleton(const std::string& name);
    // Shows p at once; ignored when its bone count is not the skeleton's.
    void setPose(const Pose& p);
    void setSkin(const std::string& name) { skinName = name; }
    void setStyleWeight(const std::string& style, float weight) { styleWeights[style] = weight; }

    // Starts the animation the repertoire chooses for action with the current
    // style weights. False, changing nothing, without a repertoire or when it
    // has no such action.
    bool playAction(const std::string& action);
    // Starts the registry animation name, fading in from the pose shown now.
    // False without a skeleton. The name is looked up by update.
    bool playAnimation(const std::string& name);
    bool isFinished() const { return !playing; }
    // The animation playing, or "no animation"; valid until the model
    // starts another animation. A reference, so the per-frame status line
    // copies it into storage it already has.
    const std::string& describe() const;
    // out = world matrix of the named bone; unchanged without a skeleton or
    // when the skeleton has no such bone.
    void boneMatrix(const char* boneName, Matrix4& out) const;

    // Advances the current animation: samples, fades, poses the mesh, moves
    // the node by the root motion, deforms the skin. Allocates nothing while
    // the animation's bone count matches the skeleton's. An animation the
    // registry does not hold stops playback.
    void update();
    // Applies the skin material; the mesh child draws the triangles.
    void draw() override;

    // Times animations by clock from now on (null: the counter itself). The
    // caller keeps the clock alive as long as the model.
    void setClock(const PlaybackClock* clock_) { clock = clock_; }
    // Back to how setSkeleton left the model: bind pose, no root motion,
    // nothing playing, no style weights.
    void resetToStart();
    // Shows the skin at rest (the bind pose) without touching the pose the
    // animation goes on from; the next update shows the animation again.
    void showRestPose();

    std::string skeletonName;
    int32_t instanceId = -1;
    bool hasSkeleton = false;
    // The pose frozen when the current animation started, with the root
    // translation and heading cleared (they live in baseMatrix).
    Pose fromPose;
    Pose pose;
    std::string skinName;
    std::string animationName;
    TimeStamp startTime;
    // Row-major extra matrix at the start of the current animation.
    Matrix4 baseMatrix;
    bool playing = false;
    bool blending = false;
    float blendTime = 500.0f;
    Repertoire* repertoire = nullptr;  // not owned
    StyleWeights styleWeights;
    const PlaybackClock* clock = nullptr;  // not owned
    // Milliseconds into the current animation at the last update.
    float clipTime = 0.0f;
    // This model's place in the animation playing, and the pose it last
    // sampled; the animations themselves are shared and read-only. Back to
    // the first keys whenever an animation starts.
    AnimationCursor cursor;

private:
    bool cursorFresh_ = false;
};
