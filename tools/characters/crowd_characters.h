// The two characters the crowd benchmarks and tests fill crowds with, loaded
// in memory through the runtime's own loaders: the demo fighter as the baker
// writes it (with its three clips), and the imported walking man
// (walking_man.h, with its walk).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "skeleton/skeleton.h"

struct CrowdCharacter {
    Skeleton skeleton;
    std::vector<std::unique_ptr<Animation>> clips;  // at least one
};

// False with a reason when the character cannot be made.
bool loadFighterCharacter(CrowdCharacter& character, std::string& reason);
bool loadWalkingManCharacter(CrowdCharacter& character, std::string& reason);
