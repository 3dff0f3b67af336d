// Reads a glTF 2.0 file (.glb, or .gltf with its buffers and images as data
// URIs or files beside it) into the neutral character.
//
// What it reads: the default scene's node hierarchy; the joints of every skin
// its meshes use, the nodes between them, the nodes animations move above
// them and the node of every mesh that has no skin (such a mesh is bound
// rigidly to its node, so a file of animated props imports too); every
// triangle primitive merged into one vertex list; the base colour factor and
// texture of each material used; the morph targets of each mesh node; every
// animation as a clip, keys as stored. What the record cannot carry (cameras,
// other scenes, extensions) is named in the character's warnings and notes.
//
// The file's container and tinygltf's parse are here; the stages that turn
// the model into the character run in turn on one record (gltf_reading.h):
// the node tree and its joints (gltf_hierarchy), the meshes with their
// materials (gltf_meshes, gltf_materials), the animations (gltf_animations),
// all reading accessors through gltf_accessors.
#pragma once

#include <string>

#include "import/character.h"

// False with one short line in reason (without the file name) when the file
// is not glTF, is damaged, or claims more than the reader accepts.
bool readGltfCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                       std::string& reason);
