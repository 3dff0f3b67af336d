#include "import/conversion.h"

#include <cctype>

namespace {

std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool chooseActions(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                   std::string& reason) {
    (void)character;
    out.actions.clear();
    if (out.clips.empty()) {
        reason = "no animation: nothing for the viewer to play";
        return false;
    }
    auto byName = [&](const char* word) {
        for (size_t i = 0; i < out.clips.size(); ++i)
            if (lowered(out.clips[i].name).find(word) != std::string::npos) return static_cast<int>(i);
        return -1;
    };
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
            choice.how = "clip " + std::to_string(choice.clip + 1) + " in order";
        }
        out.actions.push_back(choice);
    }
    for (const auto& [key, clipName] : options.actions) {
        int clip = -1;
        for (size_t i = 0; i < out.clips.size(); ++i)
            if (out.clips[i].name == clipName || (i < character.clips.size() && character.clips[i].name == clipName)) clip = static_cast<int>(i);
        if (clip < 0) {
            reason = "--action " + key + "=" + clipName + ": no clip of that name";
            return false;
        }
        std::string action = key, style;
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
        if (!replaced) out.actions.push_back({action, style, clip, "--action"});
    }
    return true;
}

bool convertCharacter(const ImportCharacter& character, const ConversionOptions& options, Conversion& out,
                      std::string& reason) {
    out = Conversion{};
    if (!checkCharacter(character, reason)) return false;
    if (!buildSkeleton(character, options, out, reason)) return false;
    if (!buildSkin(character, out, reason)) return false;
    if (!buildClips(character, options, out, reason)) return false;
    return chooseActions(character, options, out, reason);
}
