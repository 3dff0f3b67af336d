// The glTF reader's animations: each animation one clip, each channel on a
// joint (translation, rotation, scale) or on a mesh node's morph weights kept
// with its interpolation and keys as stored (rotations turned from glTF's
// x, y, z, w into our w, x, y, z). A channel the character cannot carry is
// dropped with a warning naming it.
#pragma once

#include <string>

#include "import/gltf_reading.h"

// False, with one line in reason, for a sampler or node that does not exist,
// an unknown interpolation, key times that are not floats or decrease, values
// that do not match the key times, or more animations or keys than the
// conversion takes (or the reader reads).
bool readGltfAnimations(GltfReading& reading, std::string& reason);
