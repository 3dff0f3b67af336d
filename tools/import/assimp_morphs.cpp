/*
 * Turns assimp's anim meshes into the character's morph targets, and its morph animation into
 * weight channels of a clip. addMesh gives each node one unbroken range of character.morphTargets,
 * kept in nodes_, and fills the deltas of a mesh whose vertices are already in the character.
 * finish pads the delta lists to the final vertex count, so it must follow the last mesh.
 * readChannels looks up a node's range by name, so it too depends on the meshes having been added.
 * Broken data or a passed limit returns false with a reason, while a channel that matches no range
 * is dropped with a warning.
 */
#include "import/assimp_morphs.h"

#include <assimp/anim.h>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <cmath>
#include <set>

#include "core/message_text.h"
#include "import/character_pose.h"
#include "import/import_limits.h"

namespace {

bool finite3(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A vector of almost no length is returned as it is, which avoids dividing by zero. The mesh's own
// normals are normalised with the same threshold, so the two can be subtracted.
ImportVec3 unit(ImportVec3 v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 1e-12)
        for (double& c : v) c /= length;
    return v;
}

std::string meshLabel(const aiMesh& mesh) { return "mesh " + quotedLine(std::string(mesh.mName.C_Str())); }

// The node a morph channel weighs: assimp names it "<node>*<geometry>".
void splitChannelName(const std::string& name, std::string& node, std::string& geometry) {
    // Splits at the last star, so a node name may hold one itself: "a*b*0" gives "a*b" and "0". A
    // name without a star counts as geometry "0", the one readChannels accepts.
    const size_t star = name.rfind('*');
    node = star == std::string::npos ? name : name.substr(0, star);
    geometry = star == std::string::npos ? "0" : name.substr(star + 1);
}

// The blend-shape channels of a mesh: runs of anim meshes of one name (a
// channel's in-between shapes, then its full shape), each by its last.
std::vector<unsigned> channelShapes(const aiMesh& mesh) {
    // Shapes named A, A, B give {1, 2}: index 1 replaces 0 as the last of A's run, and 2 starts
    // another.
    std::vector<unsigned> last;
    for (unsigned a = 0; a < mesh.mNumAnimMeshes; ++a) {
        // False for the first shape, so last.back() has an entry whenever it is used. A null shape
        // ends a run and gets an entry of its own, which addMesh then refuses.
        const bool sameRun = a > 0 && mesh.mAnimMeshes[a - 1] && mesh.mAnimMeshes[a] &&
                             mesh.mAnimMeshes[a - 1]->mName == mesh.mAnimMeshes[a]->mName;
        if (sameRun)
            last.back() = a;
        else
            last.push_back(a);
    }
    return last;
}

}  // namespace

// Works from the scene alone, before any mesh is added. Channels without keys are passed over, as
// in readChannels, so a node is not named for a channel that moves nothing.
std::vector<std::string> morphAnimatedNodeNames(const aiScene& scene) {
    std::set<std::string> names;
    for (unsigned a = 0; a < scene.mNumAnimations && scene.mAnimations; ++a) {
        const aiAnimation* anim = scene.mAnimations[a];
        if (!anim || !anim->mMorphMeshChannels) continue;
        for (unsigned c = 0; c < anim->mNumMorphMeshChannels; ++c) {
            if (!anim->mMorphMeshChannels[c] || anim->mMorphMeshChannels[c]->mNumKeys == 0) continue;
            std::string node, geometry;
            splitChannelName(anim->mMorphMeshChannels[c]->mName.C_Str(), node, geometry);
            names.insert(node);
        }
    }
    // The set makes the names unique and sorted, whatever the order of the animations.
    return {names.begin(), names.end()};
}

// Compares the node's address, so nodes that share a name keep separate ranges while meshes are
// added.
AssimpMorphs::NodeTargets* AssimpMorphs::targetsOf(const aiNode& node) {
    for (NodeTargets& t : nodes_)
        if (t.node == &node) return &t;
    return nullptr;
}

