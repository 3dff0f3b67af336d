#include "import/assimp_reader.h"

#include <assimp/MemoryIOWrapper.h>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <stb_image.h>
#include <tinyxml.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "actors/actor_xml.h"
#include "core/xml_markup.h"
#include "core/file_bytes.h"
#include "core/message_text.h"
#include "import/character_pose.h"
#include "import/collada_document.h"
#include "import/collada_text.h"
#include "import/source_file.h"

namespace {

// What one import may cost. A real character is far below every one of
// these; a file above them is refused before its contents are copied.
constexpr size_t kMaxImageFileBytes = size_t(256) << 20;
constexpr size_t kMaxColladaDepth = 1024;  // XML element nesting: a joint chain far deeper than any rig's
constexpr size_t kMaxColladaAttributes = kMaxXmlAttributes;  // on one element; COLLADA's carry a handful
constexpr size_t kMaxNodes = 1000000;
constexpr size_t kMaxJoints = 65535;
constexpr size_t kMaxVertices = 16u << 20;
constexpr size_t kMaxInfluences = 64u << 20;
constexpr size_t kMaxKeys = 64u << 20;  // all keys of all clips
constexpr int kMaxImageSide = 16384;

// The name part assimp gives the extra nodes it makes for one FBX node's
// pivots, offsets and pre/post rotations: "<node>_$AssimpFbx$_PreRotation".
constexpr const char* kPivotTag = "_$AssimpFbx$_";

// assimp's own convention for an animation that does not say its rate.
constexpr double kDefaultTicksPerSecond = 25.0;

ImportMatrix toMatrix(const aiMatrix4x4& m) {
    // Both row-major for column vectors: a4, b4, c4 hold the translation.
    return {m.a1, m.a2, m.a3, m.a4, m.b1, m.b2, m.b3, m.b4, m.c1, m.c2, m.c3, m.c4, m.d1, m.d2, m.d3, m.d4};
}

bool finiteMatrix(const ImportMatrix& m) {
    for (double v : m)
        if (!std::isfinite(v)) return false;
    return true;
}

bool finite3(const aiVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A key's numbers in our order: x, y, z; a rotation w, x, y, z.
std::array<double, 3> keyNumbers(const aiVector3D& v) { return {v.x, v.y, v.z}; }
std::array<double, 4> keyNumbers(const aiQuaternion& q) { return {q.w, q.x, q.y, q.z}; }

std::array<double, 4> quaternionFromRotation(const double r[9]) {
    // r is row-major; the largest of w, x, y, z is found first for accuracy.
    const double trace = r[0] + r[4] + r[8];
    double w, x, y, z;
    if (trace > 0) {
        const double s = std::sqrt(trace + 1.0) * 2;
        w = 0.25 * s;
        x = (r[7] - r[5]) / s;
        y = (r[2] - r[6]) / s;
        z = (r[3] - r[1]) / s;
    } else if (r[0] > r[4] && r[0] > r[8]) {
        const double s = std::sqrt(1.0 + r[0] - r[4] - r[8]) * 2;
        w = (r[7] - r[5]) / s;
        x = 0.25 * s;
        y = (r[1] + r[3]) / s;
        z = (r[2] + r[6]) / s;
    } else if (r[4] > r[8]) {
        const double s = std::sqrt(1.0 + r[4] - r[0] - r[8]) * 2;
        w = (r[2] - r[6]) / s;
        x = (r[1] + r[3]) / s;
        y = 0.25 * s;
        z = (r[5] + r[7]) / s;
    } else {
        const double s = std::sqrt(1.0 + r[8] - r[0] - r[4]) * 2;
        w = (r[3] - r[1]) / s;
        x = (r[2] + r[6]) / s;
        y = (r[5] + r[7]) / s;
        z = 0.25 * s;
    }
    return normalizedQuaternion({w, x, y, z});
}

// T · R · S nearest to m; returns how far T · R · S is from m (shear, or a
// degenerate scale, is what it cannot hold), relative to m's size.
double decompose(const ImportMatrix& m, ImportTransform& out) {
    out.translation = {m[3], m[7], m[11]};
    double column[3][3];
    double length[3];
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) column[c][r] = m[4 * r + c];
        length[c] = std::sqrt(column[c][0] * column[c][0] + column[c][1] * column[c][1] + column[c][2] * column[c][2]);
    }
    const double det = column[0][0] * (column[1][1] * column[2][2] - column[1][2] * column[2][1]) -
                       column[1][0] * (column[0][1] * column[2][2] - column[0][2] * column[2][1]) +
                       column[2][0] * (column[0][1] * column[1][2] - column[0][2] * column[1][1]);
    if (det < 0) length[0] = -length[0];  // a mirror: carried by the x scale
    out.scale = {length[0], length[1], length[2]};
    if (std::fabs(length[0]) < 1e-12 || std::fabs(length[1]) < 1e-12 || std::fabs(length[2]) < 1e-12) {
        out.rotation = {1, 0, 0, 0};
    } else {
        double r[9];
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) r[3 * row + c] = column[c][row] / length[c];
        out.rotation = quaternionFromRotation(r);
    }
    const ImportMatrix back = transformMatrix(out);
    double size = 1.0, error = 0.0;
    for (int i = 0; i < 12; ++i) size = std::max(size, std::fabs(m[i]));
    for (int i = 0; i < 12; ++i) error = std::max(error, std::fabs(back[i] - m[i]));
    return error / size;
}

std::string nodeName(const aiNode* node) { return node->mName.C_Str(); }

// The name the file gave a node or a bone: "" for one it left unnamed,
// which assimp names "$ColladaAutoName$_N" for its own lookups.
std::string givenBoneName(const std::string& name) {
    return name.rfind("$ColladaAutoName$", 0) == 0 ? std::string() : name;
}
std::string givenName(const aiNode* node) { return givenBoneName(nodeName(node)); }

