// ANIM files: the loader, then sampling at hostile times with the pose fed
// to a skinned mesh of the animation's bone count, as the viewer plays it.
#include <cstddef>
#include <cstdint>

#include "animation/animation.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Animation animation;
    if (!animation.loadFromMemory(data, size)) return 0;
    AnimationCursor cursor;
    fuzz::sampleEverywhere(animation, cursor);
    // The same cursor again, from where it stands; and a fresh one on a copy.
    fuzz::sampleEverywhere(animation, cursor);
    const Animation copy = animation;
    AnimationCursor another;
    fuzz::sampleEverywhere(copy, another);
    return 0;
}
