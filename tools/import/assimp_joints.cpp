// The joints of an assimp scene: its node tree flattened parents first, the
// nodes that become joints chosen, the extra pivot nodes folded into the
// joint they belong to; and the whole reading of one scene, in order.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/message_text.h"
#include "import/assimp_scene_reader.h"
#include "import/character_pose.h"
#include "import/import_limits.h"
#include "offline/transformd.h"

namespace assimp_scene {

namespace {

// The scene's node tree, walked whole: far more than any rig's, few enough
// that a lying tree cannot take minutes.
constexpr size_t kMaxNodes = 1000000;

// The name part assimp gives the extra nodes it makes for one FBX node's
// pivots, offsets and pre/post rotations: "<node>_$AssimpFbx$_PreRotation".
constexpr const char* kPivotTag = "_$AssimpFbx$_";

}  // namespace

ImportMatrix assimpMatrix(const aiMatrix4x4& m) {
    return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
}

bool finiteMatrix(const ImportMatrix& m) {
    for (double v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

std::string givenBoneName(const std::string& name) {
    return name.rfind("$ColladaAutoName$", 0) == 0 ? std::string() : name;
}

std::string pivotBase(const aiNode* node) {
    const std::string name = nodeName(node);
    const size_t at = name.find(kPivotTag);
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string AssimpSceneReader::nodeLabel(const aiNode* node) const {
    if (!givenName(node).empty()) return "node " + quotedLine(nodeName(node));
    const auto at = std::find(nodes_.begin(), nodes_.end(), node);
    return "node " + std::to_string(at - nodes_.begin()) + " (unnamed)";
}

bool AssimpSceneReader::flattenNodes(std::string& reason) {
    nodes_.push_back(scene_.mRootNode);
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const aiNode* node = nodes_[i];
        const ImportMatrix local = localMatrix(node);
        if (!finiteMatrix(local)) {
            reason = nodeLabel(node) + " has a transform that is not finite";
            return false;
        }
        world_[node] = node->mParent ? multiplyMatrices(world_.at(node->mParent), local) : local;
        if (node->mNumChildren > 0 && !node->mChildren) {
            reason = nodeLabel(node) + " lists children it does not have";
            return false;
        }
        if (nodes_.size() + node->mNumChildren > kMaxNodes) {
            reason = "the scene has more than " + std::to_string(kMaxNodes) + " nodes";
            return false;
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) nodes_.push_back(node->mChildren[c]);
        const std::string name = nodeName(node);
        if (!nodeByName_.emplace(name, node).second && !name.empty())
            out_.warnings.push_back("two nodes are named " + quotedLine(name) + "; bones and channels use the first");
    }
    return true;
}

bool AssimpSceneReader::chooseJoints(std::string& reason) {
    // The skeleton is every node an assimp bone names; with no skin, every
    // animated node. Above each, up to the highest node that is itself one of
    // those or animated, every node in between joins, so parents resolve and
    // a moving group above the bones keeps its motion.
    std::set<const aiNode*> key;
    for (unsigned m = 0; m < scene_.mNumMeshes; ++m) {
        const aiMesh* mesh = scene_.mMeshes[m];
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const std::string name = mesh->mBones[b]->mName.C_Str();
            auto it = nodeByName_.find(name);
            if (it == nodeByName_.end()) {
                const std::string label = givenBoneName(name).empty()
                                              ? "bone " + std::to_string(b) + " (unnamed) of mesh " + std::to_string(m)
                                              : "bone " + quotedLine(name);
                reason = label + " names no node of the scene";
                return false;
            }
            if (it->second == scene_.mRootNode) {
                // The root node stands for the scene itself and becomes no joint.
                reason = "bone " + quotedLine(name) + " is the scene's root node";
                return false;
            }
            key.insert(it->second);
        }
    }
    for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
        const aiAnimation* anim = scene_.mAnimations[a];
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            auto it = nodeByName_.find(anim->mChannels[c]->mNodeName.C_Str());
            if (it != nodeByName_.end() && it->second != scene_.mRootNode) animated_.insert(it->second);
        }
    }
    // A mesh whose blend shapes a clip weighs moves, as an animated node does.
    if (out_.format == "FBX")
        for (const std::string& name : morphAnimatedNodeNames(scene_)) {
            auto it = nodeByName_.find(name);
            if (it != nodeByName_.end() && it->second != scene_.mRootNode) animated_.insert(it->second);
        }
    if (key.empty()) {
        key = animated_;
        if (!key.empty()) out_.notes.push_back("no skinned mesh: the skeleton is the animated nodes");
    }
    key.erase(scene_.mRootNode);
    if (key.empty()) {
        reason = "it has no bones and no animated nodes";
        return false;
    }
    std::vector<const aiNode*> path;
    for (const aiNode* k : key) {
        path.clear();
        for (const aiNode* n = k; n && n != scene_.mRootNode; n = n->mParent) path.push_back(n);
        size_t top = 0;
        for (size_t i = 0; i < path.size(); ++i)
            if (key.count(path[i]) || animated_.count(path[i])) top = i;
        // The top joint's own pivot nodes belong to it, not to what is above.
        auto baseOf = [](const aiNode* n) { return pivotBase(n).empty() ? nodeName(n) : pivotBase(n); };
        while (top + 1 < path.size() && pivotBase(path[top + 1]) == baseOf(path[top])) ++top;
        for (size_t i = 0; i <= top; ++i) isJointNode_.insert(path[i]);
    }
    return true;
}