// The base node name of an extra pivot node, or "" for an ordinary node.
std::string pivotBase(const aiNode* node) {
    const std::string name = nodeName(node);
    const size_t at = name.find(kPivotTag);
    return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string fileDirectory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One line of assimp's error, without the name it read the file under.
std::string assimpReason(const char* error, const std::string& memoryName) {
    std::string text = error ? error : "";
    const size_t newline = text.find('\n');
    if (newline != std::string::npos) text.resize(newline);
    for (size_t at = text.find(memoryName); at != std::string::npos; at = text.find(memoryName))
        text.replace(at, memoryName.size(), "the file");
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    if (text.empty()) text = "no reason given";
    if (text.size() > 160) text = text.substr(0, 157) + "...";
    return "assimp cannot read it: " + text;
}

// Turns assimp's log on for one read when asked, so that it is quiet otherwise.
class LogScope {
public:
    explicit LogScope(bool on) : on_(on && Assimp::DefaultLogger::isNullLogger()) {
        if (on_) Assimp::DefaultLogger::create("", Assimp::Logger::VERBOSE, aiDefaultLogStream_STDERR);
    }
    ~LogScope() {
        if (on_) Assimp::DefaultLogger::kill();
    }
    LogScope(const LogScope&) = delete;
    LogScope& operator=(const LogScope&) = delete;

private:
    bool on_;
};

// The scene metadata entry named key that has data, or null.
const aiMetadataEntry* metadataEntry(const aiMetadata* meta, const char* key) {
    if (!meta) return nullptr;
    for (unsigned i = 0; i < meta->mNumProperties; ++i)
        if (std::strcmp(meta->mKeys[i].C_Str(), key) == 0) return meta->mValues[i].mData ? &meta->mValues[i] : nullptr;
    return nullptr;
}

bool metadataInt(const aiMetadata* meta, const char* key, int& out) {
    const aiMetadataEntry* found = metadataEntry(meta, key);
    if (!found) return false;
    const aiMetadataEntry& e = *found;
    switch (e.mType) {
        case AI_INT32:
            out = *static_cast<const int32_t*>(e.mData);
            return true;
        case AI_UINT64:
            out = static_cast<int>(*static_cast<const uint64_t*>(e.mData));
            return true;
        case AI_BOOL:
            out = *static_cast<const bool*>(e.mData) ? 1 : 0;
            return true;
        default:
            return false;
    }
}

bool metadataDouble(const aiMetadata* meta, const char* key, double& out) {
    const aiMetadataEntry* found = metadataEntry(meta, key);
    if (!found) return false;
    const aiMetadataEntry& e = *found;
    switch (e.mType) {
        case AI_FLOAT:
            out = *static_cast<const float*>(e.mData);
            return true;
        case AI_DOUBLE:
            out = *static_cast<const double*>(e.mData);
            return true;
        case AI_INT32:
            out = *static_cast<const int32_t*>(e.mData);
            return true;
        default:
            return false;
    }
}

// A number read as a float, as the file wrote it (0.01, not 0.0099999998).
double asWritten(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", value);
    return std::strtod(text, nullptr);
}

using Vec3 = std::array<double, 3>;

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The rotation that takes up to +Y and front to +Z (rows: right, up, front).
ImportMatrix axisChange(const Vec3& up, const Vec3& front) {
    const Vec3 right = cross(up, front);
    return {right[0], right[1], right[2], 0, up[0], up[1], up[2], 0, front[0], front[1], front[2], 0, 0, 0, 0, 1};
}

std::string axisName(const Vec3& v) {
    for (int i = 0; i < 3; ++i)
        if (v[i] != 0) return std::string(v[i] > 0 ? "+" : "-") + static_cast<char>('X' + i);
    return "?";
}

const Vec3 kAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

Vec3 signedAxis(int axis, int sign) {
    Vec3 v = kAxes[axis];
    if (sign < 0)
        for (double& c : v) c = -c;
    return v;
}

// What the reader works on: the scene, the node tree flattened, and the
// joints being built.
class Reader {
public:
    Reader(const aiScene& scene, const std::string& path, std::vector<ColladaClip> colladaClips,
           const ImportReadOptions& options, ImportCharacter& out)
        : scene_(scene), path_(path), colladaClips_(std::move(colladaClips)), options_(options), out_(out) {}

    bool run(std::string& reason);

private:
    struct Joint {
        // The assimp nodes this joint is made of: extra pivot nodes first,
        // the joint's own node last.
        std::vector<const aiNode*> chain;
    };

    bool flattenNodes(std::string& reason);
    void readUnitsAndAxes();
    bool chooseJoints(std::string& reason);
    bool buildJoints(std::string& reason);
    bool readMeshes(std::string& reason);
    bool readMaterial(unsigned index, int& out, std::string& reason);
    int readTexture(const std::string& file, const std::string& materialName, std::string& reason, bool& failed);
    bool readClips(std::string& reason);
    void splitColladaClips();
    bool nodeChannel(const aiNodeAnim& anim, double ticksPerSecond, int joint, std::vector<ImportChannel>& out,
                     std::string& reason);

    // The node's transform in the scene's rest pose, relative to its parent
    // (the COLLADA scene root, whose unit and axis turn go into the report
    // instead, counts as the identity).
    ImportMatrix localMatrix(const aiNode* node) const {
        if (node == scene_.mRootNode && stripRoot_) return kImportIdentity;
        return toMatrix(node->mTransformation);
    }
    int nearestJoint(const aiNode* node) const {
        for (; node; node = node->mParent) {
            auto it = jointOfNode_.find(node);
            if (it != jointOfNode_.end()) return it->second;
        }
        return -1;
    }

    const aiScene& scene_;
    const std::string& path_;
    const std::vector<ColladaClip> colladaClips_;
    const ImportReadOptions& options_;
    ImportCharacter& out_;

    bool stripRoot_ = false;
    std::vector<const aiNode*> nodes_;  // parents first

    // A node as a refusal names it: by its name, or, unnamed, by its index
    // among the scene's nodes (parents first, the root 0).
    std::string nodeLabel(const aiNode* node) const {
        if (!givenName(node).empty()) return "node " + quotedLine(nodeName(node));
        const auto at = std::find(nodes_.begin(), nodes_.end(), node);
        return "node " + std::to_string(at - nodes_.begin()) + " (unnamed)";
    }
    std::unordered_map<const aiNode*, ImportMatrix> world_;
    std::unordered_map<std::string, const aiNode*> nodeByName_;
    std::set<const aiNode*> animated_;
    std::set<const aiNode*> isJointNode_;
    std::vector<Joint> joints_;
    std::unordered_map<const aiNode*, int> jointOfNode_;  // every node of a joint's chain
    std::vector<int> materialOf_;                         // assimp material -> ours, -1 not read yet
    std::map<std::string, int> imageOf_;                  // texture key -> image
    size_t keyCount_ = 0;
};

bool Reader::flattenNodes(std::string& reason) {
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

void Reader::readUnitsAndAxes() {
    const aiMetadata* meta = scene_.mMetaData;
    if (out_.format == "FBX") {
        double unitScale = 0;
        if (metadataDouble(meta, "UnitScaleFactor", unitScale) && std::isfinite(unitScale) && unitScale > 0) {
            // FBX counts its unit in centimetres.
            out_.metresPerUnit = asWritten(unitScale) / 100.0;
            char line[160];
            std::snprintf(line, sizeof line, "FBX unit scale %g: one unit is %g m", unitScale, out_.metresPerUnit);
            out_.notes.push_back(line);
        } else {
            out_.notes.push_back("FBX file gives no unit scale");
        }
        int up = -1, upSign = 1, front = -1, frontSign = 1, coord = -1, coordSign = 1;
        const bool hasAxes = metadataInt(meta, "UpAxis", up) && metadataInt(meta, "UpAxisSign", upSign) &&
                             metadataInt(meta, "FrontAxis", front) && metadataInt(meta, "FrontAxisSign", frontSign);
        const bool hasCoord = metadataInt(meta, "CoordAxis", coord) && metadataInt(meta, "CoordAxisSign", coordSign);
        if (options_.upAxis == 0) {
            if (!hasAxes) {
                out_.notes.push_back("FBX file gives no axes: read as +Y up, +Z front");
            } else if (up < 0 || up > 2 || front < 0 || front > 2 || up == front || upSign == 0 || frontSign == 0) {
                out_.warnings.push_back("FBX axis settings make no axis system (up " + std::to_string(up) + ", front " +
                                        std::to_string(front) + "): read as +Y up, +Z front");
            } else {
                const Vec3 upVector = signedAxis(up, upSign);
                const Vec3 frontVector = signedAxis(front, frontSign);
                out_.sourceToYUp = axisChange(upVector, frontVector);
                out_.notes.push_back("FBX axes: up " + axisName(upVector) + ", front " + axisName(frontVector) +
                                     " (the way the character faces)");
                if (hasCoord && coord >= 0 && coord <= 2 && coordSign != 0) {
                    const Vec3 right = signedAxis(coord, coordSign);
                    const Vec3 expected = cross(upVector, frontVector);
                    if (right == Vec3{-expected[0], -expected[1], -expected[2]})
                        out_.warnings.push_back("FBX axis settings are left-handed (" + axisName(right) +
                                                " across); the data is read as right-handed");
                }
            }
        }
    } else {
        // assimp puts the COLLADA <unit> and <up_axis> on the scene root as
        // scale · turn; the root node of a COLLADA scene has no transform of
        // its own. Take them back out so they are reported, not applied twice.
        const ImportMatrix root = toMatrix(scene_.mRootNode->mTransformation);
        ImportTransform t;
        const double error = decompose(root, t);
        const double s = t.scale[0];
        const bool uniform =
            std::fabs(t.scale[1] - s) <= 1e-6 * std::fabs(s) && std::fabs(t.scale[2] - s) <= 1e-6 * std::fabs(s);
        const bool still = std::fabs(t.translation[0]) + std::fabs(t.translation[1]) + std::fabs(t.translation[2]) == 0;
        if (finiteMatrix(root) && s > 0 && uniform && still && error < 1e-6) {
            stripRoot_ = true;
            out_.metresPerUnit = asWritten(s);
            t.scale = {1, 1, 1};
            t.translation = {0, 0, 0};
            out_.sourceToYUp = transformMatrix(t);
            char line[160];
            std::snprintf(line, sizeof line, "COLLADA unit: one unit is %g m", out_.metresPerUnit);
            out_.notes.push_back(line);
            const Vec3 up{out_.sourceToYUp[4], out_.sourceToYUp[5], out_.sourceToYUp[6]};
            std::string upName = "Y_UP";
            if (std::fabs(up[0]) > 0.5) upName = "X_UP";
            if (std::fabs(up[2]) > 0.5) upName = "Z_UP";
            out_.notes.push_back("COLLADA up axis: " + upName);
        } else {
            out_.warnings.push_back(
                "COLLADA scene root carries a transform that is not a unit and an axis turn; "
                "kept as part of the scene");
        }
    }
    if (options_.upAxis == 'y' || options_.upAxis == 'z') {
        out_.sourceToYUp = options_.upAxis == 'y' ? kImportIdentity : axisChange({0, 0, 1}, {0, -1, 0});
        out_.notes.push_back(options_.upAxis == 'y' ? "axes set: +Y up, +Z front" : "axes set: +Z up, -Y front");
    }
}

bool Reader::chooseJoints(std::string& reason) {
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

bool Reader::buildJoints(std::string& reason) {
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
        if (joints_.size() >= kMaxJoints) {
            reason = "it has more than " + std::to_string(kMaxJoints) + " joints";
            return false;
        }
        for (const aiNode* n : joint.chain) jointOfNode_[n] = static_cast<int>(joints_.size());
        joints_.push_back(std::move(joint));
    }
    out_.joints.resize(joints_.size());
    for (size_t j = 0; j < joints_.size(); ++j) {
        const Joint& joint = joints_[j];
        ImportJoint& out = out_.joints[j];
        out.name = givenName(joint.chain.back());
        ImportMatrix local = kImportIdentity;
        for (const aiNode* n : joint.chain) local = multiplyMatrices(local, localMatrix(n));
        const double error = decompose(local, out.rest);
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

int Reader::readTexture(const std::string& file, const std::string& materialName, std::string& reason, bool& failed) {
    failed = false;
    auto cached = imageOf_.find(file);
    if (cached != imageOf_.end()) return cached->second;
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = nullptr;
    const aiTexture* embedded = scene_.GetEmbeddedTexture(file.c_str());
    if (embedded) {
        if (embedded->mHeight == 0) {
            // Compressed: mWidth bytes of a PNG, JPEG, ... file.
            if (!embedded->pcData || embedded->mWidth == 0 || embedded->mWidth > kMaxImageFileBytes ||
                embedded->mWidth > static_cast<unsigned>(INT32_MAX)) {
                reason = "material " + quotedLine(materialName) + ": its embedded texture is empty or too large";
                failed = true;
                return -1;
            }
            const auto* data = reinterpret_cast<const stbi_uc*>(embedded->pcData);
            const int size = static_cast<int>(embedded->mWidth);
            // Sized from its header before a pixel is decoded.
            if (stbi_info_from_memory(data, size, &width, &height, &channels) &&
                (width > kMaxImageSide || height > kMaxImageSide)) {
                reason = "material " + quotedLine(materialName) + ": its embedded texture is larger than " +
                         std::to_string(kMaxImageSide) + " pixels a side";
                failed = true;
                return -1;
            }
            pixels = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
            if (!pixels) {
                reason = "material " + quotedLine(materialName) + ": its embedded texture cannot be decoded (" +
                         stbi_failure_reason() + ")";
                failed = true;
                return -1;
            }
        } else {
            if (!embedded->pcData || embedded->mWidth > static_cast<unsigned>(kMaxImageSide) ||
                embedded->mHeight > static_cast<unsigned>(kMaxImageSide)) {
                reason = "material " + quotedLine(materialName) + ": its embedded texture is empty or too large";
                failed = true;
                return -1;
            }
            ImportImage image;
            image.width = static_cast<int>(embedded->mWidth);
            image.height = static_cast<int>(embedded->mHeight);
            image.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
            for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i) {
                const aiTexel& t = embedded->pcData[i];
                image.rgba[4 * i + 0] = t.r;
                image.rgba[4 * i + 1] = t.g;
                image.rgba[4 * i + 2] = t.b;
                image.rgba[4 * i + 3] = t.a;
            }
            out_.images.push_back(std::move(image));
            return imageOf_[file] = static_cast<int>(out_.images.size() - 1);
        }
    } else {
        // A file beside the model: as written relative to it, or by its bare
        // name there (exporters often write the artist's absolute path).
        std::string name = file;
        std::replace(name.begin(), name.end(), '\\', '/');
        const std::string dir = fileDirectory(path_);
        std::vector<std::string> candidates;
        if (!name.empty() && name[0] != '/') candidates.push_back(dir + "/" + name);
        candidates.push_back(dir + "/" + baseName(name));
        FileBytes bytes;
        bool found = false;
        for (const std::string& c : candidates)
            if (isRegularSourceFile(c) && readFileBytes(c, bytes, kMaxImageFileBytes)) {  // a pipe would wait
                found = true;
                break;
            }
        if (!found) {
            out_.warnings.push_back("material " + quotedLine(materialName) + ": texture \"" + baseName(name) +
                                    "\" not found beside the file; its base colour alone is used");
            return imageOf_[file] = -1;
        }
        if (bytes.size > static_cast<size_t>(INT32_MAX)) bytes.size = 0;
        if (stbi_info_from_memory(bytes.data.get(), static_cast<int>(bytes.size), &width, &height, &channels) &&
            (width > kMaxImageSide || height > kMaxImageSide)) {
            out_.warnings.push_back("material " + quotedLine(materialName) + ": texture \"" + baseName(name) +
                                    "\" is larger than " + std::to_string(kMaxImageSide) +
                                    " pixels a side; its base colour alone is used");
            return imageOf_[file] = -1;
        }
        pixels = stbi_load_from_memory(bytes.data.get(), static_cast<int>(bytes.size), &width, &height, &channels, 4);
        if (!pixels) {
            out_.warnings.push_back("material " + quotedLine(materialName) + ": texture \"" + baseName(name) +
                                    "\" cannot be decoded (" + stbi_failure_reason() +
                                    "); its base colour alone is used");
            return imageOf_[file] = -1;
        }
    }
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        stbi_image_free(pixels);
        reason = "material " + quotedLine(materialName) + ": its texture is larger than " + std::to_string(kMaxImageSide) +
                 " pixels a side";
        failed = true;
        return -1;
    }
    ImportImage image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    stbi_image_free(pixels);
    out_.images.push_back(std::move(image));
    return imageOf_[file] = static_cast<int>(out_.images.size() - 1);
}

bool Reader::readMaterial(unsigned index, int& out, std::string& reason) {
    out = -1;
    if (index >= scene_.mNumMaterials || !scene_.mMaterials || !scene_.mMaterials[index]) return true;
    if (materialOf_[index] >= 0) {
        out = materialOf_[index];
        return true;
    }
    const aiMaterial& m = *scene_.mMaterials[index];
    ImportMaterial material;
    aiString name;
    if (m.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) material.name = name.C_Str();
    aiColor4D color(1, 1, 1, 1);
    if (m.Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS || m.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS) {
        float opacity = 1.0f;
        if (m.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity)) color.a *= opacity;
        material.baseColor = {color.r, color.g, color.b, color.a};
        for (float c : material.baseColor)
            if (!std::isfinite(c)) {
                reason = "material " + quotedLine(material.name) + " has a colour that is not finite";
                return false;
            }
    }
    aiString texture;
    if (m.GetTexture(aiTextureType_BASE_COLOR, 0, &texture) == AI_SUCCESS ||
        m.GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS) {
        bool failed = false;
        material.image = readTexture(texture.C_Str(), material.name, reason, failed);
        if (failed) return false;
    }
    out_.materials.push_back(std::move(material));
    out = materialOf_[index] = static_cast<int>(out_.materials.size() - 1);
    return true;
}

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

bool Reader::readMeshes(std::string& reason) {
    materialOf_.assign(scene_.mNumMaterials, -1);
    std::set<unsigned> skinnedSeen;
    size_t leftOut = 0;
    std::vector<bool> bindSet(out_.joints.size(), false);
    double worstBindMismatch = 0;
    std::string worstBindJoint;
    for (const aiNode* node : nodes_) {
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (!node->mMeshes || node->mMeshes[i] >= scene_.mNumMeshes) {
                reason = nodeLabel(node) + " names a mesh the scene does not have";
                return false;
            }
            const unsigned meshIndex = node->mMeshes[i];
            const aiMesh& mesh = *scene_.mMeshes[meshIndex];
            int home = nearestJoint(node);
            if (mesh.mNumBones > 0) {
                // A skinned mesh placed twice is still one skin.
                if (!skinnedSeen.insert(meshIndex).second) continue;
            } else if (home < 0) {
                ++leftOut;
                continue;
            }
            if (mesh.mNumVertices == 0) continue;
            if (home < 0 && hasUnweightedVertex(mesh)) {
                // The points no bone moves stay where the mesh's node puts
                // them: that node joins the skeleton so they have a joint to
                // follow, one that no bone and no clip moves.
                if (joints_.size() >= kMaxJoints) {
                    reason = "it has more than " + std::to_string(kMaxJoints) + " joints";
                    return false;
                }
                home = static_cast<int>(joints_.size());
                joints_.push_back(Joint{{node}});
                jointOfNode_[node] = home;
                ImportJoint joint;
                joint.name = givenName(node);
                decompose(localMatrix(node), joint.rest);
                if (node->mParent) joint.above = world_.at(node->mParent);
                out_.joints.push_back(joint);
                bindSet.push_back(false);
                out_.notes.push_back("mesh node \"" + joint.name +
                                     "\" hangs from no joint: it joins the skeleton for its points no bone moves");
            }
            if (!mesh.mVertices || out_.vertices.size() + mesh.mNumVertices > kMaxVertices) {
                reason = mesh.mVertices ? "it has more than " + std::to_string(kMaxVertices) + " vertices"
                                        : "mesh " + quotedLine(std::string(mesh.mName.C_Str())) + " has no positions";
                return false;
            }
            // One mesh space for every mesh: the scene's world in its rest pose.
            const ImportMatrix meshToWorld = world_.at(node);
            ImportMatrix worldToMesh;
            if (!invertMatrix(meshToWorld, worldToMesh)) {
                reason = nodeLabel(node) + " of a mesh has a transform that cannot be inverted";
                return false;
            }
            // Normals go by the inverse transpose.
            ImportMatrix normalMatrix = kImportIdentity;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) normalMatrix[4 * r + c] = worldToMesh[4 * c + r];

            const size_t first = out_.vertices.size();
            out_.vertices.resize(first + mesh.mNumVertices);
            const aiVector3D* uv = mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0] : nullptr;
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                ImportVertex& out = out_.vertices[first + v];
                const aiVector3D& p = mesh.mVertices[v];
                if (!finite3(p) || (mesh.mNormals && !finite3(mesh.mNormals[v])) || (uv && !finite3(uv[v]))) {
                    reason = "mesh " + quotedLine(std::string(mesh.mName.C_Str())) + " has a vertex that is not finite";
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
            size_t influences = 0;
            for (const ImportVertex& v : out_.vertices) influences += v.influences.size();
            for (unsigned b = 0; b < mesh.mNumBones; ++b) {
                const aiBone& bone = *mesh.mBones[b];
                // An unnamed bone by its place: its index in the mesh's list.
                const std::string boneName =
                    !givenBoneName(bone.mName.C_Str()).empty() ? "bone " + quotedLine(std::string(bone.mName.C_Str()))
                                      : "bone " + std::to_string(b) + " (unnamed) of mesh " + std::to_string(meshIndex);
                const auto node = nodeByName_.find(bone.mName.C_Str());
                const auto found = node == nodeByName_.end() ? jointOfNode_.end() : jointOfNode_.find(node->second);
                if (found == jointOfNode_.end()) {
                    reason = boneName + " is no joint of the skeleton";
                    return false;
                }
                const int joint = found->second;
                const ImportMatrix offset = toMatrix(bone.mOffsetMatrix);
                if (!finiteMatrix(offset)) {
                    reason = boneName + " has an offset matrix that is not finite";
                    return false;
                }
                // The offset takes this mesh's own space to the bone's; ours
                // starts from the world of the rest pose.
                const ImportMatrix inverseBind = multiplyMatrices(offset, worldToMesh);
                ImportJoint& target = out_.joints[static_cast<size_t>(joint)];
                if (!bindSet[static_cast<size_t>(joint)]) {
                    bindSet[static_cast<size_t>(joint)] = true;
                    target.hasInverseBind = true;
                    target.inverseBind = inverseBind;
                } else {
                    double diff = 0;
                    for (int k = 0; k < 12; ++k)
                        diff = std::max(diff, std::fabs(inverseBind[k] - target.inverseBind[k]));
                    if (diff > worstBindMismatch) {
                        worstBindMismatch = diff;
                        worstBindJoint = target.name;
                    }
                }
                if (bone.mNumWeights > 0 && !bone.mWeights) {
                    reason = boneName + " lists weights it does not have";
                    return false;
                }
                influences += bone.mNumWeights;
                if (influences > kMaxInfluences) {
                    reason = "it has more than " + std::to_string(kMaxInfluences) + " skin influences";
                    return false;
                }
                for (unsigned w = 0; w < bone.mNumWeights; ++w) {
                    const aiVertexWeight& weight = bone.mWeights[w];
                    if (weight.mVertexId >= mesh.mNumVertices) {
                        reason =
                            boneName + " weighs a vertex the mesh does not have";
                        return false;
                    }
                    if (!std::isfinite(weight.mWeight) || weight.mWeight < 0) {
                        reason = "bone \"" + std::string(bone.mName.C_Str()) +
                                 "\" has a weight that is negative or not finite";
                        return false;
                    }
                    out_.vertices[first + weight.mVertexId].influences.push_back({joint, weight.mWeight});
                }
            }
            // Every vertex here has a weight when the mesh hangs from no
            // joint: its home, never used, is its strongest joint.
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
            int material = -1;
            if (!readMaterial(mesh.mMaterialIndex, material, reason)) return false;
            size_t skipped = 0;
            for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                if (face.mNumIndices != 3 || !face.mIndices) {
                    ++skipped;  // points and lines: nothing to draw as skin
                    continue;
                }
                ImportTriangle t;
                for (int k = 0; k < 3; ++k) {
                    if (face.mIndices[k] >= mesh.mNumVertices) {
                        reason = "mesh \"" + std::string(mesh.mName.C_Str()) +
                                 "\" has a face with a vertex it does not have";
                        return false;
                    }
                    t.vertices[static_cast<size_t>(k)] = static_cast<uint32_t>(first + face.mIndices[k]);
                }
                t.material = material;
                out_.triangles.push_back(t);
            }
            if (skipped > 0)
                out_.warnings.push_back("mesh " + quotedLine(std::string(mesh.mName.C_Str())) + ": " + std::to_string(skipped) +
                                        " point or line face(s) left out");
            if (mesh.mNumAnimMeshes > 0)
                out_.warnings.push_back("mesh \"" + std::string(mesh.mName.C_Str()) +
                                        "\": " + std::to_string(mesh.mNumAnimMeshes) + " morph target(s) left out");
        }
    }
    if (leftOut > 0)
        out_.warnings.push_back(std::to_string(leftOut) + " mesh(es) not attached to the skeleton left out");
    if (worstBindMismatch > 1e-5) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "meshes bind joint \"%s\" in different poses (by up to %.3g); the first mesh's bind is used",
                      worstBindJoint.c_str(), worstBindMismatch);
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
    return true;
}

