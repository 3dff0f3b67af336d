// Fighter: the actor of the scene. Keys '1'/'3' make it step forward in its
// amateur style, '2'/'4' in its energetic style; whenever nothing plays it
// idles. Its overlay lines are the action it last started, the animation
// playing, and the bearing of its opponent's pelvis in degrees (from +Z
// towards +X, in world space); line 3 stays empty.
#pragma once

#include "actors/actor.h"

class Fighter : public Actor {
public:
    Fighter() : Actor() { overlayLines.assign(4, std::string()); }

    void processMessages() override;
};