// Animation channels carry only a name, so this lookup goes by name; where nodes share one, the
// first added is found.
const AssimpMorphs::NodeTargets* AssimpMorphs::targetsNamed(const std::string& name) const {
    for (const NodeTargets& t : nodes_)
        if (name == t.node->mName.C_Str()) return &t;
    return nullptr;
}

// Finds or creates the node's range and lengthens it to hold all the shapes. Meshes of one node
// share targets by position: shape t of each writes its own vertices' deltas into the same target.
// Returns null, with a reason, when the range cannot grow.
AssimpMorphs::NodeTargets* AssimpMorphs::targetsFor(const aiNode& node, const aiMesh& mesh,
                                                     const std::vector<unsigned>& shapes, int homeJoint,
                                                     ImportCharacter& character, std::string& reason) {
    std::vector<ImportMorphTarget>& targets = character.morphTargets;
    NodeTargets* mine = targetsOf(node);
    if (!mine) {
        // The count starts at 0, so the code below appends every target of a new node. The joint
        // is that of the node's first mesh, with joint 0 standing in when it has none.
        nodes_.push_back({&node, static_cast<int>(targets.size()), 0, homeJoint < 0 ? 0 : homeJoint});
        mine = &nodes_.back();
        character.notes.push_back(meshLabel(mesh) + " has " + std::to_string(shapes.size()) + " morph target(s)");
    }
    if (shapes.size() <= mine->count) return mine;
    // The node's targets grow only while they are the last ones read.
    if (static_cast<size_t>(mine->first) + mine->count != targets.size()) {
        // Targets are addressed as first + t, so a range may not have gaps. With first = 0 and
        // count = 2, a third target fits only if the list holds 2 in all; if another node has
        // since added three, it holds 5 and the mesh is refused.
        reason = meshLabel(mesh) + " has more morph targets than the first mesh of its node";
        return nullptr;
    }
    if (targets.size() + (shapes.size() - mine->count) > import_limits::kMaxMorphTargets) {
        reason = "it has more than " + std::to_string(import_limits::kMaxMorphTargets) + " morph targets";
        return nullptr;
    }
    for (size_t t = mine->count; t < shapes.size(); ++t) {
        ImportMorphTarget target;
        target.name = mesh.mAnimMeshes[shapes[t]] ? mesh.mAnimMeshes[shapes[t]]->mName.C_Str() : "";
        // A shape without a name is called after its mesh and its place in the range, such as
        // "Head.2", or "mesh.2" when the mesh has no name either.
        if (target.name.empty())
            target.name = (mesh.mName.length ? std::string(mesh.mName.C_Str()) : "mesh") + "." + std::to_string(t);
        targets.push_back(std::move(target));
    }
    mine->count = shapes.size();
    return mine;
}