bool Reader::nodeChannel(const aiNodeAnim& anim, double ticksPerSecond, int joint, std::vector<ImportChannel>& out,
                         std::string& reason) {
    const std::string node = anim.mNodeName.C_Str();
    keyCount_ += size_t(anim.mNumPositionKeys) + anim.mNumRotationKeys + anim.mNumScalingKeys;
    if (keyCount_ > kMaxKeys) {
        reason = "its clips have more than " + std::to_string(kMaxKeys) + " keys";
        return false;
    }
    // One channel from one of the node's key lists: times in seconds that do
    // not go back, every number finite.
    auto readKeys = [&](const auto* keys, unsigned count, ImportPath path, const char* what) {
        if (count == 0 || !keys) return true;
        ImportChannel c;
        c.joint = joint;
        c.path = path;
        c.componentsPerKey = path == ImportPath::Rotation ? 4 : 3;
        c.times.resize(count);
        c.values.reserve(size_t(count) * size_t(c.componentsPerKey));
        for (unsigned k = 0; k < count; ++k) {
            const double t = keys[k].mTime / ticksPerSecond;
            if (!std::isfinite(t) || (k > 0 && t < c.times[k - 1])) {
                reason = "the keys of node " + quotedLine(node) + " are not finite or go back in time";
                return false;
            }
            c.times[k] = t;
            for (const double v : keyNumbers(keys[k].mValue)) {
                if (!std::isfinite(v)) {
                    reason = std::string("a ") + what + " key of node " + quotedLine(node) + " is not finite";
                    return false;
                }
                c.values.push_back(v);
            }
        }
        out.push_back(std::move(c));
        return true;
    };
    return readKeys(anim.mPositionKeys, anim.mNumPositionKeys, ImportPath::Translation, "translation") &&
           readKeys(anim.mRotationKeys, anim.mNumRotationKeys, ImportPath::Rotation, "rotation") &&
           readKeys(anim.mScalingKeys, anim.mNumScalingKeys, ImportPath::Scale, "scale");
}

