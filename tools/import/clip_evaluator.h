// The source's motion as our skeleton must play it, in double precision:
// what each bone's model matrix must be at a clip time, our pose (root
// motion on bone 0, the other bones relative to their bind) that gives it,
// the skin both put where, and how far apart they are. The conversion
// resamples and measures every clip with it.
//
// Spaces and conventions are those of conversion.h: our model space is +Y
// up, facing +Z; bone 0 is the root at the origin.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "import/character.h"
#include "import/character_pose.h"
#include "import/conversion.h"
#include "offline/vec3d.h"

// One bone at one time, as the runtime composes it: bone 0's translation is
// the root motion and its rotation the heading; every other bone's
// translation and scale are its local ones, its rotation relative to its bind
// rotation.
struct BonePose {
    ImportVec3 translation{0, 0, 0};
    ImportQuat rotation{1, 0, 0, 0};
    ImportVec3 scale{1, 1, 1};
};
using ClipPose = std::vector<BonePose>;

// The few point helpers the clip stages share.
namespace clip_math {
using ::distance;  // the offline library's (offline/vec3d.h), as is lerp
// The largest distance between points of the same index.
double maxDistance(const std::vector<ImportVec3>& a, const std::vector<ImportVec3>& b);
}  // namespace clip_math

// The source at one time, as poses are compared with it: our bones' model
// matrices (sourceModels) and, once a comparison has asked for them, each
// one's rotation and the lengths of its axes. Made once, it serves every
// pose measured against the source at that time.
struct SourceSample {
    std::vector<ImportMatrix> model;  // index 0 unused
    std::vector<ImportQuat> rotation;
    std::vector<std::array<double, 3>> axes;
    std::vector<char> parted;  // whether rotation and axes hold model's
};

// One evaluator serves one conversion on one thread: it keeps the buffers of
// its walks between calls, so that evaluating at many times allocates
// nothing per time.
class ClipEvaluator {
public:
    ClipEvaluator(const ImportCharacter& c, const ConvertedSkeleton& sk);

    // Whether a bone's correction keeps translation, rotation and scale apart.
    bool uniform(size_t bone) const { return uniform_[bone]; }

    // What our bones' model matrices must be at a clip time for the skin to
    // land where the source puts it (index 0 unused).
    std::vector<ImportMatrix> sourceModels(const ImportClip* clip, double time) const;
    // The same into a sample, its rotations and axes not parted yet.
    void sampleSource(const ImportClip* clip, double time, SourceSample& out) const;

    // What the skin or, without one, the joints look like in our space
    // according to the source (everything it animates).
    std::vector<ImportVec3> sourcePoints(const ImportClip* clip, double time) const;

    static ImportQuat rotationOf(const ImportMatrix& m);

    // The rotation of the bone that carries the root motion: what the heading
    // is measured from.
    ImportQuat motionRotation(const ImportClip& clip, double time) const;

    // Our pose at `time`. Bone 0 carries the motion bone over the floor: its
    // turn about +Y since `startMotion` (the motion bone's rotation at the
    // clip's first key) is the heading, so a clip begins facing straight
    // ahead and a turning clip hands its turn on to the next; its
    // translation puts the motion bone where the source has it. Every other
    // bone is what remains between its parent and where the source puts it.
    ClipPose poseAt(const ImportClip& clip, double time, const ImportQuat& startMotion) const;
    // The same from the source sampled at that time.
    ClipPose poseOf(const SourceSample& source, const ImportQuat& startMotion) const;

    // Our bones' model matrices for a pose, as the runtime walks them:
    // T · bind rotation · pose rotation · S below the parent.
    std::vector<ImportMatrix> targetBones(const ClipPose& pose) const;

    // The skin (or, without one, the joints) our pose puts where, as
    // sourcePoints has them.
    std::vector<ImportVec3> targetPoints(const ClipPose& pose) const;

    static ClipPose interpolate(const ClipPose& a, const ClipPose& b, double u);

    // How far our pose is from where the source puts the bones: per bone its
    // origin's distance plus a quarter of the height times its turn and its
    // change of scale.
    double poseError(const ClipPose& pose, SourceSample& source) const;
    // The pose error of interpolate(a, b, u), bone by bone as the runtime
    // walks them: the first bone error past `enough` is returned as soon as
    // it is found (whether any passes is all some callers need); below it,
    // the largest.
    double spanError(const ClipPose& a, const ClipPose& b, double u, SourceSample& source, double enough) const;

private:
    // The source's joints' world matrices at a time (jointWorld_) and in
    // our space (sourceWorld_).
    void walkSource(const ImportClip* clip, double time) const;
    ClipPose poseFrom(const std::vector<ImportMatrix>& model, const ImportQuat& startMotion) const;
    // The pose error of `pose`, or with `to` of interpolate(pose, *to, u).
    double errorAlong(const ClipPose& pose, const ClipPose* to, double u, SourceSample& source, double enough) const;
    // One bone's error: our model matrix against the source's.
    double boneError(const ImportMatrix& ours, SourceSample& source, size_t bone) const;
    ImportMatrix rootMatrix(const BonePose& p) const;
    ImportMatrix localMatrix(const BonePose& p, size_t bone) const;

    // A local matrix as translation, rotation relative to the bind, and scale
    // (a mirror goes into the scale along x).
    static BonePose decompose(const ImportMatrix& local, const ConvertedBone& bone);

    const ImportCharacter& c_;
    const ConvertedSkeleton& sk_;
    ImportMatrix linearInverse_ = kImportIdentity;
    std::vector<ImportMatrix> correction_;
    std::vector<bool> uniform_;
    // Per vertex v, from skinFirst_[v] to skinFirst_[v + 1]: its bones with
    // their weights and the vertex in each one's bind space.
    struct BoundInfluence {
        size_t bone;
        double weight;
        ImportVec3 point;
    };
    std::vector<size_t> skinFirst_;
    std::vector<BoundInfluence> skin_;
    JointWalk walk_;
    SkinWeights sourceSkin_;  // the source's skin, where it has one
    // What the walks reuse from one time to the next.
    mutable std::vector<ImportTransform> locals_;
    mutable std::vector<ImportMatrix> jointWorld_, sourceWorld_, skinning_, ours_, inverses_;
    mutable std::vector<char> inverted_;
};
