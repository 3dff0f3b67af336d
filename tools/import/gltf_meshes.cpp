#include "import/gltf_meshes.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>

#include "core/message_text.h"
#include "import/character_pose.h"
#include "import/gltf_accessors.h"
#include "import/gltf_materials.h"
#include "import/import_limits.h"
#include "offline/matrix4d.h"
#include "offline/vec3d.h"
#include "skeleton/skel_format.h"

namespace {

// The conversion's sizes, refused here before anything of that size is read.
// Vertices: every position of every primitive becomes a vertex (a primitive
// without normals may leave some undrawn, and makes three a triangle, counted
// apart). Triangles: those the primitives draw, degenerate ones included.
using import_limits::kMaxTriangles;
using import_limits::kMaxVertices;
constexpr size_t kMaxMorphTargets = skel_format::kMaxMorphTargets;  // over all meshes
// The reader's own bounds on what the conversion does not count, so that a
// lying file cannot make the reader allocate or work without bound: index
// accessors read over all primitives (several may name one accessor) as many
// as the most triangles listed take; targets times vertices; influence sets.
constexpr size_t kMaxIndices = 3 * kMaxTriangles;
constexpr size_t kMaxMorphDeltas = 20000000;
constexpr int kMaxInfluenceSets = 16;

using Triangle = std::array<uint32_t, 3>;


// One mesh node: where its vertices are stored, what they are bound to and
// where its morph targets start among ours.
struct MeshNode {
    int node = 0;
    const tinygltf::Mesh* mesh = nullptr;
    const tinygltf::Skin* skin = nullptr;  // null for a rigid mesh
    int home = 0;
    // A rigid mesh is stored where glTF draws it at rest: points through the
    // node's rest world matrix, normals through its inverse transpose.
    ImportMatrix rigid = kImportIdentity, rigidNormal = kImportIdentity;
    bool mirrored = false;  // the rigid matrix turns the triangles inside out
    size_t targetCount = 0, firstTarget = 0;
};

// A rigid mesh's joint's inverse bind is the inverse of the node's rest world
// matrix, so the mesh stays where glTF draws it at rest.
void bindRigidly(GltfReading& r, MeshNode& m) {
    const size_t n = static_cast<size_t>(m.node);
    ImportJoint& joint = r.out.joints[static_cast<size_t>(r.jointOf[n])];
    ImportMatrix inverse;
    joint.hasInverseBind = true;
    if (invertMatrix(r.world[n], inverse)) {
        m.rigid = r.world[n];
        joint.inverseBind = inverse;
        for (int row = 0; row < 3; ++row)
            for (int c = 0; c < 3; ++c) m.rigidNormal[4 * row + c] = inverse[4 * c + row];
        m.mirrored = determinant3(m.rigid) < 0;
    } else {
        joint.inverseBind = kImportIdentity;  // a collapsed node: the mesh stays in its own space
    }
    r.out.notes.push_back("mesh " + quotedLine(m.mesh->name) + " has no skin: bound rigidly to node " +
                          quotedLine(r.model.nodes[n].name));
}

// Morph targets: one of ours per target of the mesh, for this node, named by
// the mesh's extras (targetNames) where it names them.
bool addMorphTargets(GltfReading& r, MeshNode& m, std::string& reason) {
    const tinygltf::Node& node = r.model.nodes[static_cast<size_t>(m.node)];
    const tinygltf::Mesh& mesh = *m.mesh;
    for (const tinygltf::Primitive& p : mesh.primitives) m.targetCount = std::max(m.targetCount, p.targets.size());
    m.firstTarget = r.out.morphTargets.size();
    if (m.targetCount > kMaxMorphTargets - std::min(kMaxMorphTargets, m.firstTarget)) {
        reason = "mesh " + quotedLine(mesh.name) + " has more morph targets than the reader accepts";
        return false;
    }
    if (m.targetCount == 0) return true;
    r.morphTargetsOf[m.node] = {static_cast<int>(m.firstTarget), m.targetCount};
    const auto extrasNames = mesh.extras.IsObject() && mesh.extras.Has("targetNames") ? mesh.extras.Get("targetNames")
                                                                                      : tinygltf::Value();
    const std::vector<double>& defaults = !node.weights.empty() ? node.weights : mesh.weights;
    const std::string meshName = mesh.name.empty() ? "mesh" + std::to_string(node.mesh) : mesh.name;
    for (size_t t = 0; t < m.targetCount; ++t) {
        ImportMorphTarget target;
        if (extrasNames.IsArray() && t < extrasNames.ArrayLen() && extrasNames.Get(int(t)).IsString())
            target.name = extrasNames.Get(int(t)).Get<std::string>();
        if (target.name.empty()) target.name = meshName + "." + std::to_string(t);
        if (t < defaults.size()) target.defaultWeight = defaults[t];
        r.out.morphTargets.push_back(std::move(target));
    }
    r.out.notes.push_back("mesh " + quotedLine(mesh.name) + " has " + std::to_string(m.targetCount) +
                          " morph target(s)");
    return true;
}

// What one primitive holds, read and checked, before its vertices are made.
struct Primitive {
    std::string where;
    size_t count = 0;  // positions
    GltfAccessorValues positions, normals, texCoords;
    std::vector<GltfAccessorValues> targetPositions, targetNormals;  // per target; empty when it has none
    std::vector<std::vector<ImportInfluence>> influences;            // per position
    std::vector<Triangle> triangles;                                 // of this primitive's positions
    int material = -1;
    const std::array<double, 6>* uvTransform = nullptr;
};

// An attribute with one element per position.
bool readPerVertex(GltfReading& r, const tinygltf::Primitive& prim, const char* attribute, const char* what,
                   int type, Primitive& p, GltfAccessorValues& out, std::string& reason) {
    const auto found = prim.attributes.find(attribute);
    if (found == prim.attributes.end()) return true;
    if (!readGltfAccessor(r.model, found->second, p.where + " " + what, {type}, kMaxVertices, out, reason))
        return false;
    if (out.count != p.count) {
        reason = p.where + " has " + std::to_string(out.count) + " " + what + " for " + std::to_string(p.count) +
                 " positions";
        return false;
    }
    return true;
}

// Positions, normals and texture coordinates, and the morph targets' deltas,
// one per position each.
bool readAttributes(GltfReading& r, const tinygltf::Primitive& prim, const MeshNode& m, Primitive& p,
                    std::string& reason) {
    if (!readGltfAccessor(r.model, prim.attributes.at("POSITION"), p.where + " positions", {TINYGLTF_TYPE_VEC3},
                          kMaxVertices - r.verticesRead, p.positions, reason))
        return false;
    p.count = p.positions.count;
    r.verticesRead += p.count;
    if (!readPerVertex(r, prim, "NORMAL", "normals", TINYGLTF_TYPE_VEC3, p, p.normals, reason) ||
        !readPerVertex(r, prim, "TEXCOORD_0", "texture coordinates", TINYGLTF_TYPE_VEC2, p, p.texCoords, reason))
        return false;
    p.targetPositions.resize(m.targetCount);
    p.targetNormals.resize(m.targetCount);
    for (size_t t = 0; t < prim.targets.size(); ++t) {
        for (const auto& [attribute, accessor] : prim.targets[t]) {
            const bool isPosition = attribute == "POSITION";
            if (!isPosition && attribute != "NORMAL") continue;  // tangents are not kept
            GltfAccessorValues& data = isPosition ? p.targetPositions[t] : p.targetNormals[t];
            if (!readGltfAccessor(r.model, accessor, p.where + " target " + std::to_string(t) + " " + attribute,
                                  {TINYGLTF_TYPE_VEC3}, kMaxVertices, data, reason))
                return false;
            if (data.count != p.count) {
                reason = p.where + " target " + std::to_string(t) + " has " + std::to_string(data.count) + " " +
                         attribute + " deltas for " + std::to_string(p.count) + " positions";
                return false;
            }
        }
    }
    return true;
}

// Influences, every set, as stored; a rigid mesh's vertices wholly its node's
// joint's.
bool readInfluences(const GltfReading& r, const tinygltf::Primitive& prim, const MeshNode& m, Primitive& p,
                    std::string& reason) {
    p.influences.assign(p.count, {});
    if (!m.skin) {
        for (auto& list : p.influences) list.push_back({r.jointOf[static_cast<size_t>(m.node)], 1.0f});
        return true;
    }
    const std::vector<int>& skinJoints = m.skin->joints;
    for (int set = 0;; ++set) {
        const auto js = prim.attributes.find("JOINTS_" + std::to_string(set));
        const auto ws = prim.attributes.find("WEIGHTS_" + std::to_string(set));
        if (js == prim.attributes.end() && ws == prim.attributes.end()) break;
        if (set >= kMaxInfluenceSets) {
            reason = p.where + " has more influence sets than the reader accepts";
            return false;
        }
        if (js == prim.attributes.end() || ws == prim.attributes.end()) {
            reason = p.where + " has JOINTS_" + std::to_string(set) + " or WEIGHTS_" + std::to_string(set) +
                     " without the other";
            return false;
        }
        GltfAccessorValues joints, weights;
        if (!readGltfAccessor(r.model, js->second, p.where + " joints", {TINYGLTF_TYPE_VEC4}, kMaxVertices, joints,
                              reason) ||
            !readGltfAccessor(r.model, ws->second, p.where + " weights", {TINYGLTF_TYPE_VEC4}, kMaxVertices, weights,
                              reason))
            return false;
        if (joints.count != p.count || weights.count != p.count) {
            reason = p.where + "'s joint or weight count differs from its position count";
            return false;
        }
        for (size_t v = 0; v < p.count; ++v)
            for (int k = 0; k < 4; ++k) {
                const double w = weights.values[4 * v + k];
                if (w < 0) {
                    reason = p.where + " has a negative weight";
                    return false;
                }
                if (w == 0) continue;
                const double j = joints.values[4 * v + k];
                if (j < 0 || j >= static_cast<double>(skinJoints.size())) {
                    reason = p.where + " names joint " + std::to_string(static_cast<long long>(j)) +
                             " of a skin with " + std::to_string(skinJoints.size()) + " joints";
                    return false;
                }
                const int nodeIndex = skinJoints[static_cast<size_t>(j)];
                p.influences[v].push_back({r.jointOf[static_cast<size_t>(nodeIndex)], static_cast<float>(w)});
            }
    }
    return true;
}

// The triangles `n` indices (or positions) draw in the primitive's mode.
size_t drawnTriangles(int mode, size_t n) {
    if (mode == TINYGLTF_MODE_TRIANGLES) return n / 3;
    return n >= 3 ? n - 2 : 0;  // a strip or a fan
}

// Refuses a primitive that would draw more triangles than the conversion
// takes, with those before it, from the count its index accessor claims (or
// its positions), before any index is read.
bool checkTriangleCount(const GltfReading& r, const tinygltf::Primitive& prim, const Primitive& p,
                        std::string& reason) {
    size_t n = p.count;
    if (prim.indices >= 0) {
        if (static_cast<size_t>(prim.indices) >= r.model.accessors.size()) return true;  // refused when read
        n = r.model.accessors[static_cast<size_t>(prim.indices)].count;
    }
    const size_t drawn = drawnTriangles(prim.mode, n);
    if (drawn > kMaxTriangles - std::min(kMaxTriangles, r.out.triangles.size())) {
        reason = p.where + " draws " + std::to_string(drawn) + " triangles: with those before it, more than the " +
                 "reader accepts (" + std::to_string(kMaxTriangles) + ")";
        return false;
    }
    return true;
}

// The primitive's vertex order: its indices, or its positions in turn.
bool vertexOrder(GltfReading& r, const tinygltf::Primitive& prim, const Primitive& p, std::vector<uint32_t>& order,
                 std::string& reason) {
    if (!checkTriangleCount(r, prim, p, reason)) return false;
    if (prim.indices < 0) {
        order.resize(p.count);
        for (size_t i = 0; i < p.count; ++i) order[i] = static_cast<uint32_t>(i);
        return true;
    }
    GltfAccessorValues indices;
    if (!readGltfAccessor(r.model, prim.indices, p.where + " indices", {TINYGLTF_TYPE_SCALAR},
                          kMaxIndices - r.indicesRead, indices, reason))
        return false;
    r.indicesRead += indices.count;
    order.resize(indices.count);
    for (size_t i = 0; i < indices.count; ++i) {
        if (indices.values[i] < 0 || indices.values[i] >= static_cast<double>(p.count)) {
            reason = p.where + " has a vertex index out of range";
            return false;
        }
        order[i] = static_cast<uint32_t>(indices.values[i]);
    }
    return true;
}

// Triangles as vertex index triples of this primitive: strips and fans
// unrolled, degenerate ones dropped, all turned when the mesh is mirrored.
bool readTriangles(GltfReading& r, const tinygltf::Primitive& prim, const MeshNode& m, Primitive& p,
                   std::string& reason) {
    std::vector<uint32_t> order;
    if (!vertexOrder(r, prim, p, order, reason)) return false;
    std::vector<Triangle>& triangles = p.triangles;
    if (prim.mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t i = 0; i + 2 < order.size(); i += 3) triangles.push_back({order[i], order[i + 1], order[i + 2]});
    } else if (prim.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (size_t i = 0; i + 2 < order.size(); ++i)
            if (i % 2 == 0)
                triangles.push_back({order[i], order[i + 1], order[i + 2]});
            else
                triangles.push_back({order[i + 1], order[i], order[i + 2]});
    } else {
        for (size_t i = 1; i + 1 < order.size(); ++i) triangles.push_back({order[0], order[i], order[i + 1]});
    }
    triangles.erase(std::remove_if(triangles.begin(), triangles.end(),
                                   [](const Triangle& t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }),
                    triangles.end());
    if (m.mirrored)
        for (auto& t : triangles) std::swap(t[1], t[2]);
    return true;
}