bool Reader::readClips(std::string& reason) {
    for (unsigned a = 0; a < scene_.mNumAnimations; ++a) {
        const aiAnimation& anim = *scene_.mAnimations[a];
        ImportClip clip;
        clip.name = anim.mName.C_Str();
        const std::string label = clip.name.empty() ? "clip " + std::to_string(a + 1) : "clip " + quotedLine(clip.name);
        double ticksPerSecond = anim.mTicksPerSecond;
        if (!std::isfinite(ticksPerSecond) || ticksPerSecond < 0) {
            reason = label + " has a tick rate that is not a rate";
            return false;
        }
        if (ticksPerSecond == 0) {
            ticksPerSecond = kDefaultTicksPerSecond;
            out_.notes.push_back(label + " gives no tick rate: read at 25 ticks a second");
        }
        // Per joint, the channels of each node of its chain, each node's
        // channels relative to that node alone.
        std::map<int, std::map<const aiNode*, std::vector<ImportChannel>>> byJoint;
        size_t aboveSkeleton = 0, elsewhere = 0;
        for (unsigned c = 0; c < anim.mNumChannels; ++c) {
            const aiNodeAnim* channel = anim.mChannels[c];
            if (!channel) continue;
            auto it = nodeByName_.find(channel->mNodeName.C_Str());
            if (it == nodeByName_.end()) {
                ++elsewhere;
                continue;
            }
            auto joint = jointOfNode_.find(it->second);
            if (joint == jointOfNode_.end()) {
                bool above = false;
                for (const aiNode* n : isJointNode_)
                    for (const aiNode* p = n->mParent; p && !above; p = p->mParent) above = p == it->second;
                ++(above ? aboveSkeleton : elsewhere);
                continue;
            }
            auto& channels = byJoint[joint->second][it->second];
            if (!channels.empty()) {
                out_.warnings.push_back(label + ": node \"" + nodeName(it->second) +
                                        "\" is animated twice; the first channel is used");
                continue;
            }
            if (!nodeChannel(*channel, ticksPerSecond, joint->second, channels, reason)) {
                reason = label + ": " + reason;
                return false;
            }
        }
        if (aboveSkeleton > 0)
            out_.warnings.push_back(label + ": the motion of " + std::to_string(aboveSkeleton) +
                                    " node(s) above the skeleton is left out");
        if (elsewhere > 0)
            out_.notes.push_back(label + ": " + std::to_string(elsewhere) +
                                 " channel(s) on nodes outside the skeleton left out");
        if (anim.mNumMorphMeshChannels > 0 || anim.mNumMeshChannels > 0)
            out_.warnings.push_back(label + ": morph and mesh channels left out");

        for (auto& [jointIndex, perNode] : byJoint) {
            const Joint& joint = joints_[static_cast<size_t>(jointIndex)];
            // A channel on the joint's own node holds its whole local
            // transform: assimp folds the pre and post rotations into it.
            if (joint.chain.size() == 1 || (perNode.size() == 1 && perNode.begin()->first == joint.chain.back())) {
                for (ImportChannel& c : perNode.begin()->second) clip.channels.push_back(std::move(c));
                continue;
            }
            // A joint made of several nodes, some of them animated: sample the
            // product of the chain at every key time of any of them.
            std::vector<double> times;
            for (const auto& [node, channels] : perNode)
                for (const ImportChannel& c : channels) times.insert(times.end(), c.times.begin(), c.times.end());
            std::sort(times.begin(), times.end());
            times.erase(std::unique(times.begin(), times.end()), times.end());
            ImportChannel t, r, s;
            t.joint = r.joint = s.joint = jointIndex;
            t.path = ImportPath::Translation;
            r.path = ImportPath::Rotation;
            s.path = ImportPath::Scale;
            t.componentsPerKey = s.componentsPerKey = 3;
            r.componentsPerKey = 4;
            t.times = r.times = s.times = times;
            double worst = 0;
            std::array<double, 4> previous{1, 0, 0, 0};
            for (size_t k = 0; k < times.size(); ++k) {
                ImportMatrix local = kImportIdentity;
                for (const aiNode* n : joint.chain) {
                    auto animated = perNode.find(n);
                    if (animated == perNode.end()) {
                        local = multiplyMatrices(local, localMatrix(n));
                        continue;
                    }
                    ImportTransform nodeLocal;
                    decompose(localMatrix(n), nodeLocal);
                    for (const ImportChannel& c : animated->second) {
                        const std::vector<double> v = sampleChannel(c, times[k]);
                        if (c.path == ImportPath::Translation) nodeLocal.translation = {v[0], v[1], v[2]};
                        if (c.path == ImportPath::Rotation) nodeLocal.rotation = {v[0], v[1], v[2], v[3]};
                        if (c.path == ImportPath::Scale) nodeLocal.scale = {v[0], v[1], v[2]};
                    }
                    local = multiplyMatrices(local, transformMatrix(nodeLocal));
                }
                ImportTransform sampled;
                worst = std::max(worst, decompose(local, sampled));
                // Keep the rotation keys on one side, so they turn the short way.
                const auto& q = sampled.rotation;
                if (q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] + q[3] * previous[3] < 0)
                    sampled.rotation = {-q[0], -q[1], -q[2], -q[3]};
                previous = sampled.rotation;
                t.values.insert(t.values.end(), sampled.translation.begin(), sampled.translation.end());
                r.values.insert(r.values.end(), sampled.rotation.begin(), sampled.rotation.end());
                s.values.insert(s.values.end(), sampled.scale.begin(), sampled.scale.end());
            }
            if (worst > 1e-5) {
                char line[200];
                std::snprintf(line, sizeof line, "%s: joint \"%s\" has a shear T.R.S cannot hold (%.3g)", label.c_str(),
                              out_.joints[static_cast<size_t>(jointIndex)].name.c_str(), worst);
                out_.warnings.push_back(line);
            }
            clip.channels.push_back(std::move(t));
            clip.channels.push_back(std::move(r));
            clip.channels.push_back(std::move(s));
        }
        const double length = anim.mDuration / ticksPerSecond;
        const double lastKey = clipDuration(clip);
        if (std::isfinite(length) && length > lastKey + 1e-6) {
            char line[200];
            std::snprintf(line, sizeof line, "%s: the take runs to %g s, past its last key at %g s; it ends there",
                          label.c_str(), length, lastKey);
            out_.warnings.push_back(line);
        }
        out_.clips.push_back(std::move(clip));
    }
    return true;
}

