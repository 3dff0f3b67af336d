// An evaluation of a glTF scene straight from the glTF 2.0 definition, on the
// tinygltf model, sharing nothing with the reader: column-major matrices as
// glTF stores them, node transforms interpolated per channel, each skinned
// vertex the weighted sum of jointWorld · inverseBind · position, each vertex
// of a mesh without skin node world · position. The reader's tests hold what
// it reads to this.
#pragma once

#include <array>
#include <vector>

namespace tinygltf {
class Model;
}

namespace gltf_reference {

using Mat = std::array<double, 16>;  // column-major, as glTF
using Vec = std::array<double, 3>;

Mat mul(const Mat& a, const Mat& b);

// Accessor elements as doubles (float, or normalised/plain unsigned ints).
std::vector<double> elements(const tinygltf::Model& m, int index);

// Whether a primitive's positions are its base plus its morph targets'
// deltas, weighted by the node's weights channel (else the node's weights,
// else the mesh's), before the node or the skin moves them. The reader's own
// skinning leaves morph targets to the runtime, so its tests ignore them.
enum class Morphs { Ignored, Applied };

// The world matrix of every node, in node order, at `time` of animation
// `clip` (-1: rest).
std::vector<Mat> nodeWorlds(const tinygltf::Model& m, int clip, double time);

// Where a matrix puts the origin.
Vec origin(const Mat& m);

// Every vertex of the default scene at `time` of animation `clip` (-1: rest),
// in the reader's documented order: mesh nodes in node order, primitives in
// order, vertices in order (or, without normals, one per triangle corner in
// index order).
std::vector<Vec> referencePositions(const tinygltf::Model& m, int clip, double time,
                                    Morphs morphs = Morphs::Ignored);

// The time of the last key of animation `clip`.
double animationEnd(const tinygltf::Model& m, int clip);

// The extent of the points along y.
double height(const std::vector<Vec>& points);

}  // namespace gltf_reference
