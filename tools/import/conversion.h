// The one conversion from a neutral character (character.h) to the records
// of a content folder: the skeleton with its skin, one animation per clip,
// the skin texture, the repertoire's actions, and what the report says about
// each step. Every front end goes through it.
//
// Spaces: the source's world (after everything above its joints) is taken
// into ours by one similarity transform, conversion = T(offset) · scale ·
// axis: +Y up, facing +Z, the bind pose standing on y = 0 with the hips
// above the origin, `height` units tall. Our bone 0 is a root at the origin
// added here; the source's joints hang below it in parents-first order.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "import/character.h"
#include "import/character_pose.h"
#include "offline/euler_encoding.h"
#include "offline/anim_writer.h"
#include "offline/bmp_writer.h"
#include "offline/skel_writer.h"

// A model thinner than this fraction of its length in every direction but
// none is refused: floats keep about seven digits of its largest coordinate,
// so its thickness would be kept to no better than a few percent.
constexpr double kMinExtentRatio = 1e-5;

// The heights a character may be written at, in our units: the formats
// store floats and the viewer works in them, so far outside these a skeleton
// keeps no precision or, at the extreme, no finite numbers.
constexpr double kMinImportHeight = 1e-3;
constexpr double kMaxImportHeight = 1e5;

struct ConversionOptions {
    double height = 1.8;  // 0 keeps the source's units
    // False (the default): a character longer than it is tall has its
    // largest extent made `height` long instead, so a flat or long model is
    // not blown up to that height. True when the height was asked for.
    bool heightGiven = false;
    std::string pelvis;   // source joint name of the hips; empty: detect
    // Action overrides: ("idle", clip), ("step_forward:amateur", clip), ...
    std::vector<std::pair<std::string, std::string>> actions;
    // Resampling tolerance as a fraction of the height: the largest distance
    // a joint (or a point a tenth of the height away on its axes) may be from
    // where the source puts it.
    double tolerance = 2e-5;
    // The source's up axis over what its front end found: 0 keeps that;
    // 'y' is +Y up and +Z front, 'z' is +Z up and -Y front (as Blender and
    // 3ds Max have it).
    char upAxis = 0;
};

// One bone of our skeleton.
struct ConvertedBone {
    std::string name;                          // ours: at most 20 characters, unique
    std::string sourceName;                    // the source's ("" for the added root)
    int source = -1;                           // source joint index, -1 for bone 0
    int parent = -1;                           // ours
    ImportMatrix restWorld = kImportIdentity;  // rigid, our model space, bind pose
    ImportMatrix bindLocal = kImportIdentity;  // rigid, relative to the parent
    Euler bindEuler{0, 0, 0};            // Rz · Ry · Rx of bindLocal
    ImportQuat bindRotation{1, 0, 0, 0};
    ImportMatrix inverseBind = kImportIdentity;  // our model space to bone space
};

struct ConvertedSkeleton {
    std::vector<ConvertedBone> bones;
    std::vector<int> boneOfJoint;  // source joint -> our bone
    int pelvisBone = 1;
    std::string pelvisHow;  // how the hips were found, for the report
    // The bone bone 0's root motion follows (the hips, or a joint above them
    // that carries them over the floor), and why.
    int motionBone = 1;
    std::string motionHow;
    std::string floorHow;                       // what stands on y = 0
    ImportMatrix conversion = kImportIdentity;  // source world -> ours
    ImportMatrix axis = kImportIdentity;        // the rotation part
    double scale = 1.0;
    ImportVec3 offset{0, 0, 0};
    double sourceHeight = 0.0;  // in source units
    std::string sizeHow;        // when the largest extent set the scale: how, for the report
    double height = 0.0;        // ours
    // Source mesh space -> our model space for the skin's stored positions.
    ImportMatrix skinPlacement = kImportIdentity;
};

struct ConvertedSkin {
    SkelFile skel;  // the whole skeleton file: bones and skin
    RgbImage texture;
    bool mannequin = false;
    size_t weightsNormalised = 0;  // vertices whose non-zero weights did not sum to 1
    double minWeightSum = 0.0, maxWeightSum = 0.0;
    size_t unweighted = 0;  // bound to their home joint
    size_t influences = 0;
    int maxInfluences = 0;
    size_t texCoordsClamped = 0;
    std::vector<std::string> atlasLines;  // where each material went
};

struct DroppedChannel {
    std::string what;       // "translation of joint 'x'"
    double error = 0.0;     // largest displacement it causes, our units; < 0: not measurable
    bool constant = false;  // a constant track
};

struct ConvertedClip {
    std::string name;      // the source's (or made up)
    std::string fileName;  // "<name>.anim"
    AnimFile anim;
    double duration = 0.0;   // seconds
    size_t sourceKeys = 0;   // keys of all channels read
    size_t keyTimes = 0;     // key times written (each bone keyed there)
    bool resampled = false;  // keys are not the source's own
    std::string sampling;    // how the key times were chosen
    double poseError = 0.0;  // kept channels: our sampled pose vs the source's, our units
    double skinError = 0.0;  // every channel: skin or joint positions vs the source's, our units
    std::vector<DroppedChannel> dropped;
    ImportVec3 rebaseOffset{0, 0, 0};  // the first planar root key, which loading subtracts
};

struct ActionChoice {
    std::string action;  // "idle", "step_forward"
    std::string style;   // "", "amateur", "energetic"
    int clip = 0;
    std::string how;  // "by name", "first clip", "--action"
};

struct Conversion {
    ConvertedSkeleton skeleton;
    ConvertedSkin skin;
    std::vector<ConvertedClip> clips;
    std::vector<ActionChoice> actions;
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
};

// Sets the character's axes to those `upAxis` names (ConversionOptions),
// and says so in `notes`; does nothing for 0.
void applyUpAxis(char upAxis, ImportCharacter& character, std::vector<std::string>& notes);

// Checks the character for what the conversion cannot take: non-finite
// numbers, indices out of range, cycles, no joints, nothing to show.
bool checkCharacter(const ImportCharacter& character, std::string& reason);

// A joint whose translation every clip that moves it holds at one constant
// value stands there: that value becomes its bind offset (exporters often key
// every joint's translation at a value other than the node's own). Returns
// the character with those rest translations changed, and says so.
ImportCharacter adoptConstantOffsets(const ImportCharacter& character, Conversion& out);

bool buildSkeleton(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                   std::string& reason);
bool buildSkin(const ImportCharacter& character, Conversion& out, std::string& reason);
bool buildClips(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                std::string& reason);
bool chooseActions(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                   std::string& reason);

// What the conversion tells and asks its caller on the way.
struct ConversionSteps {
    // After each step: its name ("skeleton", "retarget", "skin", "clips")
    // and the seconds it took.
    std::function<void(const char* step, double seconds)> timed;
    // Once the skeleton is built, before the skin: adds the clips made for
    // that skeleton (motions retargeted onto it) and the actions that play
    // them. Unset: no "retarget" step.
    std::function<bool(const ConvertedSkeleton& skeleton, ImportCharacter& character, ConversionOptions& options,
                       std::string& reason)>
        addClips;
};

// All of the above in order: check, constant offsets, skeleton, the added
// clips, skin, clips, actions. The character and the options end as they
// were converted (offsets adopted, clips and actions added), which is what
// the report tells.
bool convertCharacter(ImportCharacter& character, ConversionOptions& options, const ConversionSteps& steps,
                      Conversion& out, std::string& reason);

// The same on a copy, with no steps to tell.
bool convertCharacter(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                      std::string& reason);
