#include "skeleton/skeleton.h"

#include <cstdio>
#include <cstring>

#include "core/byte_reader.h"
#include "core/extension_format.h"
#include "core/extension_reader.h"
#include "core/file_bytes.h"
#include "core/fresh_memory.h"
#include "skeleton/morph_chunk.h"
#include "skeleton/skel_format.h"
#include "skeleton/skin_deformer.h"

namespace {

inline Vec3 vec3At(const uint8_t* p) { return Vec3(f32At(p), f32At(p + 4), f32At(p + 8)); }

// The extension after the last section, when there is one, into bones and
// morph targets. False with the reason in refusal when it lies.
bool readExtension(const uint8_t* tail, size_t size, std::vector<Bone>& bones, bool& hasBindScales,
                   uint32_t vertexCount, uint32_t normalCount, std::vector<MorphTarget>& targets,
                   std::string& refusal) {
    using namespace skel_format;
    ExtensionChunks chunks(tail, size, "SKEL");
    const uint32_t known[] = {extension_format::tagValue(kBindScaleTag), extension_format::tagValue(kMorphTag)};
    bool seen[2] = {false, false};
    ExtensionChunk chunk;
    while (chunks.next(known, 2, chunk)) {
        const std::string where = "SKEL file refused: chunk \"" + tagText(chunk.tag) + "\" ";
        const bool morph = chunk.tag == known[1];
        if (seen[morph]) {
            refusal = where + "appears twice";
            return false;
        }
        seen[morph] = true;
        if (morph) {
            std::string reason;
            if (!readMorphChunk(chunk.payload, chunk.size, vertexCount, normalCount, targets, reason)) {
                refusal = where + reason;
                return false;
            }
            continue;
        }
        if (chunk.size != uint64_t(bones.size()) * kBindScaleSize) {
            refusal = where + "holds " + std::to_string(chunk.size) + " bytes, " + std::to_string(bones.size()) +
                      " bones take " + std::to_string(uint64_t(bones.size()) * kBindScaleSize);
            return false;
        }
        for (size_t i = 0; i < bones.size(); ++i) {
            const Vec3 scale = vec3At(chunk.payload + i * kBindScaleSize);
            bones[i].bindScale = scale;
            hasBindScales |= !(scale.x == 1.0f && scale.y == 1.0f && scale.z == 1.0f);
        }
    }
    refusal = chunks.refusal();
    return refusal.empty();
}

// The header's five counts.
struct SkelCounts {
    uint32_t bones = 0, vertices = 0, triangles = 0, normals = 0, texCoords = 0;
    // The bytes of the fixed-size sections after the vertices.
    uint64_t tailSize() const {
        using namespace skel_format;
        return uint64_t(triangles) * kTriangleSize + uint64_t(normals) * kNormalSize +
               uint64_t(texCoords) * kTexCoordSize;
    }
};

// The header, after the magic was checked. False when it is cut short, has
// no bone, or counts more than the bytes after it can hold: every count
// against the bytes that are there, in 64 bits, before anything is
// allocated. Vertex records are at least kVertexFixedSize bytes long.
bool readHeader(ByteReader& in, SkelCounts& counts) {
    using namespace skel_format;
    const uint8_t* header = in.take(kHeaderSize);
    if (!header) return false;
    counts.bones = u32At(header + kBoneCountOffset);
    counts.vertices = u32At(header + kVertexCountOffset);
    counts.triangles = u32At(header + kTriangleCountOffset);
    counts.normals = u32At(header + kNormalCountOffset);
    counts.texCoords = u32At(header + kTexCoordCountOffset);
    if (counts.bones == 0) return false;
    const uint64_t atLeast =
        uint64_t(counts.bones) * kBoneSize + uint64_t(counts.vertices) * kVertexFixedSize + counts.tailSize();
    return atLeast <= in.remaining();
}

// The bone records, bindLocal not yet derived. False when a name field has
// no zero byte or a parent is not below its bone.
bool readBones(ByteReader& in, uint32_t n, std::vector<Bone>& bones) {
    using namespace skel_format;
    bones.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = in.take(kBoneSize);
        if (!record) return false;
        const void* nameEnd = std::memchr(record, 0, kBoneNameSize);
        if (!nameEnd) return false;
        Bone& bone = bones[i];
        bone.name.assign(reinterpret_cast<const char*>(record), static_cast<const uint8_t*>(nameEnd) - record);
        bone.position = vec3At(record + kBonePositionOffset);
        bone.rotation = vec3At(record + kBoneRotationOffset);
        bone.parent = i32At(record + kBoneParentOffset);
        if (int64_t(bone.parent) >= int64_t(i)) return false;
        float m[16];
        for (int k = 0; k < 16; ++k) m[k] = f32At(record + kBoneInverseBindOffset + 4 * k);
        bone.inverseBind.set(m);
        bone.inverseBind.transpose();
    }
    // The root's stored position is not used.
    bones[0].position = Vec3();
    return true;
}

