#include "app/process_objects.h"

#include "scene/world.h"
#include "skeleton/skeleton_registry.h"

// Order matters; see process_objects.h.
// font registry: defined here once the text subsystem exists.
// animation registry: defined here once the animation subsystem exists.
World world;
// material registry: defined here once the actors subsystem exists.
// repertoire registry: defined here once the actors subsystem exists.
SkeletonRegistry skeletonRegistry;
