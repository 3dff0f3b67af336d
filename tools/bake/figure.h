// The demo fighter's skeleton: 20 bones, parents first, in the bind pose of a
// figure 1.8 units tall standing on y = 0, facing +Z, its left side on +X,
// arms hanging slightly away from the body. Every bone's bind orientation is
// the identity, so a bone's bind-pose world transform is the translation to
// its joint and its inverse bind matrix the opposite translation.
//
// Proportions follow the published segment fractions of standing height:
// hip joint 0.53 H, knee 0.285 H, ankle 0.039 H, shoulder 0.818 H, elbow
// 0.63 H, wrist 0.485 H, head 0.13 H from chin to crown.
#pragma once

#include <array>

#include "bake/bake_math.h"
#include "offline/skel_writer.h"

namespace bake {

enum Bone {
    kRoot, kPelvis, kSpine, kChest, kNeck, kHead,
    kClavicleL, kUpperArmL, kForearmL, kHandL,
    kClavicleR, kUpperArmR, kForearmR, kHandR,
    kThighL, kShinL, kFootL,
    kThighR, kShinR, kFootR,
    kBoneCount
};

// Index 0 is the figure's left side (+X), index 1 its right side (−X).
enum Side { kLeft = 0, kRight = 1 };

struct BoneDef {
    const char* name;
    int parent;      // −1 for the root
    V3 joint;        // bind-pose joint position in model space
};

const std::array<BoneDef, kBoneCount>& figureBones();

// Joint position of bone b relative to its parent's joint; (0, 0, 0) for the
// root, whose file position the loader ignores anyway.
V3 bindOffset(int b);

inline int clavicle(Side s) { return s == kLeft ? kClavicleL : kClavicleR; }
inline int upperArm(Side s) { return s == kLeft ? kUpperArmL : kUpperArmR; }
inline int forearm(Side s) { return s == kLeft ? kForearmL : kForearmR; }
inline int hand(Side s) { return s == kLeft ? kHandL : kHandR; }
inline int thigh(Side s) { return s == kLeft ? kThighL : kThighR; }
inline int shin(Side s) { return s == kLeft ? kShinL : kShinR; }
inline int foot(Side s) { return s == kLeft ? kFootL : kFootR; }
inline double sideSign(Side s) { return s == kLeft ? 1.0 : -1.0; }

// Foot geometry in the foot bone's frame (origin at the ankle joint).
constexpr double kAnkleHeight = 0.07;   // ankle joint above the sole
constexpr double kHeelBack = 0.065;     // heel behind the ankle
constexpr double kToeFront = 0.215;     // toe tip ahead of the ankle
constexpr double kBallFront = 0.14;     // ball of the foot ahead of the ankle

// Hand: the mitt runs from the wrist along the hand bone's −Y.
constexpr double kHandLength = 0.15;

// The bone records of the skeleton file (names, offsets, parents, inverse
// bind matrices), without the skin.
void fillSkeletonBones(SkelFile& file);

}  // namespace bake