// The triangle records, checked against the lists they index, then taken
// as they stand: the file's record is the in-memory one.
bool readTriangles(ByteReader& in, const SkelCounts& counts, FreshVector<SkinTriangle>& triangles) {
    using namespace skel_format;
    const uint32_t n = counts.triangles;
    const uint8_t* records = in.take(size_t(n) * kTriangleSize);
    if (!records) return false;
    uint32_t outOfRange = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* record = records + size_t(k) * kTriangleSize;
        for (int c = 0; c < 3; ++c)
            outOfRange |= uint32_t(u32At(record + kTriangleVerticesOffset + 4 * c) >= counts.vertices) |
                          uint32_t(u32At(record + kTriangleNormalsOffset + 4 * c) >= counts.normals) |
                          uint32_t(u32At(record + kTriangleTexCoordsOffset + 4 * c) >= counts.texCoords);
    }
    if (outOfRange) return false;
    triangles.resize(n);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static_assert(kTriangleSize == sizeof(SkinTriangle) && kTriangleVerticesOffset == 0 &&
                      kTriangleNormalsOffset == 12 && kTriangleTexCoordsOffset == 24,
                  "the file's triangle record is SkinTriangle");
    if (n > 0) std::memcpy(triangles.data(), records, size_t(n) * kTriangleSize);
#else
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* record = records + size_t(k) * kTriangleSize;
        for (int c = 0; c < 3; ++c) {
            triangles[k].vertices[c] = u32At(record + kTriangleVerticesOffset + 4 * c);
            triangles[k].normals[c] = u32At(record + kTriangleNormalsOffset + 4 * c);
            triangles[k].texCoords[c] = u32At(record + kTriangleTexCoordsOffset + 4 * c);
        }
    }
#endif
    return true;
}

// The normal and texture-coordinate records, whose bytes the header check
// guarantees.
bool readNormals(ByteReader& in, uint32_t n, FreshVector<SkinNormal>& normals) {
    normals.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* record = in.take(skel_format::kNormalSize);
        if (!record) return false;
        SkinNormal normal;
        normal.normal = vec3At(record);
        normals.push_back(normal);
    }
    return true;
}

bool readTexCoords(ByteReader& in, uint32_t n, FreshVector<TexCoord>& texCoords) {
    texCoords.resize(n);
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* record = in.take(skel_format::kTexCoordSize);
        if (!record) return false;
        texCoords[k].u = f32At(record);
        texCoords[k].v = f32At(record + 4);
    }
    return true;
}

}  // namespace

Skeleton::Skeleton() = default;

Skeleton::~Skeleton() { instances.clear(); }

bool Skeleton::load(const std::string& path) {
    FileBytes file;
    if (!readFileBytes(path, file)) return false;
    return loadFromMemory(file.data.get(), file.size);
}

bool Skeleton::loadFromMemory(const uint8_t* bytes, size_t size) {
    using namespace skel_format;
    if (size < kMagicFieldSize || std::memcmp(bytes, kMagic, kMagicSize) != 0) return false;
    // From here on a refusal leaves the skeleton empty.
    clearSkin();
    refusal.clear();
    ByteReader in(bytes, size);
    SkelCounts counts;
    std::vector<MorphTarget> morphTargets;
    const bool read = readHeader(in, counts) && readBones(in, counts.bones, bones) &&
                      readVertices(in, counts.vertices, counts.bones, counts.tailSize()) &&
                      readTriangles(in, counts, triangles) && readNormals(in, counts.normals, normals) &&
                      readTexCoords(in, counts.texCoords, texCoords) &&
                      readExtension(bytes + in.offset(), in.remaining(), bones, hasBindScales, counts.vertices,
                                    counts.normals, morphTargets, refusal) &&
                      bindNormals(size);
    if (!read) {
        clearSkin();
        return false;
    }
    deriveBindPose();
    boneCount = counts.bones;
    vertexCount = counts.vertices;
    triangleCount = counts.triangles;
    normalCount = counts.normals;
    texCoordCount = counts.texCoords;
    buildSkinPack(*this, pack_);
    if (!morphTargets.empty() && !setMorphTargets(std::move(morphTargets), refusal)) {
        refusal = "SKEL file refused: chunk \"MRPH\" " + refusal;
        clearSkin();
        return false;
    }
    return true;
}

