// FBX blend shapes as assimp 5.2 hands them over, made into the neutral
// character's morph targets and weight channels (character.h), as the glTF
// front end makes its targets: one target of ours per target of a mesh
// node, its deltas in the one mesh space of the skin, zero on the vertices
// of other meshes; one weights channel per target a clip keys.
//
// What assimp 5.2.5 makes of an FBX blend shape (measured on the hand-made
// cube in tests/data/fbx):
// - one aiAnimMesh per Shape, named after its BlendShapeChannel (after the
//   Shape when the mesh is split by material), holding the shape's whole
//   positions and its normals made unit (not their offsets);
// - no DeformPercent for a channel with one shape (mWeight is 1, the full
//   shape): the default weights here are 0;
// - a channel with in-between shapes as several aiAnimMeshes of one name,
//   while the weight keys count channels: only the last (full) shape of
//   each is kept, so that a key weighs the shape it means;
// - each animation's DeformPercent curves as one aiMeshMorphAnim per mesh
//   node, named "<node>*<geometry>", whose keys list, at every time any
//   channel has a key, the channels keyed then (channel index, weight 0-1),
//   in ticks; the curve's own interpolation is not handed over, so the keys
//   are read as linear, as assimp's node keys are;
// - a Shape without Normals dropped without a word, and the channels of a
//   second BlendShape deformer counted from 0 again: both make keys weigh
//   the wrong shape, and neither shows in what assimp hands over.
//
// What assimp hands over is held to what it claims: a shape whose vertex
// count is not its mesh's, a number that is not finite or a key naming a
// target the mesh does not have is refused with one line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "import/character.h"

struct aiAnimation;
struct aiMesh;
struct aiNode;
struct aiScene;

// The nodes whose meshes an animation's morph channels weigh, by name: with
// no skin they are what moves, so they join the skeleton as animated nodes.
std::vector<std::string> morphAnimatedNodeNames(const aiScene& scene);

class AssimpMorphs {
public:
    // The targets of `mesh`, placed at `node`, whose vertices were just read
    // into character.vertices[firstVertex, firstVertex + mesh.mNumVertices):
    // positions placed by meshToWorld, normals by normalMatrix, as the
    // vertices were. Several meshes of one node (a mesh split by material)
    // share its targets. `homeJoint` is the joint their weights channels
    // are filed under (-1: none, then joint 0). False with one line in
    // reason when refused.
    bool addMesh(const aiNode& node, const aiMesh& mesh, size_t firstVertex, int homeJoint,
                 const ImportMatrix& meshToWorld, const ImportMatrix& normalMatrix, ImportCharacter& character,
                 std::string& reason);

    // Once every mesh is read: one delta per vertex of the character in
    // every target. False with one line in reason when that is too many.
    bool finish(ImportCharacter& character, std::string& reason) const;

    // The weights channels of one animation's morph channels into `clip`,
    // key times divided by ticksPerSecond; `label` names the clip in the
    // warnings and the reason. False with one line in reason when refused.
    bool readChannels(const aiAnimation& anim, double ticksPerSecond, const std::string& label, ImportClip& clip,
                      ImportCharacter& character, std::string& reason) const;

private:
    struct NodeTargets {
        const aiNode* node = nullptr;
        int first = 0;     // index into ImportCharacter::morphTargets
        size_t count = 0;  // the node's targets, one per blend-shape channel
        int homeJoint = 0;
    };
    NodeTargets* targetsOf(const aiNode& node);
    // The node's targets, made or grown to the mesh's channels; null with
    // reason set when refused.
    NodeTargets* targetsFor(const aiNode& node, const aiMesh& mesh, const std::vector<unsigned>& shapes,
                            int homeJoint, ImportCharacter& character, std::string& reason);
    const NodeTargets* targetsNamed(const std::string& name) const;

    std::vector<NodeTargets> nodes_;  // in the order their meshes were read
};
