// Which joint of one humanoid plays which part of the body, and the pairs of
// joints two humanoids share: what retargeting a motion from one skeleton
// onto another goes by.
//
// A part is found by the joint's name where the name says it (the naming
// families of capture files, "Hips/LeftUpLeg/LeftLeg/LeftFoot" and
// "LeftHip/LeftKnee/LeftAnkle", and of DCC rigs, "thigh.L", "thigh_l",
// "mixamorig:LeftUpLeg", "leg_joint_L_1"), else by the shape of the
// hierarchy: from the hips, the two chains that reach lowest are the legs,
// the chain that rises highest is the spine up to the head (to the joint
// named for the head where there is one), and the two
// branches off the spine that reach furthest to either side are the arms;
// the two longest consecutive bones of a limb are its upper and lower part.
// Sides are told by the names where they say, else by the rest positions
// (our space: +Y up, facing +Z, so the left side is +X).
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "import/character.h"
#include "import/conversion.h"

enum class BodyPart {
    Hips,
    Spine,
    Chest,
    Neck,
    Head,
    LeftThigh,
    LeftShin,
    LeftFoot,
    LeftToe,
    LeftClavicle,
    LeftUpperArm,
    LeftForearm,
    LeftHand,
    RightThigh,
    RightShin,
    RightFoot,
    RightToe,
    RightClavicle,
    RightUpperArm,
    RightForearm,
    RightHand,
};
constexpr size_t kBodyPartCount = 21;

const char* bodyPartName(BodyPart part);

// The joint (index into ImportCharacter::joints) of every part, -1 where the
// skeleton has none, and how it was found.
struct BodyParts {
    std::array<int, kBodyPartCount> joint;
    std::array<std::string, kBodyPartCount> how;
    BodyParts() { joint.fill(-1); }
    int operator[](BodyPart p) const { return joint[static_cast<size_t>(p)]; }
};

// Finds the parts in a character whose skeleton has been built (`skeleton`
// gives the rest pose in our space and the hips). False when the legs or the
// spine cannot be found, with `reason` naming what is missing.
bool findBodyParts(const ImportCharacter& character, const ConvertedSkeleton& skeleton, BodyParts& parts,
                   std::string& reason);

struct BonePair {
    int source = -1;  // joint of the motion
    int target = -1;  // joint of the character
    int part = -1;    // the BodyPart both play, -1 for a pair the map file adds
    std::string how;  // for the report
};

struct BoneMap {
    std::vector<BonePair> pairs;
    std::vector<int> unmatchedSource, unmatchedTarget;
};

// "SOURCE = TARGET" lines; '#' starts a comment, blank lines are skipped.
// False with a reason naming the line for anything else, or a file that
// cannot be read or is larger than a map could be.
bool readBoneMapFile(const std::string& path, std::vector<std::pair<std::string, std::string>>& lines,
                     std::string& reason);

// Pairs every part both have, then applies the map file's lines (a line
// replaces any pair of its source or its target joint). False when a line
// names a joint that does not exist.
bool mapBones(const ImportCharacter& source, const BodyParts& sourceParts, const ImportCharacter& target,
              const BodyParts& targetParts, const std::vector<std::pair<std::string, std::string>>& mapLines,
              BoneMap& map, std::string& reason);
