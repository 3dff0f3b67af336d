// A motion of one humanoid played by another: every clip of a motion file
// rewritten as a clip of the character, on the character's own joints.
//
// Both skeletons are compared in our space (+Y up, facing +Z), each through
// its own conversion. Per mapped joint the motion's world rotation away from
// its rest pose is applied to the character's bind pose, after turning the
// character's limb onto the direction the motion's limb has at rest; then the
// limb is turned onto the direction the motion's limb has in that frame, so
// that a chain of the motion with joints the character lacks still points
// the same way. Unmapped joints keep their bind rotation relative to their
// parent. Bone lengths stay the character's.
//
// The hips carry the motion's height and planar travel, scaled by the ratio
// of the two legs' lengths standing straight (the hips above the thigh
// joints, then thigh and shin end to end, in the rest poses), and stand on
// the floor at the character's ankle height. The heading rides on
// the hips' rotation, as in any clip of the character.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "import/bone_map.h"
#include "import/character.h"
#include "import/conversion.h"

struct RetargetedMotion {
    BodyParts sourceParts, targetParts;
    BoneMap map;
    double legRatio = 1.0;           // character's standing leg / the motion's, our units
    double sourceAnkle = 0.0;        // the motion's ankles above its floor at rest, our units of the motion
    double targetAnkle = 0.0;        // the character's ankles above the floor in the bind pose
    std::vector<ImportClip> clips;   // on the character's joints, in its source space
    std::vector<std::string> notes;  // for the report: every pair, every unmatched joint
};

// `target` is the character with `targetSkeleton` built from it; `motion` is
// a character as a front end read it. False with one line of reason when the
// motion does not convert, its legs or spine cannot be found, or a map line
// names a joint that does not exist.
bool retargetMotion(const ImportCharacter& target, const ConvertedSkeleton& targetSkeleton,
                    const ImportCharacter& motion, const std::vector<std::pair<std::string, std::string>>& mapLines,
                    RetargetedMotion& out, std::string& reason);

// Reads a file as the importer reads its input: the character in it and the
// name of its format for the report.
using MotionReader =
    std::function<bool(const std::string& file, ImportCharacter& motion, std::string& format, std::string& reason)>;

// Motion files to play on the character, read once its skeleton is built.
struct MotionFiles {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::string>> mapLines;  // SOURCE = TARGET pairs over the automatic ones
    MotionReader read;
};

// Every clip of each file retargeted onto `character` (as `options.upAxis`
// turns the file) and added to its clips, which the repertoire lists as
// actions of their own names; a clip named as one already there takes "~2",
// "~3", and one with no name its file's stem. `report` gains the lines import.txt says
// of each file. False with the file refused (`refusedFile`) and one line of
// reason.
bool addRetargetedMotions(const MotionFiles& motions, const ConvertedSkeleton& skeleton, ImportCharacter& character,
                          const ConversionOptions& options, std::string& report, std::string& refusedFile,
                          std::string& reason);