bool AssimpSceneReader::buildJoints(std::string& reason) {
    // Parents first, in the scene's order. An extra pivot node is folded into
    // the joint below it that bears its base name.
    for (const aiNode* node : nodes_) {
        if (!isJointNode_.count(node) || jointOfNode_.count(node)) continue;
        Joint joint;
        joint.chain.push_back(node);
        const std::string base = pivotBase(node);
        if (!base.empty()) {
            const aiNode* n = node;
            while (pivotBase(n) == base && n->mNumChildren == 1 && isJointNode_.count(n->mChildren[0])) {
                n = n->mChildren[0];
                joint.chain.push_back(n);
                if (nodeName(n) == base) break;
            }
            if (nodeName(joint.chain.back()) != base) {
                // Not the shape assimp makes: keep the nodes as joints of their own.
                joint.chain.resize(1);
                out_.warnings.push_back(nodeLabel(node) + " looks like a pivot node but leads to no \"" +
                                        base + "\"; kept as a joint");
            }
        }
        if (!addJoint(std::move(joint), reason)) return false;
    }
    out_.joints.resize(joints_.size());
    for (size_t j = 0; j < joints_.size(); ++j) {
        const Joint& joint = joints_[j];
        ImportJoint& out = out_.joints[j];
        out.name = givenName(joint.chain.back());
        ImportMatrix local = kImportIdentity;
        for (const aiNode* n : joint.chain) local = multiplyMatrices(local, localMatrix(n));
        out.rest = decompose(local);
        const double error = decompositionError(local, out.rest);
        if (error > 1e-5) {
            char line[200];
            std::snprintf(line, sizeof line, "joint \"%s\": its rest transform has a shear T.R.S cannot hold (%.3g)",
                          out.name.c_str(), error);
            out_.warnings.push_back(line);
        }
        const aiNode* parent = joint.chain.front()->mParent;
        out.parent = parent ? nearestJoint(parent) : -1;
        if (out.parent < 0 && parent) out.above = world_.at(parent);
    }
    size_t folded = 0;
    for (const Joint& joint : joints_) folded += joint.chain.size() - 1;
    if (folded > 0) out_.notes.push_back(std::to_string(folded) + " pivot node(s) folded into their joints");
    return true;
}

bool AssimpSceneReader::addJoint(Joint joint, std::string& reason) {
    // As many as the conversion takes: no more is built only to be refused.
    if (joints_.size() >= import_limits::kMaxJoints) {
        reason = "it has more than " + std::to_string(import_limits::kMaxJoints) + " joints";
        return false;
    }
    for (const aiNode* n : joint.chain) jointOfNode_[n] = static_cast<int>(joints_.size());
    joints_.push_back(std::move(joint));
    return true;
}

bool AssimpSceneReader::run(std::string& reason) {
    if (!scene_.mRootNode) {
        reason = "the scene has no nodes";
        return false;
    }
    // Before the tree is walked: it decides whether the COLLADA root counts.
    readUnitsAndAxes();
    if (!flattenNodes(reason)) return false;
    if (!chooseJoints(reason) || !buildJoints(reason) || !readMeshes(reason) || !readClips(reason)) return false;
    if (out_.format == "COLLADA") splitColladaClips();
    if (out_.vertices.empty() && scene_.mNumMeshes > 0)
        out_.warnings.push_back("no mesh is attached to the skeleton: the skin is left to the conversion");
    return true;
}

}  // namespace assimp_scene
