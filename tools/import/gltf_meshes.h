// The glTF reader's meshes: every triangle primitive of every mesh node in
// the scene merged into one vertex list, with its influences (every set, as
// stored; a mesh without skin bound wholly to its node's joint and stored
// where glTF draws it at rest), its material and its morph targets (one of
// ours per target of a mesh, for each node that carries the mesh).
//
// Strips and fans become triangle lists; degenerate triangles are dropped; a
// primitive without normals is drawn flat, as glTF says: each triangle gets
// its own three vertices and its face normal.
#pragma once

#include <string>

#include "import/gltf_reading.h"

// False, with one line in reason, for an accessor that is missing, lying or
// of the wrong type or count, a joint or vertex index out of range, a
// negative weight, more than the reader accepts, or a scene without
// triangles.
bool readGltfMeshes(GltfReading& reading, std::string& reason);