void Reader::splitColladaClips() {
    if (out_.clips.size() != 1) return;  // nothing merged, or assimp split them itself
    const std::vector<ColladaClip>& clips = colladaClips_;
    if (clips.empty()) return;
    const ImportClip whole = std::move(out_.clips.front());
    out_.clips.clear();
    const double wholeEnd = clipDuration(whole);
    for (const ColladaClip& source : clips) {
        ImportClip clip;
        clip.name = source.name;
        const double end = source.end >= source.start ? source.end : wholeEnd;
        for (const ImportChannel& c : whole.channels) {
            const std::string& node = nodeName(joints_[static_cast<size_t>(c.joint)].chain.back());
            if (source.nodeIds.count(node)) clip.channels.push_back(cutChannel(c, source.start, end));
        }
        char line[240];
        std::snprintf(line, sizeof line, "COLLADA clip \"%s\": %g s to %g s of the file's timeline, %zu channel(s)",
                      clip.name.c_str(), source.start, end, clip.channels.size());
        out_.notes.push_back(line);
        if (clip.channels.empty()) out_.warnings.push_back("COLLADA clip " + quotedLine(clip.name) + " drives no joint");
        out_.clips.push_back(std::move(clip));
    }
}

bool Reader::run(std::string& reason) {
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

}  // namespace

