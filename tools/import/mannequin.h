// A skin for a character that comes without one (BVH motion): a tapered
// six-sided solid along every bone from a joint to its child, rigidly bound
// to the joint, flat-shaded and textured: left side blue, right side red,
// the middle grey, each face a little lighter at its top.
#pragma once

#include "import/conversion.h"

// Fills skin.skel's vertices, triangles, normals and texture coordinates and
// skin.texture, in our model space, from the bones' bind pose.
void buildMannequin(const ConvertedSkeleton& skeleton, ConvertedSkin& skin);
