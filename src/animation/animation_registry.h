// AnimationRegistry: the store of loaded animations, keyed by name (compared
// byte by byte, case-sensitive). A name always stands for one file: asking
// for a loaded name with another path is refused. Animations are held by
// value in an ordered map, so a pointer from findAnimation stays valid for
// as long as the registry lives; an entry is erased only by the failed load
// that created it.
#pragma once

#include <map>
#include <string>

#include "animation/animation.h"

class AnimationRegistry {
public:
    // Makes sure name stands for the animation in the file at path. True
    // when it does, freshly read or already there (then nothing is read or
    // printed). False, after one line on standard output, when the file
    // cannot be read ("Error loading anim"; no entry is left) or name is
    // already loaded from another path ("A different animation is already
    // loaded under the name <path>"; the stored one is untouched).
    bool loadAnimation(const std::string& name, const std::string& path);

    // The stored animation for name, or null. Read-only: callers sample it
    // with cursors of their own.
    const Animation* findAnimation(const std::string& name) const;

private:
    std::map<std::string, Animation> animations;
};

// The one process-wide registry; its place in the order of construction is
// in core/process_order.h.
extern AnimationRegistry animationRegistry;