namespace {

// The bytes assimp reads: the file's, or its COLLADA text made readable.
struct SourceText {
    const unsigned char* data = nullptr;
    size_t size = 0;
};

// assimp's reading of the checked bytes and ours of its scene.
bool readScene(const SourceText& bytes, const std::string& path, const ImportReadOptions& options, bool keepPivotNodes,
               std::vector<ColladaClip> clips, bool log, ImportCharacter& character, std::string& reason) {
    LogScope logScope(log);
    Assimp::Importer importer;
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, keepPivotNodes);
    // Nodes and bones by the names the artist gave them, not by their ids.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    // A file with no mesh stays one: no stand-in mesh of the node tree.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // Every influence is kept: no limit on bones per vertex, no bone removed.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenNormals |
                           aiProcess_ValidateDataStructure;
    // Read from the bytes that were checked; the hint picks the reader.
    const char* hint = character.format == "FBX" ? "fbx" : "dae";
    const aiScene* scene = importer.ReadFileFromMemory(bytes.data, bytes.size, flags, hint);
    if (!scene) {
        reason = assimpReason(importer.GetErrorString(), std::string(AI_MEMORYIO_MAGIC_FILENAME) + "." + hint);
        return false;
    }
    Reader reader(*scene, path, std::move(clips), options, character);
    return reader.run(reason);
}

