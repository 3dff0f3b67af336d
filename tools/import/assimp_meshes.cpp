// The meshes of an assimp scene, every one skinned to the skeleton in one
// mesh space (the scene's world in its rest pose), with every influence as
// stored. A vertex with no weight follows its mesh node's joint; a skinned
// mesh whose node hangs from no joint brings that node in as a joint nothing
// moves. Each mesh is read in steps (vertices, bones, faces, then what else
// it carries), so that a step for more of a mesh slots in beside the others.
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

// What one import may cost beyond what the conversion counts: every
// influence of every vertex.
constexpr size_t kMaxInfluences = 64u << 20;

bool finite3(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

std::string meshLabel(const aiMesh& mesh) { return "mesh " + quotedLine(std::string(mesh.mName.C_Str())); }

// True when some vertex of a skinned mesh has no positive weight.
bool hasUnweightedVertex(const aiMesh& mesh) {
    std::vector<bool> weighted(mesh.mNumVertices, false);
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        if (!bone || !bone->mWeights) continue;
        for (unsigned w = 0; w < bone->mNumWeights; ++w)
            if (bone->mWeights[w].mVertexId < mesh.mNumVertices && bone->mWeights[w].mWeight > 0)
                weighted[bone->mWeights[w].mVertexId] = true;
    }
    return std::find(weighted.begin(), weighted.end(), false) != weighted.end();
}

}  // namespace

int AssimpSceneReader::adoptMeshNode(const aiNode* node, BindPoses& binds, std::string& reason) {
    // The points no bone moves stay where the mesh's node puts them: that
    // node joins the skeleton so they have a joint to follow, one that no
    // bone and no clip moves.
    const int home = static_cast<int>(joints_.size());
    if (!addJoint(Joint{{node}}, reason)) return -1;
    ImportJoint joint;
    joint.name = givenName(node);
    joint.rest = decompose(localMatrix(node));
    if (node->mParent) joint.above = world_.at(node->mParent);
    out_.joints.push_back(joint);
    binds.set.push_back(false);
    out_.notes.push_back("mesh " + nodeLabel(node) +
                         " hangs from no joint: it joins the skeleton for its points no bone moves");
    return home;
}

bool AssimpSceneReader::readVertices(const aiMesh& mesh, const ImportMatrix& meshToWorld,
                                     const ImportMatrix& normalMatrix, int home, std::string& reason) {
    const size_t first = out_.vertices.size();
    out_.vertices.resize(first + mesh.mNumVertices);
    const aiVector3D* uv = mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0] : nullptr;
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        ImportVertex& out = out_.vertices[first + v];
        const aiVector3D& p = mesh.mVertices[v];
        if (!finite3(p) || (mesh.mNormals && !finite3(mesh.mNormals[v])) || (uv && !finite3(uv[v]))) {
            reason = meshLabel(mesh) + " has a vertex that is not finite";
            return false;
        }
        out.position = transformPoint(meshToWorld, {p.x, p.y, p.z});
        if (mesh.mNormals) {
            ImportVec3 n =
                transformDirection(normalMatrix, {mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z});
            const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 1e-12)
                for (double& c : n) c /= len;
            out.normal = n;
        }
        // assimp keeps the file's v = 0 at the image's bottom row.
        if (uv) out.texCoord = {uv[v].x, 1.0 - uv[v].y};
        out.homeJoint = home;
    }
    return true;
}

