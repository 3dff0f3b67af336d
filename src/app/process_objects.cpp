#include "app/process_objects.h"

#include "actors/material_registry.h"
#include "actors/repertoire_registry.h"
#include "animation/animation_registry.h"
#include "scene/world.h"
#include "skeleton/skeleton_registry.h"
#include "text/bitmap_font.h"

// Order matters; see process_objects.h.
FontRegistry fontRegistry;
AnimationRegistry animationRegistry;
World world;
MaterialRegistry materialRegistry;
RepertoireRegistry repertoireRegistry;
SkeletonRegistry skeletonRegistry;