enum class ChildRead { Read, Refused, Failed };

// What assimp's child may take beyond what it shares with the importer:
// 256 MiB and 32 times the file, 2 GiB at most.
uint64_t childMemoryBudget(size_t fileBytes) {
    return std::min<uint64_t>(uint64_t(2) << 30, (uint64_t(256) << 20) + 32 * uint64_t(fileBytes));
}

// The child's deadline: a minute, and four seconds more for every MiB.
double childSeconds(size_t fileBytes) {
    return std::min(900.0, 60.0 + 4.0 * static_cast<double>(fileBytes) / (1 << 20));
}

// The bytes of address space this process has mapped, or 0 when unknown.
uint64_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Reads the file in a child process and says how that went: Read,
// Refused (reason: the refusal) or Failed (reason: how the child ended). When
// no child can be started the file is taken as read.
ChildRead readInAChild(const SourceText& bytes, const std::string& path, const std::string& format,
                       const ImportReadOptions& options, bool keepPivotNodes, const std::vector<ColladaClip>& clips,
                       std::string& reason) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return ChildRead::Read;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return ChildRead::Read;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        // Should it die, it dies quietly: no core file, and the C library's
        // last words to standard error, which leads nowhere unless asked for.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // Nor may it take the machine with it: a few bytes changed in a
        // polygon list made assimp grow past 16 GB. Its address space may
        // grow by an amount scaled to the file, and its processor time is
        // that of the deadline below.
        if (const uint64_t inUse = addressSpaceInUse()) {
            const rlim_t most = static_cast<rlim_t>(inUse + childMemoryBudget(bytes.size));
            const rlimit space{most, most};
            setrlimit(RLIMIT_AS, &space);
        }
        const rlim_t cpu = static_cast<rlim_t>(childSeconds(bytes.size));
        const rlimit processor{cpu, cpu + 1};
        setrlimit(RLIMIT_CPU, &processor);
        setenv("LIBC_FATAL_STDERR_", "1", 1);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            if (!options.verbose) dup2(nowhere, STDERR_FILENO);
            close(nowhere);
        }
        ImportCharacter character;
        character.format = format;
        std::string why;
        const bool read = readScene(bytes, path, options, keepPivotNodes, clips, options.verbose, character, why);
        const std::string message = (read ? "1" : "0") + why;
        ssize_t written = 0;
        while (written < static_cast<ssize_t>(message.size())) {
            const ssize_t n = write(pipeEnds[1], message.data() + written, message.size() - written);
            if (n <= 0) break;
            written += n;
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    const double seconds = childSeconds(bytes.size);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string message;
    bool late = false;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            late = true;
            break;
        }
        pollfd wait{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char chunk[512];
        const ssize_t n = read(pipeEnds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child has ended
        if (message.size() < 4096) message.append(chunk, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    if (late) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (late) {
        char line[120];
        std::snprintf(line, sizeof line, "assimp did not finish reading it in %.0f s", seconds);
        reason = line;
        return ChildRead::Failed;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        char line[120];
        std::snprintf(line, sizeof line, "assimp did not finish reading it in %.0f s of processor time", seconds);
        reason = line;
        return ChildRead::Failed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty()) {
        // Past its memory the child ends by std::bad_alloc, which aborts.
        reason = WIFSIGNALED(status)
                     ? std::string("assimp cannot read it: its reader crashed (") + strsignal(WTERMSIG(status)) +
                           ") or ran out of the " + std::to_string(childMemoryBudget(bytes.size) >> 20) +
                           " MiB it may use"
                     : std::string("assimp cannot read it: its reader ended without an answer");
        return ChildRead::Failed;
    }
    if (message[0] == '1') return ChildRead::Read;
    reason = message.substr(1);
    return ChildRead::Refused;
}

}  // namespace

const char* assimpFormatOf(const unsigned char* bytes, size_t size) {
    static const char kFbxBinary[] = "Kaydara FBX Binary  ";
    if (size >= sizeof kFbxBinary && std::memcmp(bytes, kFbxBinary, sizeof kFbxBinary - 1) == 0) return "FBX";
    // COLLADA may be UTF-16: looked for in the text, not the bytes.
    if (xmlHeadAsUtf8(bytes, size, 64 * 1024).find("<COLLADA") != std::string::npos) return "COLLADA";
    const std::string head(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 64 * 1024));
    if (head.compare(0, 5, "; FBX") == 0 || head.find("FBXHeaderExtension:") != std::string::npos) return "FBX";
    return "";
}