// Writes one read primitive's vertices, triangles and morph deltas onto the
// character.
class PrimitiveWriter {
public:
    PrimitiveWriter(GltfReading& r, const MeshNode& m, const Primitive& p) : r_(r), m_(m), p_(p) {}

    // One vertex per position, the primitive's triangles over them.
    void writeSmooth() {
        const size_t first = r_.out.vertices.size();
        for (size_t v = 0; v < p_.count; ++v) {
            r_.out.vertices.push_back(makeVertex(v));
            addDeltas(v);
        }
        for (const Triangle& t : p_.triangles) {
            ImportTriangle tri;
            for (int k = 0; k < 3; ++k) tri.vertices[k] = static_cast<uint32_t>(first + t[k]);
            tri.material = p_.material;
            r_.out.triangles.push_back(tri);
        }
    }

    // glTF: without normals a mesh is drawn flat, so each triangle gets its
    // own three vertices and its face normal.
    void writeFlat() {
        for (const Triangle& t : p_.triangles) {
            ImportTriangle tri;
            tri.material = p_.material;
            ImportVertex corners[3] = {makeVertex(t[0]), makeVertex(t[1]), makeVertex(t[2])};
            const ImportVec3& a = corners[0].position;
            ImportVec3 face = cross(subtract(corners[1].position, a), subtract(corners[2].position, a));
            const double len = length(face);
            if (len > 1e-300)
                for (double& x : face) x /= len;
            else
                face = {0, 1, 0};
            for (int k = 0; k < 3; ++k) {
                corners[k].normal = face;
                tri.vertices[k] = static_cast<uint32_t>(r_.out.vertices.size());
                r_.out.vertices.push_back(std::move(corners[k]));
                addDeltas(t[static_cast<size_t>(k)]);
            }
            r_.out.triangles.push_back(tri);
        }
    }

private:
    GltfReading& r_;
    const MeshNode& m_;
    const Primitive& p_;