// The mesh's vertices must already stand in character.vertices from firstVertex on, with their
// normals transformed, because normal deltas are taken against them. A refusal can leave targets
// partly filled, so the character is not to be used after false.
bool AssimpMorphs::addMesh(const aiNode& node, const aiMesh& mesh, size_t firstVertex, int homeJoint,
                           const ImportMatrix& meshToWorld, const ImportMatrix& normalMatrix,
                           ImportCharacter& character, std::string& reason) {
    if (mesh.mNumAnimMeshes == 0) return true;
    if (!mesh.mAnimMeshes) {
        reason = meshLabel(mesh) + " lists morph targets it does not have";
        return false;
    }
    const std::vector<unsigned> shapes = channelShapes(mesh);
    if (shapes.size() < mesh.mNumAnimMeshes)
        character.warnings.push_back(meshLabel(mesh) + ": " + std::to_string(mesh.mNumAnimMeshes - shapes.size()) +
                                     " in-between blend shape(s) left out; each channel blends straight to its "
                                     "full shape");
    const NodeTargets* mine = targetsFor(node, mesh, shapes, homeJoint, character, reason);
    if (!mine) return false;
    const size_t vertexCount = character.vertices.size();
    // Dividing the limit avoids an overflow in vertices times targets. The divisor is not zero:
    // this mesh has at least one shape, so targetsFor has made sure of a target.
    if (vertexCount > import_limits::kMaxMorphDeltas / character.morphTargets.size()) {
        reason = "its morph targets over its vertices are more than the reader accepts";
        return false;
    }
    for (size_t t = 0; t < shapes.size(); ++t) {
        const aiAnimMesh* shape = mesh.mAnimMeshes[shapes[t]];
        ImportMorphTarget& target = character.morphTargets[static_cast<size_t>(mine->first) + t];
        const std::string label = meshLabel(mesh) + " morph target " + std::to_string(t) + " " +
                                  quotedLine(target.name);
        if (!shape || shape->mNumVertices != mesh.mNumVertices) {
            reason = label + " has " + std::to_string(shape ? shape->mNumVertices : 0) + " vertices for the mesh's " +
                     std::to_string(mesh.mNumVertices);
            return false;
        }
        // Growing keeps the deltas of earlier meshes and gives zero to vertices this target does
        // not touch. With 350 vertices so far and firstVertex = 250, a mesh of 100 writes entries
        // 250 to 349.
        target.positionDeltas.resize(vertexCount, {0, 0, 0});
        target.normalDeltas.resize(vertexCount, {0, 0, 0});
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            // An absent array passes, since the steps below skip it and leave its deltas at zero.
            const bool finite = (!shape->mVertices || finite3(shape->mVertices[v])) &&
                                (!shape->mNormals || finite3(shape->mNormals[v]));
            if (!finite) {
                reason = label + " has a vertex that is not finite";
                return false;
            }
            // assimp keeps the shape's whole positions: the delta is their
            // difference from the mesh's, placed as the mesh's vertices are.
            if (shape->mVertices) {
                // Subtracted in the mesh's own space. The difference of two points carries no
                // translation, so it is transformed as a direction.
                const aiVector3D d = shape->mVertices[v] - mesh.mVertices[v];
                target.positionDeltas[firstVertex + v] = transformDirection(meshToWorld, {d.x, d.y, d.z});
            }
            if (shape->mNormals && mesh.mNormals) {
                const aiVector3D& n = shape->mNormals[v];
                // Normalised before the subtraction because the base normal is already transformed
                // and of unit length. The delta is then the full step from the base normal to the
                // shape's, the one to apply at weight 1.
                const ImportVec3 moved = unit(transformDirection(normalMatrix, {n.x, n.y, n.z}));
                const ImportVec3& base = character.vertices[firstVertex + v].normal;
                target.normalDeltas[firstVertex + v] = {moved[0] - base[0], moved[1] - base[1], moved[2] - base[2]};
            }
        }
    }
    return true;
}

// Meshes added after a target was filled leave its lists short; here they are padded with zeros.
// The limit is checked again because meshes without shapes add vertices but never reach the check
// in addMesh. The early return also keeps the divisor from being zero.
bool AssimpMorphs::finish(ImportCharacter& character, std::string& reason) const {
    if (character.morphTargets.empty()) return true;
    if (character.vertices.size() > import_limits::kMaxMorphDeltas / character.morphTargets.size()) {
        reason = "its morph targets over its vertices are more than the reader accepts";
        return false;
    }
    for (ImportMorphTarget& target : character.morphTargets) {
        target.positionDeltas.resize(character.vertices.size(), {0, 0, 0});
        target.normalDeltas.resize(character.vertices.size(), {0, 0, 0});
    }
    character.notes.push_back("FBX blend shapes: assimp hands over no DeformPercent, so every default weight is 0");
    return true;
}

