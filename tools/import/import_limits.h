#pragma once
// The sizes of a character the conversion takes, far above any real one, so
// that a lying file cannot make an import run for minutes or allocate without
// bound. The front ends refuse at the same sizes while they read, so they
// never allocate what the conversion would refuse afterwards.
#include <cstddef>

namespace import_limits {

constexpr size_t kMaxJoints = 4096;
constexpr size_t kMaxVertices = 4000000;
constexpr size_t kMaxTriangles = 8000000;
constexpr size_t kMaxKeysPerClip = 2000000;
constexpr size_t kMaxClips = 1000;
constexpr size_t kMaxImagePixels = 8192 * 8192;
constexpr size_t kMaxMorphTargets = 1024;     // over all meshes, the SKEL file's limit
constexpr size_t kMaxMorphDeltas = 20000000;  // morph targets times vertices

}  // namespace import_limits
