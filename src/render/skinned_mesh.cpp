#include "render/skinned_mesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <unordered_map>

#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"

namespace {

// A corner's (vertex, normal, texture coordinate), for finding equal ones.
struct CornerKey {
    uint32_t vertex, normal, texCoord;
    bool operator==(const CornerKey& o) const {
        return vertex == o.vertex && normal == o.normal && texCoord == o.texCoord;
    }
};

// Multiplying in 64 bits and folding the upper half down lets all three indices affect the result
// even where size_t is 32 bits.
struct CornerHash {
    size_t operator()(const CornerKey& k) const {
        uint64_t h = k.vertex * 0x9E3779B97F4A7C15ull;
        h ^= (h >> 29) + k.normal * 0xBF58476D1CE4E5B9ull;
        h ^= (h >> 31) + k.texCoord * 0x94D049BB133111EBull;
        return size_t(h ^ (h >> 32));
    }
};

}  // namespace

// skeleton_ must not be null. For example, with 4 vertices, if vertex 2 first appears with normal
// 2 and coordinate 0, entry 2 takes that pair. A later corner with coordinate 5 gets entry 4, and
// any repeat of it reuses entry 4.
SkinnedMesh::SkinnedMesh(Skeleton* skeleton_) : SceneNode(), SkinDeformer(skeleton_) {
    // Entry v is vertex v with the first (normal, texture coordinate) pair a
    // corner gives it; every other pair of a vertex gets an entry after the
    // vertices, in order of first use. Entries of vertices no triangle names
    // are never drawn. A mesh whose vertices each have one pair, vertex k
    // with normal k (the usual case), sends the deformed lists as they are.
    const uint32_t triangleCount = skeleton->triangleCount;
    const uint32_t vertexCount = skeleton->vertexCount;
    // Without triangles every list stays empty, and draw returns early.
    if (triangleCount == 0) return;
    // Marks a vertex that no corner has claimed yet, so it cannot also be a normal index.
    constexpr uint32_t kUnset = 0xFFFFFFFFu;
    cornerVertex_.resize(vertexCount);
    cornerNormal_.assign(vertexCount, kUnset);
    std::vector<uint32_t> cornerTexCoord(vertexCount, 0);
    std::unordered_map<CornerKey, uint32_t, CornerHash> extra;
    indices_.resize(size_t(triangleCount) * 3);
    for (uint32_t v = 0; v < vertexCount; ++v) cornerVertex_[v] = v;
    for (uint32_t t = 0; t < triangleCount; ++t) {
        const SkinTriangle& triangle = skeleton->triangles[t];
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = triangle.vertices[c], nv = triangle.normals[c], tc = triangle.texCoords[c];
            uint32_t entry = v;
            if (cornerNormal_[v] == kUnset) {
                cornerNormal_[v] = nv;
                cornerTexCoord[v] = tc;
            } else if (cornerNormal_[v] != nv || cornerTexCoord[v] != tc) {
                // The new index is the current list length and is kept only if the key was absent.
                // The three lists must then grow together, or later entries would pair the wrong
                // data.
                const auto found = extra.emplace(CornerKey{v, nv, tc}, uint32_t(cornerVertex_.size()));
                if (found.second) {
                    cornerVertex_.push_back(v);
                    cornerNormal_.push_back(nv);
                    cornerTexCoord.push_back(tc);
                }
                entry = found.first->second;
            }
            indices_[3 * size_t(t) + c] = entry;
        }
    }
    // Unused vertices: any normal, never drawn.
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (cornerNormal_[v] == kUnset) cornerNormal_[v] = v < skeleton->normalCount ? v : 0;
    const uint32_t n = uint32_t(cornerVertex_.size());
    // Entries are only ever added after the vertices, so an unchanged count means entry k is still
    // vertex k.
    positionsInPlace_ = n == vertexCount;
    normalsInPlace_ = n <= skeleton->normalCount;
    // Stops at the first entry whose normal has a different index; one mismatch is enough to
    // require gathering.
    for (uint32_t k = 0; k < n && normalsInPlace_; ++k) normalsInPlace_ = cornerNormal_[k] == k;
    // The buffers get their final size here, so draw only overwrites them.
    if (!positionsInPlace_) cornerPositions_.resize(n);
    if (!normalsInPlace_) cornerNormals_.resize(n);
    // Texture coordinates do not change with the pose, so they are expanded once, as u, v pairs.
    cornerTexCoords_.resize(2 * size_t(n));
    for (uint32_t k = 0; k < n; ++k) {
        const TexCoord& tc = skeleton->texCoords[cornerTexCoord[k]];
        cornerTexCoords_[2 * size_t(k)] = tc.u;
        cornerTexCoords_[2 * size_t(k) + 1] = tc.v;
    }
}

