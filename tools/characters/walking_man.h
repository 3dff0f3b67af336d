// The walking man of the glTF samples (tests/data/gltf/CesiumMan) in our
// formats, for the skinning and sampling benchmarks and the skinning tests,
// so that a real character is measured and checked beside generated ones.
//
// The build imports it with dravik-import and its default options into a
// content folder of the build tree, so its files are the bytes the importer
// writes, and the benchmarks and tests read them through the runtime's
// loaders without linking the importer.
#pragma once

#include <string>

// Its two files in that folder: the skeleton with its skin, and the walk
// (the file's one clip, which has no name: the importer names it by its
// index).
constexpr const char* kWalkingManSkeletonFile = "character.skel";
constexpr const char* kWalkingManWalkFile = "clip0.anim";

// The path of one of its files.
std::string walkingManFile(const char* name);

// The bytes of its skeleton and of its walk. False with a reason when the
// build's import is missing.
bool readWalkingMan(std::string& skeleton, std::string& walk, std::string& reason);
