// The assimp front end's reading of one scene assimp has made: the node tree
// flattened, the joints chosen and built (assimp_joints.cpp), the units and
// axes reported (assimp_axes.cpp), the meshes (assimp_meshes.cpp) with their
// materials and textures (assimp_materials.cpp), and the clips
// (assimp_clips.cpp). Inside the assimp front end only: assimp_reader.h is
// its face.
#pragma once

#include <assimp/scene.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/assimp_morphs.h"
#include "import/character.h"
#include "import/collada_document.h"

namespace assimp_scene {

// Both row-major for column vectors: a4, b4, c4 hold the translation.
ImportMatrix assimpMatrix(const aiMatrix4x4& m);

bool finiteMatrix(const ImportMatrix& m);

inline std::string nodeName(const aiNode* node) { return node->mName.C_Str(); }

// The name the file gave a node or a bone: "" for one it left unnamed,
// which assimp names "$ColladaAutoName$_N" for its own lookups.
std::string givenBoneName(const std::string& name);
inline std::string givenName(const aiNode* node) { return givenBoneName(nodeName(node)); }

// The base node name of an extra pivot node, or "" for an ordinary node.
std::string pivotBase(const aiNode* node);

class AssimpSceneReader {
public:
    AssimpSceneReader(const aiScene& scene, const std::string& path, std::vector<ColladaClip> colladaClips,
                      ImportCharacter& out)
        : scene_(scene), path_(path), colladaClips_(std::move(colladaClips)), out_(out) {}

    bool run(std::string& reason);

private:
    struct Joint {
        // The assimp nodes this joint is made of: extra pivot nodes first,
        // the joint's own node last.
        std::vector<const aiNode*> chain;
    };
    // Where one mesh's vertices went: character.vertices from firstVertex
    // on, following homeJoint (-1: each its strongest influence), placed in
    // the one mesh space by meshToWorld, their normals by normalMatrix.
    struct MeshPlacement {
        size_t firstVertex = 0;
        int homeJoint = -1;
        ImportMatrix meshToWorld = kImportIdentity;
        ImportMatrix normalMatrix = kImportIdentity;
    };
    // What the meshes say of each joint's bind pose: the first mesh's bind
    // is used, and the worst disagreement of a later one reported.
    struct BindPoses {
        std::vector<bool> set;
        double worstMismatch = 0;
        std::string worstJoint;  // as a message names it: "joint \"Hips\"", "joint 3 (unnamed)"
    };

    // assimp_joints.cpp
    bool flattenNodes(std::string& reason);
    bool chooseJoints(std::string& reason);
    bool buildJoints(std::string& reason);
    bool addJoint(Joint joint, std::string& reason);

    // assimp_axes.cpp
    void readUnitsAndAxes();
    void readFbxUnitsAndAxes();
    void readColladaUnitsAndAxes();

    // assimp_meshes.cpp
    bool readMeshes(std::string& reason);
    bool readMesh(const aiNode* node, unsigned meshIndex, int home, BindPoses& binds, std::string& reason);
    int adoptMeshNode(const aiNode* node, BindPoses& binds, std::string& reason);
    bool readVertices(const aiMesh& mesh, const ImportMatrix& meshToWorld, const ImportMatrix& normalMatrix, int home,
                      std::string& reason);
    bool readBones(const aiMesh& mesh, unsigned meshIndex, const ImportMatrix& worldToMesh, size_t first,
                   BindPoses& binds, std::string& reason);
    bool readFaces(const aiMesh& mesh, size_t first, int material, std::string& reason);
    // What a mesh carries besides its skin, read once its vertices are:
    // the vertices' place in the character and how they were placed.
    bool readMeshExtras(const aiNode& node, const aiMesh& mesh, const MeshPlacement& placed, std::string& reason);
    void reportMeshes(size_t leftOut, const BindPoses& binds);

    // assimp_materials.cpp
    bool readMaterial(unsigned index, int& out, std::string& reason);
    int readTexture(const std::string& file, const std::string& materialName, std::string& reason, bool& failed);
    int readEmbeddedTexture(const aiTexture& embedded, const std::string& file, const std::string& materialName,
                            std::string& reason, bool& failed);
    // Only warns: a texture beside the file that cannot be used leaves the
    // base colour alone.
    int readTextureBeside(const std::string& file, const std::string& materialName);
    int addImage(const std::string& file, ImportImage image);

    // assimp_clips.cpp
    using NodeChannels = std::map<const aiNode*, std::vector<ImportChannel>>;
    bool readClips(std::string& reason);
    bool readClip(unsigned index, std::string& reason);
    bool gatherChannels(const aiAnimation& anim, const std::string& label, double ticksPerSecond,
                        std::map<int, NodeChannels>& byJoint, std::string& reason);
    bool nodeChannel(const aiNodeAnim& anim, double ticksPerSecond, int joint, std::vector<ImportChannel>& out,
                     std::string& reason);
    void resampleChain(int jointIndex, const NodeChannels& perNode, const std::string& label, ImportClip& clip);
    void splitColladaClips();

    // The node's transform in the scene's rest pose, relative to its parent
    // (the COLLADA scene root, whose unit and axis turn go into the report
    // instead, counts as the identity).
    ImportMatrix localMatrix(const aiNode* node) const {
        if (node == scene_.mRootNode && stripRoot_) return kImportIdentity;
        return assimpMatrix(node->mTransformation);
    }
    int nearestJoint(const aiNode* node) const {
        for (; node; node = node->mParent) {
            auto it = jointOfNode_.find(node);
            if (it != jointOfNode_.end()) return it->second;
        }
        return -1;
    }
    // A node as a refusal names it: by its name, or, unnamed, by its index
    // among the scene's nodes (parents first, the root 0).
    std::string nodeLabel(const aiNode* node) const;

    const aiScene& scene_;
    const std::string& path_;
    const std::vector<ColladaClip> colladaClips_;
    ImportCharacter& out_;

    bool stripRoot_ = false;
    std::vector<const aiNode*> nodes_;  // parents first
    std::unordered_map<const aiNode*, ImportMatrix> world_;
    std::unordered_map<std::string, const aiNode*> nodeByName_;
    std::set<const aiNode*> animated_;
    std::set<const aiNode*> isJointNode_;
    std::vector<Joint> joints_;
    std::unordered_map<const aiNode*, int> jointOfNode_;  // every node of a joint's chain
    std::vector<int> materialOf_;                         // assimp material -> ours, -1 not read yet
    std::map<std::string, int> imageOf_;                  // texture key -> image
    size_t influenceCount_ = 0;
    size_t keyCount_ = 0;
    AssimpMorphs morphs_;  // FBX blend shapes
};

}  // namespace assimp_scene
