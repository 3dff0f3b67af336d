// The glTF reader's first stages: the node tree, and the joints chosen from
// it.
#pragma once

#include <string>

#include "import/gltf_reading.h"

// Each node's parent and rest transform (a matrix decomposed into T · R · S),
// the rest world matrices, the default scene's nodes and those of them with a
// mesh. False, with one line in reason, for a child or scene node that does
// not exist, a node with two parents, a cycle, a transform that is not finite
// or not T · R · S, or a scene without a mesh.
bool readGltfHierarchy(GltfReading& reading, std::string& reason);

// The joints: those of every skin the scene's meshes use, the node of every
// mesh without a skin, the animated nodes above joints and every node between
// two joints; each with its rest, its parent joint or the fixed transform
// above it, and its inverse bind matrix. False, with one line in reason, for a
// mesh, skin or joint node that does not exist, a skin without joints, more
// joints than the conversion takes, or inverse bind matrices that are short or
// not finite.
bool chooseGltfJoints(GltfReading& reading, std::string& reason);

// glTF's column-major 16 numbers into our row-major matrix.
ImportMatrix fromColumnMajor(const double* m);