bool checkColladaText(const unsigned char* bytes, size_t size, ColladaText& collada, std::vector<ColladaClip>& clips,
                      std::string& reason) {
    // Made readable first (UTF-16, a byte-order mark, white space around
    // numbers); every check below and assimp read the result.
    if (!normaliseColladaText(bytes, size, collada, reason)) return false;
    const char* text = collada.utf8.c_str();
    const XmlLimits limits{kMaxColladaDepth, kMaxColladaAttributes};
    const XmlMarkupBounds bounds = xmlMarkupBounds(std::string_view(text, collada.utf8.size()), limits);
    if (bounds.depth > limits.depth) {
        // TinyXML, and assimp after it, would recurse once per level.
        reason = "nests its XML deeper than " + std::to_string(kMaxColladaDepth) + " levels";
        return false;
    }
    if (bounds.attributes > limits.attributes) {
        // TinyXML compares each attribute with all earlier ones.
        reason = "has an XML element of more than " + std::to_string(kMaxColladaAttributes) + " attributes";
        return false;
    }
    // The same guarded parse as the viewer's: the encoding chosen so no
    // byte hides markup from the scan or reads past the end.
    TiXmlDocument doc;
    const bool parsed = parseXmlText(doc, text, collada.utf8.size(), limits);
    const TiXmlElement* root = doc.RootElement();
    if (!parsed || !root) {
        reason = std::string("not well-formed XML: ") + doc.ErrorDesc();
        return false;
    }
    if (!checkColladaDocument(root, reason)) return false;
    clips = colladaClips(root);
    return true;
}

bool readAssimpCharacterWithPivotNodes(const std::string& path, const ImportReadOptions& options, bool keepPivotNodes,
                                       ImportCharacter& character, std::string& reason) {
    character = ImportCharacter{};
    FileBytes bytes;
    if (!readSourceFile(path, bytes, reason)) return false;
    if (bytes.size == 0) {
        reason = "the file is empty";
        return false;
    }
    const char* format = assimpFormatOf(bytes.data.get(), bytes.size);
    // XML named .dae whose <COLLADA> lies past the first 64 KiB (a long
    // comment first) is taken as COLLADA, as dravik-import's sniffing takes it.
    if (!*format && path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".dae") == 0) {
        size_t at = bytes.size >= 3 && std::memcmp(bytes.data.get(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
        while (at < bytes.size && std::isspace(bytes.data[at])) ++at;
        if (at < bytes.size && bytes.data[at] == '<') format = "COLLADA";
    }
    if (!*format) {
        reason = "neither FBX nor COLLADA";
        return false;
    }
    character.format = format;

    // COLLADA is read here too: for the checks assimp leaves out and for the
    // animation clips it merges.
    std::vector<ColladaClip> clips;
    SourceText source{bytes.data.get(), bytes.size};
    ColladaText collada;
    if (character.format == "COLLADA") {
        if (!checkColladaText(bytes.data.get(), bytes.size, collada, clips, reason)) return false;
        character.notes.insert(character.notes.end(), collada.notes.begin(), collada.notes.end());
        source = {reinterpret_cast<const unsigned char*>(collada.utf8.c_str()), collada.utf8.size()};
    }

    // assimp parses untrusted bytes with C++ that 5.2 does not always keep in
    // bounds (an FBX can make it free memory twice): a child process reads the
    // file first, and only what it read without dying is read here.
    const ChildRead trial = readInAChild(source, path, character.format, options, keepPivotNodes, clips, reason);
    if (trial != ChildRead::Read) return false;
    // assimp's log, when asked for, came from the child.
    return readScene(source, path, options, keepPivotNodes, std::move(clips), false, character, reason);
}

bool readAssimpCharacter(const std::string& path, const ImportReadOptions& options, ImportCharacter& character,
                         std::string& reason) {
    return readAssimpCharacterWithPivotNodes(path, options, false, character, reason);
}