bool AssimpSceneReader::readBones(const aiMesh& mesh, unsigned meshIndex, const ImportMatrix& worldToMesh,
                                  size_t first, BindPoses& binds, std::string& reason) {
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        // An unnamed bone by its place: its index in the mesh's list.
        const std::string boneName =
            !givenBoneName(bone.mName.C_Str()).empty()
                ? "bone " + quotedLine(std::string(bone.mName.C_Str()))
                : "bone " + std::to_string(b) + " (unnamed) of mesh " + std::to_string(meshIndex);
        const auto node = nodeByName_.find(bone.mName.C_Str());
        const auto found = node == nodeByName_.end() ? jointOfNode_.end() : jointOfNode_.find(node->second);
        if (found == jointOfNode_.end()) {
            reason = boneName + " is no joint of the skeleton";
            return false;
        }
        const int joint = found->second;
        const ImportMatrix offset = assimpMatrix(bone.mOffsetMatrix);
        if (!finiteMatrix(offset)) {
            reason = boneName + " has an offset matrix that is not finite";
            return false;
        }
        // The offset takes this mesh's own space to the bone's; ours starts
        // from the world of the rest pose.
        const ImportMatrix inverseBind = multiplyMatrices(offset, worldToMesh);
        ImportJoint& target = out_.joints[static_cast<size_t>(joint)];
        if (!binds.set[static_cast<size_t>(joint)]) {
            binds.set[static_cast<size_t>(joint)] = true;
            target.hasInverseBind = true;
            target.inverseBind = inverseBind;
        } else {
            double diff = 0;
            for (int k = 0; k < 12; ++k) diff = std::max(diff, std::fabs(inverseBind[k] - target.inverseBind[k]));
            if (diff > binds.worstMismatch) {
                binds.worstMismatch = diff;
                binds.worstJoint = target.name.empty() ? "joint " + std::to_string(joint) + " (unnamed)"
                                                       : "joint " + quotedLine(target.name);
            }
        }
        if (bone.mNumWeights > 0 && !bone.mWeights) {
            reason = boneName + " lists weights it does not have";
            return false;
        }
        influenceCount_ += bone.mNumWeights;
        if (influenceCount_ > kMaxInfluences) {
            reason = "it has more than " + std::to_string(kMaxInfluences) + " skin influences";
            return false;
        }
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
            const aiVertexWeight& weight = bone.mWeights[w];
            if (weight.mVertexId >= mesh.mNumVertices) {
                reason = boneName + " weighs a vertex the mesh does not have";
                return false;
            }
            if (!std::isfinite(weight.mWeight) || weight.mWeight < 0) {
                reason = boneName + " has a weight that is negative or not finite";
                return false;
            }
            out_.vertices[first + weight.mVertexId].influences.push_back({joint, weight.mWeight});
        }
    }
    // Every vertex here has a weight when the mesh hangs from no joint: its
    // home, never used, is its strongest joint.
    for (size_t v = first; v < out_.vertices.size(); ++v) {
        ImportVertex& vertex = out_.vertices[v];
        if (vertex.homeJoint >= 0) continue;
        float strongest = -1;
        for (const ImportInfluence& inf : vertex.influences)
            if (inf.weight > strongest) {
                strongest = inf.weight;
                vertex.homeJoint = inf.joint;
            }
    }
    return true;
}

bool AssimpSceneReader::readFaces(const aiMesh& mesh, size_t first, int material, std::string& reason) {
    size_t skipped = 0;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3 || !face.mIndices) {
            ++skipped;  // points and lines: nothing to draw as skin
            continue;
        }
        if (out_.triangles.size() >= import_limits::kMaxTriangles) {
            reason = "it has more than " + std::to_string(import_limits::kMaxTriangles) + " triangles";
            return false;
        }
        ImportTriangle t;
        for (int k = 0; k < 3; ++k) {
            if (face.mIndices[k] >= mesh.mNumVertices) {
                reason = "mesh \"" + std::string(mesh.mName.C_Str()) + "\" has a face with a vertex it does not have";
                return false;
            }
            t.vertices[static_cast<size_t>(k)] = static_cast<uint32_t>(first + face.mIndices[k]);
        }
        t.material = material;
        out_.triangles.push_back(t);
    }
    if (skipped > 0)
        out_.warnings.push_back(meshLabel(mesh) + ": " + std::to_string(skipped) + " point or line face(s) left out");
    return true;
}

bool AssimpSceneReader::readMeshExtras(const aiNode& node, const aiMesh& mesh, const MeshPlacement& placed,
                                       std::string& reason) {
    if (out_.format == "FBX")
        return morphs_.addMesh(node, mesh, placed.firstVertex, placed.homeJoint, placed.meshToWorld,
                               placed.normalMatrix, out_, reason);
    if (mesh.mNumAnimMeshes > 0)
        out_.warnings.push_back("mesh \"" + std::string(mesh.mName.C_Str()) +
                                "\": " + std::to_string(mesh.mNumAnimMeshes) + " morph target(s) left out");
    return true;
}