    ImportVec3 sourceNormal(size_t v) const {
        const std::vector<double>& n = p_.normals.values;
        return transformDirection(m_.rigidNormal, {n[3 * v], n[3 * v + 1], n[3 * v + 2]});
    }

    ImportVertex makeVertex(size_t v) const {
        ImportVertex vertex;
        const std::vector<double>& at = p_.positions.values;
        vertex.position = transformPoint(m_.rigid, {at[3 * v], at[3 * v + 1], at[3 * v + 2]});
        if (p_.normals.count) {
            ImportVec3 nrm = sourceNormal(v);
            const double len = length(nrm);
            if (len > 1e-12)
                for (double& c : nrm) c /= len;
            vertex.normal = nrm;
        }
        if (p_.texCoords.count) {
            const double u = p_.texCoords.values[2 * v], w = p_.texCoords.values[2 * v + 1];
            vertex.texCoord = {u, w};
            if (const std::array<double, 6>* uv = p_.uvTransform)
                vertex.texCoord = {(*uv)[0] * u + (*uv)[1] * w + (*uv)[2], (*uv)[3] * u + (*uv)[4] * w + (*uv)[5]};
        }
        vertex.influences = p_.influences[v];
        vertex.homeJoint = m_.home;
        return vertex;
    }

    // The deltas of source vertex v onto the end of every target's lists,
    // placed as makeVertex places the vertex (a normal's delta scaled as its
    // normal is made unit). Every target holds one delta for every vertex of
    // the character: those before this mesh's get zeros.
    void addDeltas(size_t v) {
        for (size_t t = 0; t < m_.targetCount; ++t) {
            ImportMorphTarget& target = r_.out.morphTargets[m_.firstTarget + t];
            target.positionDeltas.resize(r_.out.vertices.size() - 1, {0, 0, 0});
            target.normalDeltas.resize(r_.out.vertices.size() - 1, {0, 0, 0});
            ImportVec3 dp{0, 0, 0}, dn{0, 0, 0};
            if (p_.targetPositions[t].count) {
                const double* d = &p_.targetPositions[t].values[3 * v];
                dp = transformDirection(m_.rigid, {d[0], d[1], d[2]});
            }
            if (p_.targetNormals[t].count && p_.normals.count) {
                const double* d = &p_.targetNormals[t].values[3 * v];
                const double len = length(sourceNormal(v));
                dn = transformDirection(m_.rigidNormal, {d[0], d[1], d[2]});
                if (len > 1e-12)
                    for (double& c : dn) c /= len;
            }
            target.positionDeltas.push_back(dp);
            target.normalDeltas.push_back(dn);
        }
    }
};

