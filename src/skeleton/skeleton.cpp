#include "skeleton/skeleton.h"

#include <cstdio>
#include <cstring>

#include "core/file_bytes.h"
#include "skeleton/skin_deformer.h"

namespace {

constexpr size_t kHeaderSize = 25;
constexpr size_t kBoneSize = 113;
constexpr size_t kNameFieldSize = 21;
constexpr size_t kVertexFixedSize = 16;
constexpr size_t kInfluenceSize = 8;
constexpr size_t kTriangleSize = 36;
constexpr size_t kNormalSize = 12;
constexpr size_t kTexCoordSize = 8;

inline uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline int32_t readI32(const uint8_t* p) { return static_cast<int32_t>(readU32(p)); }

inline float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

inline Vec3 readVec3(const uint8_t* p) { return Vec3(readF32(p), readF32(p + 4), readF32(p + 8)); }

}  // namespace

Skeleton::Skeleton() = default;

Skeleton::~Skeleton() { instances.clear(); }

bool Skeleton::load(const std::string& path) {
    FileBytes file;
    if (!readFileBytes(path, file)) return false;
    return loadFromMemory(file.data.get(), file.size);
}

bool Skeleton::loadFromMemory(const uint8_t* bytes, size_t size) {
    if (size < 5 || std::memcmp(bytes, "SKEL", 4) != 0) return false;
    // From here on a refusal leaves the skeleton empty.
    clearSkin();
    auto refuse = [this] {
        clearSkin();
        return false;
    };
    if (size < kHeaderSize) return refuse();
    const uint32_t nBones = readU32(bytes + 5);
    const uint32_t nVertices = readU32(bytes + 9);
    const uint32_t nTriangles = readU32(bytes + 13);
    const uint32_t nNormals = readU32(bytes + 17);
    const uint32_t nTexCoords = readU32(bytes + 21);
    if (nBones == 0) return refuse();

    // Every count against the bytes that are there, in 64 bits, before
    // anything is allocated. Vertex records are at least 16 bytes long.
    const uint64_t available = size - kHeaderSize;
    const uint64_t tail = uint64_t(nTriangles) * kTriangleSize + uint64_t(nNormals) * kNormalSize +
                          uint64_t(nTexCoords) * kTexCoordSize;
    const uint64_t atLeast = uint64_t(nBones) * kBoneSize + uint64_t(nVertices) * kVertexFixedSize + tail;
    if (atLeast > available) return refuse();

    // Bones.
    const uint8_t* p = bytes + kHeaderSize;
    bones.resize(nBones);
    for (uint32_t i = 0; i < nBones; ++i, p += kBoneSize) {
        const void* nameEnd = std::memchr(p, 0, kNameFieldSize);
        if (!nameEnd) return refuse();
        Bone& bone = bones[i];
        bone.name.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(nameEnd) - p);
        bone.position = readVec3(p + 21);
        bone.rotation = readVec3(p + 33);
        bone.parent = readI32(p + 45);
        if (int64_t(bone.parent) >= int64_t(i)) return refuse();
        float m[16];
        for (int k = 0; k < 16; ++k) m[k] = readF32(p + 49 + 4 * k);
        bone.inverseBind.set(m);
        bone.inverseBind.transpose();
    }
    // The root's stored position is not used.
    bones[0].position = Vec3();

    // Vertices: walk the variable-length records once to check them and
    // count the influences, so the flat arrays are allocated exactly.
    const uint8_t* const vertexSection = p;
    const uint8_t* const vertexLimit = bytes + size - tail;
    uint64_t influenceTotal = 0;
    for (uint32_t k = 0; k < nVertices; ++k) {
        if (size_t(vertexLimit - p) < kVertexFixedSize) return refuse();
        const uint32_t n = readU32(p + 12);
        if (n > (size_t(vertexLimit - p) - kVertexFixedSize) / kInfluenceSize) return refuse();
        influenceTotal += n;
        p += kVertexFixedSize + size_t(n) * kInfluenceSize;
    }
    const uint8_t* const triangleSection = p;

    reserveFresh(vertices, nVertices);
    reserveFresh(influenceBones_, influenceTotal);
    reserveFresh(influenceWeights_, influenceTotal);
    reserveFresh(influenceBonePositions_, influenceTotal);
    p = vertexSection;
    // Reserved exactly, so the lists can point into the arrays as they fill.
    const int32_t* const boneBase = influenceBones_.data();
    const float* const weightBase = influenceWeights_.data();
    const Vec3* const bonePositionBase = influenceBonePositions_.data();
    for (uint32_t k = 0; k < nVertices; ++k) {
        SkinVertex vertex;
        vertex.position = readVec3(p);
        const uint32_t n = readU32(p + 12);
        const uint8_t* boneIn = p + kVertexFixedSize;
        const uint8_t* weightIn = boneIn + 4 * size_t(n);
        const size_t first = influenceBones_.size();
        for (uint32_t j = 0; j < n; ++j) {
            const int32_t b = readI32(boneIn + 4 * j);
            if (uint32_t(b) >= nBones) return refuse();
            influenceBones_.push_back(b);
            influenceWeights_.push_back(readF32(weightIn + 4 * j));
            influenceBonePositions_.push_back(transformPoint(bones[b].inverseBind, vertex.position));
        }
        vertex.influenceCount = n;
        vertex.bones = SkinList<int32_t>(boneBase + first, n);
        vertex.weights = SkinList<float>(weightBase + first, n);
        vertex.bonePositions = SkinList<Vec3>(bonePositionBase + first, n);
        vertices.push_back(vertex);
        p = weightIn + 4 * size_t(n);
    }

    // Triangles, checked against the lists they index.
    p = triangleSection;
    reserveFresh(triangles, nTriangles);
    for (uint32_t k = 0; k < nTriangles; ++k, p += kTriangleSize) {
        SkinTriangle triangle;
        for (int c = 0; c < 3; ++c) {
            triangle.vertices[c] = readU32(p + 4 * c);
            triangle.normals[c] = readU32(p + 12 + 4 * c);
            triangle.texCoords[c] = readU32(p + 24 + 4 * c);
            if (triangle.vertices[c] >= nVertices || triangle.normals[c] >= nNormals ||
                triangle.texCoords[c] >= nTexCoords)
                return refuse();
        }
        triangles.push_back(triangle);
    }

    reserveFresh(normals, nNormals);
    for (uint32_t k = 0; k < nNormals; ++k, p += kNormalSize) {
        SkinNormal normal;
        normal.normal = readVec3(p);
        normals.push_back(normal);
    }

    reserveFresh(texCoords, nTexCoords);
    for (uint32_t k = 0; k < nTexCoords; ++k, p += kTexCoordSize) {
        TexCoord texCoord;
        texCoord.u = readF32(p);
        texCoord.v = readF32(p + 4);
        texCoords.push_back(texCoord);
    }

    // A normal belongs to the vertex of the last corner, in file order, that
    // names it, and gets one bone-space entry per influence of that vertex.
    for (const SkinTriangle& triangle : triangles)
        for (int c = 0; c < 3; ++c) normals[triangle.normals[c]].vertex = int32_t(triangle.vertices[c]);
    uint64_t normalInfluenceTotal = 0;
    for (const SkinNormal& normal : normals)
        if (normal.vertex >= 0) normalInfluenceTotal += vertices[normal.vertex].influenceCount;
    // Many normals bound to a vertex with many influences would multiply
    // into more memory than any real mesh needs; refuse more bone-space
    // normals than the file has bytes.
    if (normalInfluenceTotal > size) return refuse();
    reserveFresh(normalBoneNormals_, normalInfluenceTotal);
    const Vec3* const boneNormalBase = normalBoneNormals_.data();
    for (SkinNormal& normal : normals) {
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        const size_t first = normalBoneNormals_.size();
        for (uint32_t j = 0; j < vertex.influenceCount; ++j)
            normalBoneNormals_.push_back(transformVector(bones[vertex.bones[j]].inverseBind, normal.normal));
        normal.boneNormals = SkinList<Vec3>(boneNormalBase + first, vertex.influenceCount);
    }

    for (uint32_t i = 0; i < nBones; ++i) {
        Bone& bone = bones[i];
        Matrix4 translation, rotation;
        translation.setTranslation(bone.position);
        rotation.setEuler(bone.rotation);
        bone.bindLocal.setProduct(translation, rotation);
        // A later bone of the same name replaces an earlier one.
        boneIndex[bone.name] = int32_t(i);
    }

    boneCount = nBones;
    vertexCount = nVertices;
    triangleCount = nTriangles;
    normalCount = nNormals;
    texCoordCount = nTexCoords;
    buildSkinPack(*this, pack_);
    return true;
}

int32_t Skeleton::findBone(const char* name) const {
    if (!name) return -1;
    const auto found = boneIndex.find(name);
    return found == boneIndex.end() ? -1 : found->second;
}

void Skeleton::clearSkin() {
    boneIndex.clear();
    texCoords = {};
    normals = {};
    vertices = {};
    triangles = {};
    bones = {};
    vertexCount = triangleCount = boneCount = normalCount = texCoordCount = 0;
    influenceBones_ = {};
    influenceWeights_ = {};
    influenceBonePositions_ = {};
    normalBoneNormals_ = {};
    pack_ = SkinPack();
}
