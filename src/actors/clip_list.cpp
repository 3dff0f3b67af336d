#include "actors/clip_list.h"

#include <map>

std::vector<Clip> repertoireClips(const Repertoire& repertoire) {
    // Actions are visited in name order, so the first action that names an
    // animation is the one kept for it.
    std::map<std::string, std::string> actionOf;
    for (const auto& [actionName, action] : repertoire.actions)
        for (const auto& profile : action.profiles) actionOf.emplace(profile.first, actionName);
    std::vector<Clip> clips;
    clips.reserve(actionOf.size());
    for (const auto& [animation, action] : actionOf) clips.push_back({animation, action});
    return clips;
}

std::size_t neighbourClip(const std::vector<Clip>& clips, const std::string& current, int direction) {
    const std::size_t n = clips.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (clips[i].animation != current) continue;
        return direction < 0 ? (i + n - 1) % n : (i + 1) % n;
    }
    return direction < 0 ? n - 1 : 0;
}
