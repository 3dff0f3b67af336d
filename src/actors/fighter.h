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

    // Plays the clip of its repertoire one place after (direction > 0) or
    // before (< 0) the last one picked, or the one playing when none was
    // picked yet, fading in as any animation does. Line 0 shows the action
    // the clip performs; when it ends the fighter idles as ever. False, and
    // nothing changes, without a repertoire, clips or skeleton.
    bool playNeighbourClip(int direction);
    // Back to the start: bind pose, no root motion, nothing playing, no
    // picked clip, empty lines; the next processMessages starts "idle".
    void restart();

    // The animation last played by playNeighbourClip; empty before the first.
    std::string pickedClip;
};
