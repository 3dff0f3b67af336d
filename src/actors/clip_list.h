// The clips of a repertoire: every animation that any of its actions names,
// once each, sorted by name, each with the action that performs it (the
// first by action name when several do). Viewers walk this list to play any
// clip by name, whatever its action or style.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "actors/repertoire.h"

struct Clip {
    std::string animation;
    std::string action;
};

std::vector<Clip> repertoireClips(const Repertoire& repertoire);

// The index of the clip one place after (direction > 0) or before
// (direction < 0) the one named current, wrapping round at the ends. When
// current is not listed: the first clip going forward, the last going back.
// clips must not be empty.
std::size_t neighbourClip(const std::vector<Clip>& clips, const std::string& current, int direction);
