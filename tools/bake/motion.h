// The fighter's motion. Clips are authored as body plans — where the pelvis
// is and how the trunk and head turn, where each foot stands on the ground
// (or travels through the air), where each wrist goes relative to the chest —
// and solved into bone rotations by two-bone inverse kinematics, so planted
// feet stay exactly where they were put. Space: the figure's own frame at the
// start of the clip (+Z forward, +Y up, ground at y = 0).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "bake/bake_math.h"
#include "bake/figure.h"
#include "offline/anim_writer.h"

namespace bake {

struct FootPlan {
    V3 ground;              // point under the ankle on the ground when the foot is flat
    double yaw = 0.0;       // toe direction: turn about +Y from +Z (positive towards +X)
    double heelLift = 0.0;  // heel up, rolling over the ball of the foot (radians)
    double toeLift = 0.0;   // toe up, rocking on the heel (radians)
    double lift = 0.0;      // height of the whole foot above the ground
};

struct HandPlan {
    V3 wrist;               // wrist target in the chest bone's frame
    V3 elbow;               // direction the elbow points, chest frame
    V3 handAngles;          // hand bone's local rotation (x, y, z), RotY · RotX · RotZ
};

struct BodyPlan {
    V3 pelvis;              // pelvis joint position
    V3 pelvisAngles;        // (pitch x, yaw y, roll z) of the pelvis, RotY · RotX · RotZ
    V3 spineAngles, chestAngles, neckAngles;  // local rotations, same convention
    V3 headAngles;          // head orientation in the clip's frame, same convention
    std::array<double, 2> shrug{};  // collar bone lift (radians), left and right
    std::array<FootPlan, 2> feet;
    std::array<HandPlan, 2> hands;
};

// One solved moment: each bone's local rotation (relative to its bind
// orientation) and the root motion (x, height offset from the bind pose, z).
struct SolvedPose {
    std::array<M3, kBoneCount> local;
    V3 root;
};

struct BoneWorld {
    M3 rotation;
    V3 position;
};
using WorldPose = std::array<BoneWorld, kBoneCount>;

SolvedPose solve(const BodyPlan& plan);
WorldPose forwardKinematics(const SolvedPose& pose);
// Where the plan puts a foot's ankle joint, and the foot bone's orientation.
BoneWorld plannedFoot(const FootPlan& foot);

struct Clip {
    std::string name;
    double durationMs = 0.0;
    double forward = 0.0;   // root travel along +Z over the clip
    std::function<BodyPlan(double ms)> plan;
};

// The guard stance the idle starts and ends in, and that both steps end in
// (moved forward by their travel).
BodyPlan stancePlan();
Clip idleClip();            // 2.4 s guard: breathing, sway, a light bounce
Clip amateurStepClip();     // 1.5 s, 0.4 forward: hesitant, arms flailing
Clip energeticStepClip();   // 1.0 s, 0.8 forward: lunge, knee drive, bounce

// Key times of a clip: every 1/30 s, the last exactly at its end.
std::vector<double> keyTimes(const Clip& clip);
AnimFile bakeClip(const Clip& clip);

}  // namespace bake