// Splits each assimp channel, whose keys can weigh several targets at once, into one channel per
// target with a single weight a key. Nothing in nodes_ changes, so it can run for one clip after
// another.
bool AssimpMorphs::readChannels(const aiAnimation& anim, double ticksPerSecond, const std::string& label,
                                ImportClip& clip, ImportCharacter& character, std::string& reason) const {
    if (anim.mNumMorphMeshChannels > 0 && !anim.mMorphMeshChannels) {
        reason = label + " lists morph channels it does not have";
        return false;
    }
    for (unsigned c = 0; c < anim.mNumMorphMeshChannels; ++c) {
        const aiMeshMorphAnim* channel = anim.mMorphMeshChannels[c];
        if (!channel || channel->mNumKeys == 0) continue;
        const std::string name = channel->mName.C_Str();
        std::string nodeName, geometry;
        splitChannelName(name, nodeName, geometry);
        const NodeTargets* targets = targetsNamed(nodeName);
        if (!targets || geometry != "0") {
            character.warnings.push_back(label + ": morph channel " + quotedLine(name) +
                                         " weighs no mesh whose morph targets were read: dropped");
            continue;
        }
        if (!channel->mKeys) {
            reason = label + ": morph channel " + quotedLine(name) + " lists keys it does not have";
            return false;
        }
        // One weights channel per target, from the keys that list it.
        std::vector<ImportChannel> perTarget(targets->count);
        size_t keysRead = 0;
        for (unsigned k = 0; k < channel->mNumKeys; ++k) {
            const aiMeshMorphKey& key = channel->mKeys[k];
            // Ticks become seconds: tick 48 at 24 ticks a second is 2.0. A division by zero gives
            // a time that is not finite, which is refused below.
            const double time = key.mTime / ticksPerSecond;
            // Counts weights, not key times: 100 keys of 5 weights each count as 500. The count
            // starts anew for each channel and is tested before the key's arrays are read.
            keysRead += key.mNumValuesAndWeights;
            if (keysRead > import_limits::kMaxKeysPerClip) {
                reason = label + ": morph channel " + quotedLine(name) + " has more than " +
                         std::to_string(import_limits::kMaxKeysPerClip) + " keys";
                return false;
            }
            if (key.mNumValuesAndWeights > 0 && (!key.mValues || !key.mWeights)) {
                reason = label + ": morph channel " + quotedLine(name) + " lists weights it does not have";
                return false;
            }
            for (unsigned i = 0; i < key.mNumValuesAndWeights; ++i) {
                const unsigned target = key.mValues[i];
                // The value is a position in the node's own range, so it is checked against that
                // range and not against all the character's targets.
                if (target >= targets->count) {
                    reason = label + ": morph channel " + quotedLine(name) + " weighs morph target " +
                             std::to_string(target) + " of a mesh with " + std::to_string(targets->count);
                    return false;
                }
                // Each target has its own times. If the key at 0 s lists targets 0 and 1 and the
                // key at 1 s lists only 0, target 1 has a single key.
                std::vector<double>& times = perTarget[target].times;
                // Times must rise strictly within a target. One listed twice in the same key meets
                // its own time again, and so is caught here too.
                const bool later = times.empty() || time > times.back();
                if (!std::isfinite(time) || !std::isfinite(key.mWeights[i]) || !later) {
                    reason = label + ": the keys of morph channel " + quotedLine(name) +
                             " are not finite, go back in time or weigh one target twice at once";
                    return false;
                }
                times.push_back(time);
                perTarget[target].values.push_back(key.mWeights[i]);
            }
        }
        for (size_t t = 0; t < perTarget.size(); ++t) {
            ImportChannel& out = perTarget[t];
            // A target that no key lists gets no channel.
            if (out.times.empty()) continue;
            out.joint = targets->homeJoint;
            out.path = ImportPath::Weights;
            out.interpolation = ImportInterpolation::Linear;
            out.componentsPerKey = 1;
            // From a place in the node's range to one in the character's list: with first = 4, the
            // node's target 1 is target 5.
            out.firstMorphTarget = targets->first + static_cast<int>(t);
            clip.channels.push_back(std::move(out));
        }
    }
    return true;
}