bool Skeleton::readVertices(ByteReader& in, uint32_t n, uint32_t boneTotal, uint64_t tailSize) {
    using namespace skel_format;
    // Walk the variable-length records once to check them and count the
    // influences, so the flat arrays are allocated exactly. They must end
    // before the fixed-size sections that follow them.
    const uint8_t* const section = in.take(0);  // where in stands
    ByteReader check(section, size_t(in.remaining() - tailSize));
    uint64_t influenceTotal = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* fixed = check.take(kVertexFixedSize);
        if (!fixed) return false;
        const uint32_t count = u32At(fixed + kVertexInfluenceCountOffset);
        if (!check.fits(count, kInfluenceSize)) return false;
        influenceTotal += count;
        check.skip(size_t(count) * kInfluenceSize);
    }
    in.skip(check.offset());

    // Sized once and written once (a FreshVector does not zero what it
    // makes), so the lists can point into the arrays as they fill.
    influenceBones_.resize(influenceTotal);
    influenceWeights_.resize(influenceTotal);
    vertices.reserve(n);
    int32_t* const boneOut = influenceBones_.data();
    float* const weightOut = influenceWeights_.data();
    ByteReader records(section, check.offset());
    size_t first = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* fixed = records.take(kVertexFixedSize);
        SkinVertex vertex;
        vertex.position = vec3At(fixed + kVertexPositionOffset);
        const uint32_t count = u32At(fixed + kVertexInfluenceCountOffset);
        // Bone indices first, then the weights in the same order.
        const uint8_t* boneIn = records.take(4 * size_t(count));
        const uint8_t* weightIn = records.take(4 * size_t(count));
        uint32_t outOfRange = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const int32_t b = i32At(boneIn + 4 * j);
            outOfRange |= uint32_t(uint32_t(b) >= boneTotal);
            boneOut[first + j] = b;
            weightOut[first + j] = f32At(weightIn + 4 * j);
        }
        if (outOfRange) return false;
        vertex.influenceCount = count;
        vertex.bones = SkinList<int32_t>(boneOut + first, count);
        vertex.weights = SkinList<float>(weightOut + first, count);
        vertex.bonePositions = BoneSpaceList<true>(bones.data(), boneOut + first, count, vertex.position);
        vertices.push_back(vertex);
        first += count;
    }
    return true;
}

bool Skeleton::bindNormals(size_t fileSize) {
    // A normal belongs to the vertex of the last corner, in file order, that
    // names it, and has one bone-space entry per influence of that vertex.
    for (const SkinTriangle& triangle : triangles)
        for (int c = 0; c < 3; ++c) normals[triangle.normals[c]].vertex = int32_t(triangle.vertices[c]);
    uint64_t normalInfluenceTotal = 0;
    for (SkinNormal& normal : normals) {
        if (normal.vertex < 0) continue;
        const SkinVertex& vertex = vertices[normal.vertex];
        normalInfluenceTotal += vertex.influenceCount;
        normal.boneNormals =
            BoneSpaceList<false>(bones.data(), vertex.bones.data(), vertex.influenceCount, normal.normal);
    }
    // Many normals bound to a vertex with many influences would multiply
    // into more work than any real mesh needs; refuse more bone-space
    // normals than the file has bytes.
    return normalInfluenceTotal <= fileSize;
}

void Skeleton::deriveBindPose() {
    for (uint32_t i = 0; i < uint32_t(bones.size()); ++i) {
        Bone& bone = bones[i];
        Matrix4 translation, rotation;
        translation.setTranslation(bone.position);
        rotation.setEuler(bone.rotation);
        bone.bindLocal.setProduct(translation, rotation);
        // A later bone of the same name replaces an earlier one.
        boneIndex[bone.name] = int32_t(i);
    }
}

bool Skeleton::setMorphTargets(std::vector<MorphTarget> targets, std::string& reason) {
    return buildSkinMorphs(*this, std::move(targets), morphs_, reason);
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
    hasBindScales = false;
    influenceBones_ = {};
    influenceWeights_ = {};
    pack_ = SkinPack();
    morphs_ = SkinMorphs();
}