bool AssimpSceneReader::readMesh(const aiNode* node, unsigned meshIndex, int home, BindPoses& binds,
                                 std::string& reason) {
    const aiMesh& mesh = *scene_.mMeshes[meshIndex];
    if (home < 0 && hasUnweightedVertex(mesh)) {
        home = adoptMeshNode(node, binds, reason);
        if (home < 0) return false;
    }
    // As many as the conversion takes: no more is built only to be refused.
    if (!mesh.mVertices || out_.vertices.size() + mesh.mNumVertices > import_limits::kMaxVertices) {
        reason = mesh.mVertices ? "it has more than " + std::to_string(import_limits::kMaxVertices) + " vertices"
                                : meshLabel(mesh) + " has no positions";
        return false;
    }
    // One mesh space for every mesh: the scene's world in its rest pose.
    const ImportMatrix meshToWorld = world_.at(node);
    ImportMatrix worldToMesh;
    if (!invertMatrix(meshToWorld, worldToMesh)) {
        reason = nodeLabel(node) + " of a mesh has a transform that cannot be inverted";
        return false;
    }
    MeshPlacement placed;
    placed.firstVertex = out_.vertices.size();
    placed.homeJoint = home;
    placed.meshToWorld = meshToWorld;
    // Normals go by the inverse transpose.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) placed.normalMatrix[4 * r + c] = worldToMesh[4 * c + r];
    const size_t first = placed.firstVertex;
    if (!readVertices(mesh, meshToWorld, placed.normalMatrix, home, reason) ||
        !readBones(mesh, meshIndex, worldToMesh, first, binds, reason))
        return false;
    int material = -1;
    return readMaterial(mesh.mMaterialIndex, material, reason) && readFaces(mesh, first, material, reason) &&
           readMeshExtras(*node, mesh, placed, reason);
}

void AssimpSceneReader::reportMeshes(size_t leftOut, const BindPoses& binds) {
    if (leftOut > 0)
        out_.warnings.push_back(std::to_string(leftOut) + " mesh(es) not attached to the skeleton left out");
    if (binds.worstMismatch > 1e-5) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "meshes bind %s in different poses (by up to %.3g); the first mesh's bind is used",
                      binds.worstJoint.c_str(), binds.worstMismatch);
        out_.warnings.push_back(line);
    }
    size_t unweighted = 0;
    for (const ImportVertex& v : out_.vertices) {
        bool weighted = false;
        for (const ImportInfluence& inf : v.influences) weighted = weighted || inf.weight > 0;
        if (!weighted) ++unweighted;
    }
    if (unweighted > 0)
        out_.notes.push_back(std::to_string(unweighted) + " vertex(es) with no weight follow their mesh's joint");
}

bool AssimpSceneReader::readMeshes(std::string& reason) {
    materialOf_.assign(scene_.mNumMaterials, -1);
    std::set<unsigned> skinnedSeen;
    size_t leftOut = 0;
    BindPoses binds;
    binds.set.assign(out_.joints.size(), false);
    for (const aiNode* node : nodes_) {
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (!node->mMeshes || node->mMeshes[i] >= scene_.mNumMeshes) {
                reason = nodeLabel(node) + " names a mesh the scene does not have";
                return false;
            }
            const unsigned meshIndex = node->mMeshes[i];
            const aiMesh& mesh = *scene_.mMeshes[meshIndex];
            const int home = nearestJoint(node);
            if (mesh.mNumBones > 0) {
                // A skinned mesh placed twice is still one skin.
                if (!skinnedSeen.insert(meshIndex).second) continue;
            } else if (home < 0) {
                ++leftOut;
                continue;
            }
            if (mesh.mNumVertices == 0) continue;
            if (!readMesh(node, meshIndex, home, binds, reason)) return false;
        }
    }
    reportMeshes(leftOut, binds);
    return morphs_.finish(out_, reason);
}

}  // namespace assimp_scene
