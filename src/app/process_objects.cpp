#include "app/process_objects.h"

#include "animation/animation_registry.h"
#include "scene/world.h"

// Order matters; see process_objects.h.
// font registry: defined here once the text subsystem exists.
AnimationRegistry animationRegistry;
World world;
// material registry: defined here once the actors subsystem exists.
// repertoire registry: defined here once the actors subsystem exists.
// skeleton registry: defined here once the skeleton subsystem exists.
