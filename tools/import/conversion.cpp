/*
 * Drives a character through the conversion in a fixed order, stopping at the first step that
 * fails and passing its reason up. Three of the steps are here: overriding the axes, turning
 * constant translation tracks into bind offsets, and picking a clip for each action. The first two
 * change the character itself, so they run before the skeleton is built from it. The last reads
 * the finished clip list, so it runs after the clips are built. Along the way the steps share one
 * Conversion, which gathers results, notes and warnings.
 */
#include "import/conversion.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "offline/ascii_case.h"

// Replaces the matrix instead of multiplying onto it, so the axes the front end found have no say.
// A value other than 'y' or 'z' leaves both the character and the notes alone.
void applyUpAxis(char upAxis, ImportCharacter& character, std::vector<std::string>& notes) {
    if (upAxis == 'y') {
        character.sourceToYUp = kImportIdentity;
        notes.push_back("--up y: +Y up, +Z front, over what the file says or what was detected");
    } else if (upAxis == 'z') {
        character.sourceToYUp = kZUpToYUp;
        notes.push_back("--up z: +Z up, -Y front, over what the file says or what was detected");
    }
}

namespace {

// In place: each joint's offset is written after it was read, and nothing
// else read changes.
void adoptConstantOffsetsInPlace(ImportCharacter& adjusted, Conversion& out) {
    // A read-only view of the same object, not a copy: a write through adjusted shows here too.
    const ImportCharacter& c = adjusted;
    double scale = 0;
    for (const ImportJoint& j : c.joints)
        scale = std::max(scale, std::sqrt(j.rest.translation[0] * j.rest.translation[0] +
                                          j.rest.translation[1] * j.rest.translation[1] +
                                          j.rest.translation[2] * j.rest.translation[2]));
    // Scales with the longest joint offset: 50 units give a tolerance of 5e-5. The floor of 1e-9
    // keeps it above zero when every offset is zero.
    const double tolerance = 1e-6 * std::max(scale, 1e-9);
    for (size_t j = 0; j < c.joints.size(); ++j) {
        bool constant = true, driven = false;
        std::array<double, 3> value{0, 0, 0};
        // Clips without a translation track for this joint. They matter only if the offset is
        // adopted, because they then play with it as well.
        std::vector<std::string> notDriving;
        for (const ImportClip& clip : c.clips) {
            bool drives = false;
            for (const ImportChannel& ch : clip.channels) {
                if (ch.joint != static_cast<int>(j) || ch.path != ImportPath::Translation || ch.componentsPerKey != 3 ||
                    ch.times.empty())
                    continue;
                drives = true;
                // The loops below index the values by key, so a track with too few of them has to
                // end the pass before it is read.
                if (ch.values.size() < ch.times.size() * ch.keyStride()) return;  // refused later
                // The first key of the first clip that drives the joint is the reference for every
                // later clip. If one clip holds x at 5 and another at 5.2, the joint is not
                // constant and keeps its rest offset.
                if (!driven) value = {ch.keyValue(0)[0], ch.keyValue(0)[1], ch.keyValue(0)[2]};
                driven = true;
                for (size_t k = 0; k < ch.times.size(); ++k)
                    for (size_t i = 0; i < 3; ++i) {
                        if (std::fabs(ch.keyValue(k)[i] - value[i]) > tolerance) constant = false;
                        // Equal keys are not enough on a cubic track: a non-zero tangent bends the
                        // curve away from them in between.
                        if (ch.cubic() && (std::fabs(ch.inTangent(k)[i]) > tolerance ||
                                           std::fabs(ch.outTangent(k)[i]) > tolerance))
                            constant = false;
                    }
            }
            if (!drives) notDriving.push_back(clip.name);
        }
        if (!driven || !constant) continue;
        const auto& rest = c.joints[j].rest.translation;
        const double moved =
            std::sqrt((value[0] - rest[0]) * (value[0] - rest[0]) + (value[1] - rest[1]) * (value[1] - rest[1]) +
                      (value[2] - rest[2]) * (value[2] - rest[2]));
        // The joint already stands there, so there is nothing to change or report.
        if (moved <= tolerance) continue;
        adjusted.joints[j].rest.translation = value;
        const std::string name = importJointLabel(c, j);
        out.notes.push_back(name + ": its bind offset is its constant translation track, " +
                            std::to_string(moved) + " source units from the node's own");
        for (const std::string& clip : notDriving)
            out.warnings.push_back("clip '" + clip + "' does not move " + name +
                                   "; it plays with the bind offset the other clips hold");
    }
}

}  // namespace

ImportCharacter adoptConstantOffsets(const ImportCharacter& character, Conversion& out) {
    ImportCharacter adjusted = character;
    adoptConstantOffsetsInPlace(adjusted, out);
    return adjusted;
}