// The vertices a primitive adds, checked against the limits before any is.
bool checkRoom(const GltfReading& r, const Primitive& p, std::string& reason) {
    const size_t adding = p.normals.count ? p.count : 3 * p.triangles.size();
    if (!r.out.morphTargets.empty() && r.out.vertices.size() + adding > kMaxMorphDeltas / r.out.morphTargets.size()) {
        reason = p.where + ": its morph targets over its vertices are more than the reader accepts";
        return false;
    }
    if (!p.normals.count &&
        p.triangles.size() * 3 > kMaxVertices - std::min(kMaxVertices, r.out.vertices.size())) {
        reason = p.where + " needs more vertices for flat normals than the reader accepts";
        return false;
    }
    return true;
}

bool readPrimitive(GltfReading& r, const MeshNode& m, size_t index, bool& generatedNormals, std::string& reason) {
    const tinygltf::Primitive& prim = m.mesh->primitives[index];
    Primitive p;
    p.where = "mesh " + std::to_string(r.model.nodes[static_cast<size_t>(m.node)].mesh) + " primitive " +
              std::to_string(index);
    if (prim.mode != TINYGLTF_MODE_TRIANGLES && prim.mode != TINYGLTF_MODE_TRIANGLE_STRIP &&
        prim.mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        r.out.warnings.push_back(p.where + " draws points or lines: skipped");
        return true;
    }
    if (prim.attributes.find("POSITION") == prim.attributes.end()) {
        r.out.warnings.push_back(p.where + " has no positions: skipped");
        return true;
    }
    if (!readAttributes(r, prim, m, p, reason) || !readInfluences(r, prim, m, p, reason) ||
        !readTriangles(r, prim, m, p, reason) || !readGltfMaterial(r, prim.material, p.material, reason))
        return false;
    const auto transformed = r.uvTransformOf.find(p.material);
    p.uvTransform = transformed == r.uvTransformOf.end() ? nullptr : &transformed->second;
    if (!checkRoom(r, p, reason)) return false;
    PrimitiveWriter writer(r, m, p);
    if (p.normals.count) {
        writer.writeSmooth();
    } else {
        generatedNormals = true;
        writer.writeFlat();
    }
    if (!p.texCoords.count && p.count) r.out.notes.push_back(p.where + " has no texture coordinates: (0, 0) used");
    return true;
}

}  // namespace

