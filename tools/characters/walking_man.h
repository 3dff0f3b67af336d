// The walking man of the glTF samples (tests/data/gltf/CesiumMan) in our
// formats, for the skinning and sampling benchmarks and the skinning tests,
// so that a real character is measured and checked beside generated ones.
//
// The glTF reader gives the neutral character; this turns it into records
// directly: joints parents first, each with its rest translation and
// rotation and the file's inverse bind matrix; one normal and one texture
// coordinate per vertex; the influences of non-zero weight, weights as
// stored; the clip's rotation keys as the pose rotations on top of the rest
// rotations, and the root's translation keys. Enough for the loops to see
// the real character's influences and keys. Converting characters properly
// (axes, units, weights, names, root motion) is the importer's business.
#pragma once

#include <string>

#include "offline/anim_writer.h"
#include "offline/skel_writer.h"

// From the file at glbPath. False with the reader's reason when it cannot
// be read.
bool readWalkingMan(const std::string& glbPath, SkelFile& skel, AnimFile& anim, std::string& reason);

// Where the tests' copy of the walking man is, below the tests' data folder.
constexpr const char* kWalkingManFile = "gltf/CesiumMan/CesiumMan.glb";
