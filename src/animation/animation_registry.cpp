/*
 * Keeps one Animation per name: a load first looks the name up, then inserts an empty entry and
 * fills it in place, and lookups point into the map.
 */
#include "animation/animation_registry.h"

#include <cstdio>
#include "core/process_order.h"

bool AnimationRegistry::loadAnimation(const std::string& name, const std::string& path) {
    const auto found = animations.find(name);
    if (found != animations.end()) {
        if (found->second.sourcePath == path) return true;
        std::printf("A different animation is already loaded under the name %s\n", path.c_str());
        return false;
    }
    const auto entry = animations.emplace(name, Animation()).first;
    if (entry->second.loadFromFile(path)) return true;
    std::printf("Error loading anim\n");
    // If the entry stayed, findAnimation would return an animation without tracks, and retrying
    // the same path would be refused because sourcePath is set only on success.
    animations.erase(entry);
    return false;
}

const Animation* AnimationRegistry::findAnimation(const std::string& name) const {
    const auto found = animations.find(name);
    return found == animations.end() ? nullptr : &found->second;
}

// The process-wide one; see core/process_order.h.
AnimationRegistry animationRegistry DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_ANIMATION_REGISTRY);
