// The walking man of the glTF samples (tests/data/gltf/CesiumMan) in our
// formats, for the skinning and sampling benchmarks and the skinning tests,
// so that a real character is measured and checked beside generated ones.
//
// It is imported as dravik-import imports it, with the default options: the
// glTF reader gives the neutral character and the importer's conversion
// makes the skeleton file and the walk's animation file from it.
#pragma once

#include <string>

#include "offline/anim_writer.h"
#include "offline/skel_writer.h"

// From the file at glbPath. False with the importer's reason when it cannot
// be imported.
bool readWalkingMan(const std::string& glbPath, SkelFile& skel, AnimFile& anim, std::string& reason);

// Where the tests' copy of the walking man is, below the tests' data folder.
constexpr const char* kWalkingManFile = "gltf/CesiumMan/CesiumMan.glb";
