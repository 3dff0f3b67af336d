// The glTF reader's materials: the base colour factor and texture of each
// material a primitive uses, its image decoded to RGBA8 (once, however many
// materials share it), and a KHR_texture_transform on the texture kept as the
// affine map the meshes apply to their texture coordinates.
#pragma once

#include <string>

#include "import/gltf_reading.h"

// Material `index` of the file as one of ours (-1 for none), read the first
// time a primitive names it. False, with one line in reason, for a material,
// texture or image that does not exist, an image that cannot be read or
// decoded or is larger than the reader accepts, or numbers that are not
// finite.
bool readGltfMaterial(GltfReading& reading, int index, int& ours, std::string& reason);