void SkinnedMesh::boneMatrix(const char* name, Matrix4& out) const {
    const Matrix4* model = boneModelMatrix(name);
    // For an unknown bone, out keeps its previous contents.
    if (!model) return;
    worldMatrix(out);
    // Applies the bone's model-space matrix first, then the mesh's world transform.
    out.postMultiply(*model);
}

void SkinnedMesh::draw() {
    const uint32_t n = cornerCount();
    if (indices_.empty()) return;
    const Vec3* positions = deformedPositions.data();
    if (!positionsInPlace_) {
        for (uint32_t k = 0; k < n; ++k) cornerPositions_[k] = deformedPositions[cornerVertex_[k]];
        positions = cornerPositions_.data();
    }
    const Vec3* normals = deformedNormals.data();
    if (!normalsInPlace_) {
        for (uint32_t k = 0; k < n; ++k) cornerNormals_[k] = deformedNormals[cornerNormal_[k]];
        normals = cornerNormals_.data();
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glNormalPointer(GL_FLOAT, 0, normals);
    glTexCoordPointer(2, GL_FLOAT, 0, cornerTexCoords_.data());
    // A mirrored part of the skin turns its triangles' winding round on
    // screen; sent the other way round, they face front again and are not
    // culled. A triangle goes with the most of its corners.
    const uint32_t* indices = indices_.data();
    if (const uint8_t* mirrored = mirroredVertices()) {
        if (windingIndices_.size() != indices_.size()) windingIndices_.resize(indices_.size());
        const uint32_t* corner = cornerVertex_.data();
        for (size_t t = 0; t < indices_.size(); t += 3) {
            const uint32_t a = indices_[t], b = indices_[t + 1], c = indices_[t + 2];
            const bool flip = mirrored[corner[a]] + mirrored[corner[b]] + mirrored[corner[c]] >= 2;
            windingIndices_[t] = a;
            windingIndices_[t + 1] = flip ? c : b;
            windingIndices_[t + 2] = flip ? b : c;
        }
        indices = windingIndices_.data();
    }
    // In batches GLsizei can count, whole triangles each.
    constexpr size_t kBatch = size_t(0x7FFFFFFF) / 3 * 3;
    for (size_t first = 0; first < indices_.size(); first += kBatch) {
        const size_t count = std::min(kBatch, indices_.size() - first);
        glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, indices + first);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Sends each corner through the skeleton's three separate indices, without the corner tables that
// draw uses.
void SkinnedMesh::drawImmediate() const {
    const SkinTriangle* triangles = skeleton->triangles.data();
    const TexCoord* texCoords = skeleton->texCoords.data();
    glBegin(GL_TRIANGLES);
    for (uint32_t t = 0; t < skeleton->triangleCount; ++t) {
        const SkinTriangle& triangle = triangles[t];
        for (int c = 0; c < 3; ++c) {
            glNormal3fv(&deformedNormals[triangle.normals[c]].x);
            glTexCoord2fv(&texCoords[triangle.texCoords[c]].u);
            // The vertex call comes last because it emits the corner with the normal and texture
            // coordinate current at that moment.
            glVertex3fv(&deformedPositions[triangle.vertices[c]].x);
        }
    }
    glEnd();
}

// Has the form createInstance takes as a factory, so the registry can hold this class as a
// SkinDeformer.
std::unique_ptr<SkinDeformer> SkinnedMesh::make(Skeleton* skeleton) {
    return std::unique_ptr<SkinDeformer>(new SkinnedMesh(skeleton));
}

int createMeshInstance(const std::string& name) { return createInstance(name, &SkinnedMesh::make); }

SkinnedMesh* findMeshInstance(const std::string& name, int id) {
    // Gives null both when no instance is found and when the one found is a different kind of
    // deformer.
    return dynamic_cast<SkinnedMesh*>(findInstance(name, id));
}