bool readGltfMeshes(GltfReading& reading, std::string& reason) {
    GltfReading& r = reading;
    bool generatedNormals = false;
    for (int n : r.meshNodes) {
        const tinygltf::Node& node = r.model.nodes[static_cast<size_t>(n)];
        MeshNode m;
        m.node = n;
        m.mesh = &r.model.meshes[static_cast<size_t>(node.mesh)];
        m.skin = node.skin >= 0 ? &r.model.skins[static_cast<size_t>(node.skin)] : nullptr;
        m.home = r.homeJointOf(n);
        if (!m.skin) bindRigidly(r, m);
        if (!addMorphTargets(r, m, reason)) return false;
        for (size_t pi = 0; pi < m.mesh->primitives.size(); ++pi)
            if (!readPrimitive(r, m, pi, generatedNormals, reason)) return false;
    }
    if (r.out.triangles.empty()) {
        reason = "has no triangles in its scene";
        return false;
    }
    if (generatedNormals) r.out.notes.push_back("primitives without normals were given flat normals, one per triangle");
    for (ImportMorphTarget& target : r.out.morphTargets) {
        target.positionDeltas.resize(r.out.vertices.size(), {0, 0, 0});
        target.normalDeltas.resize(r.out.vertices.size(), {0, 0, 0});
    }
    return true;
}