// Works in two passes: each built-in slot first gets a default clip, then the caller's overrides
// replace or extend those choices. Needs out.clips filled, and starts the action list afresh.
bool chooseActions(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                   std::string& reason) {
    (void)character;
    out.actions.clear();
    if (out.clips.empty()) {
        reason = "no animation: nothing for the viewer to play";
        return false;
    }
    // Matches the word anywhere in the lower-cased name, so "Fast_Run" answers to "run". The first
    // clip in order wins, and -1 means none matched.
    auto byName = [&](const char* word) {
        for (size_t i = 0; i < out.clips.size(); ++i)
            if (lowered(out.clips[i].name).find(word) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
    // Clamps to the last clip: with two clips, fallback 2 gives index 1. The empty list was
    // refused above, so size() - 1 cannot wrap.
    auto nth = [&](size_t n) { return static_cast<int>(n < out.clips.size() ? n : out.clips.size() - 1); };
    struct Slot {
        const char* key;
        const char* action;
        const char* style;
        const char* word;
        size_t fallback;
    };
    const Slot slots[] = {{"idle", "idle", "", "idle", 0},
                          {"step_forward:amateur", "step_forward", "amateur", "walk", 1},
                          {"step_forward:energetic", "step_forward", "energetic", "run", 2}};
    for (const Slot& slot : slots) {
        ActionChoice choice;
        choice.action = slot.action;
        choice.style = slot.style;
        choice.clip = byName(slot.word);
        choice.how = "by its name";
        if (choice.clip < 0) {
            choice.clip = nth(slot.fallback);
            // Counted from one for the reader: index 1 is reported as "clip 2 in order".
            choice.how = "clip " + std::to_string(choice.clip + 1) + " in order";
        }
        out.actions.push_back(choice);
    }
    for (const auto& [key, clipName] : options.actions) {
        int clip = -1;
        // A clip may be named as it was converted or as the source names it at the same index. The
        // loop does not stop at a match, so the last one wins.
        for (size_t i = 0; i < out.clips.size(); ++i)
            if (out.clips[i].name == clipName || (i < character.clips.size() && character.clips[i].name == clipName))
                clip = static_cast<int>(i);
        // A misspelt override fails the conversion instead of quietly keeping the default.
        if (clip < 0) {
            reason = "--action " + key + "=" + clipName + ": no clip of that name";
            return false;
        }
        std::string action = key, style;
        // "step_forward:amateur" splits into action "step_forward" and style "amateur"; a key
        // without a colon, such as "idle", keeps an empty style.
        const size_t colon = key.find(':');
        if (colon != std::string::npos) {
            action = key.substr(0, colon);
            style = key.substr(colon + 1);
        }
        bool replaced = false;
        for (ActionChoice& choice : out.actions)
            if (choice.action == action && choice.style == style) {
                choice.clip = clip;
                choice.how = "--action";
                replaced = true;
            }
        // Added only when no entry has this action and style, so each pair stays in the list once,
        // even if it is overridden twice.
        if (!replaced) out.actions.push_back({action, style, clip, "--action"});
    }
    return true;
}

bool convertCharacter(ImportCharacter& character, ConversionOptions& options, const ConversionSteps& steps,
                      Conversion& out, std::string& reason) {
    out = Conversion{};
    auto start = std::chrono::steady_clock::now();
    // Reports the time since the previous call and restarts the clock. "skeleton" therefore
    // includes the axes, the check and the offsets, and "clips" includes choosing the actions.
    auto done = [&](const char* step) {
        const auto now = std::chrono::steady_clock::now();
        if (steps.timed) steps.timed(step, std::chrono::duration<double>(now - start).count());
        start = now;
    };
    applyUpAxis(options.upAxis, character, out.notes);
    if (!checkCharacter(character, reason)) return false;
    // Has to come before buildSkeleton, which would otherwise see the old rest translations.
    adoptConstantOffsetsInPlace(character, out);
    if (!buildSkeleton(character, options, out, reason)) return false;
    done("skeleton");
    if (steps.addClips) {
        // May add to both the character and the options, which is why they are not const here;
        // buildClips and chooseActions below then see the additions.
        if (!steps.addClips(out.skeleton, character, options, reason)) return false;
        done("retarget");
    }
    if (!buildSkin(character, out, reason)) return false;
    done("skin");
    if (!buildClips(character, options, out, reason)) return false;
    if (!chooseActions(character, options, out, reason)) return false;
    done("clips");
    return true;
}

bool convertCharacter(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                      std::string& reason) {
    // The steps change what they are given, so they get copies and the caller's objects stay as
    // they were.
    ImportCharacter converted = character;
    ConversionOptions used = options;
    return convertCharacter(converted, used, ConversionSteps{}, out, reason);
}
