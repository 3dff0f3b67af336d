// What the glTF reader's stages learn about one model and hand on to the
// next: the node tree (gltf_hierarchy), the joints chosen from it, the
// materials and morph targets the meshes brought in (gltf_meshes,
// gltf_materials), all indexed by glTF node, material or image. The stages run
// in that order on one record; each reads what the earlier ones filled.
#pragma once

#include <array>
#include <cstddef>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "import/character.h"

namespace tinygltf {
class Model;
}

struct GltfReading {
    GltfReading(const tinygltf::Model& gltf, ImportCharacter& character) : model(gltf), out(character) {}

    const tinygltf::Model& model;
    ImportCharacter& out;

    // The node tree.
    std::vector<int> parentOf;            // per node, -1 for a root
    std::vector<int> parentsFirst;        // every node, each after its parent
    std::vector<ImportTransform> local;   // per node
    std::vector<ImportMatrix> world;      // per node, rest pose
    std::vector<char> inScene;            // per node
    std::vector<int> meshNodes;           // scene nodes with a mesh, in node order

    // The joints.
    std::vector<int> jointOf;    // per node: its joint, or -1
    std::vector<int> homeJoint;  // per node: its joint or its nearest joint ancestor's, or 0

    // The materials.
    std::map<int, int> materialOf;  // glTF material -> ours
    std::map<int, int> imageOf;     // glTF image -> ours
    // Per material of ours: its base colour texture's transform
    // (KHR_texture_transform), u' = a·u + b·v + c, v' = d·u + e·v + f.
    std::map<int, std::array<double, 6>> uvTransformOf;

    // The meshes.
    size_t verticesRead = 0, indicesRead = 0;
    // Mesh node -> its first target in out.morphTargets and its target count.
    std::map<int, std::pair<int, size_t>> morphTargetsOf;

    // The joint a node's mesh follows: its own, else its nearest joint ancestor.
    int homeJointOf(int node) const { return homeJoint[static_cast<size_t>(node)]; }
};

// Whether every number the JSON gave (a transform, a colour) is finite.
inline bool allFiniteNumbers(const std::vector<double>& numbers) {
    for (double d : numbers)
        if (!std::isfinite(d)) return false;
    return true;
}
