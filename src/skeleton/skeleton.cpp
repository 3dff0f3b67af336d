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
    auto refuse = [this] {
        clearSkin();
        return false;
    };
    ByteReader in(bytes, size);
    const uint8_t* header = in.take(kHeaderSize);
    if (!header) return refuse();
    const uint32_t nBones = u32At(header + kBoneCountOffset);
    const uint32_t nVertices = u32At(header + kVertexCountOffset);
    const uint32_t nTriangles = u32At(header + kTriangleCountOffset);
    const uint32_t nNormals = u32At(header + kNormalCountOffset);
    const uint32_t nTexCoords = u32At(header + kTexCoordCountOffset);
    if (nBones == 0) return refuse();

    // Every count against the bytes that are there, in 64 bits, before
    // anything is allocated. Vertex records are at least kVertexFixedSize
    // bytes long.
    const uint64_t available = in.remaining();
    const uint64_t tail = uint64_t(nTriangles) * kTriangleSize + uint64_t(nNormals) * kNormalSize +
                          uint64_t(nTexCoords) * kTexCoordSize;
    const uint64_t atLeast = uint64_t(nBones) * kBoneSize + uint64_t(nVertices) * kVertexFixedSize + tail;
    if (atLeast > available) return refuse();

    // Bones.
    bones.resize(nBones);
    for (uint32_t i = 0; i < nBones; ++i) {
        const uint8_t* record = in.take(kBoneSize);
        if (!record) return refuse();
        const void* nameEnd = std::memchr(record, 0, kBoneNameSize);
        if (!nameEnd) return refuse();
        Bone& bone = bones[i];
        bone.name.assign(reinterpret_cast<const char*>(record), static_cast<const uint8_t*>(nameEnd) - record);
        bone.position = vec3At(record + kBonePositionOffset);
        bone.rotation = vec3At(record + kBoneRotationOffset);
        bone.parent = i32At(record + kBoneParentOffset);
        if (int64_t(bone.parent) >= int64_t(i)) return refuse();
        float m[16];
        for (int k = 0; k < 16; ++k) m[k] = f32At(record + kBoneInverseBindOffset + 4 * k);
        bone.inverseBind.set(m);
        bone.inverseBind.transpose();
    }
    // The root's stored position is not used.
    bones[0].position = Vec3();

    // Vertices: walk the variable-length records once to check them and
    // count the influences, so the flat arrays are allocated exactly. They
    // must end before the fixed-size sections that follow them.
    const uint8_t* const vertexSection = bytes + in.offset();
    const size_t vertexRoom = size_t(in.remaining() - tail);
    ByteReader vertexIn(vertexSection, vertexRoom);
    uint64_t influenceTotal = 0;
    for (uint32_t k = 0; k < nVertices; ++k) {
        const uint8_t* fixed = vertexIn.take(kVertexFixedSize);
        if (!fixed) return refuse();
        const uint32_t n = u32At(fixed + kVertexInfluenceCountOffset);
        if (!vertexIn.fits(n, kInfluenceSize)) return refuse();
        influenceTotal += n;
        vertexIn.skip(size_t(n) * kInfluenceSize);
    }
    in.skip(vertexIn.offset());

    // Sized once and written once (a FreshVector does not zero what it
    // makes), so the lists can point into the arrays as they fill.
    influenceBones_.resize(influenceTotal);
    influenceWeights_.resize(influenceTotal);
    vertices.reserve(nVertices);
    int32_t* const boneOut = influenceBones_.data();
    float* const weightOut = influenceWeights_.data();
    const Bone* const boneBase = bones.data();
    ByteReader vertexRecords(vertexSection, vertexIn.offset());
    size_t first = 0;
    for (uint32_t k = 0; k < nVertices; ++k) {
        const uint8_t* fixed = vertexRecords.take(kVertexFixedSize);
        SkinVertex vertex;
        vertex.position = vec3At(fixed + kVertexPositionOffset);
        const uint32_t n = u32At(fixed + kVertexInfluenceCountOffset);
        // Bone indices first, then the weights in the same order.
        const uint8_t* boneIn = vertexRecords.take(4 * size_t(n));
        const uint8_t* weightIn = vertexRecords.take(4 * size_t(n));
        uint32_t outOfRange = 0;
        for (uint32_t j = 0; j < n; ++j) {
            const int32_t b = i32At(boneIn + 4 * j);
            outOfRange |= uint32_t(uint32_t(b) >= nBones);
            boneOut[first + j] = b;
            weightOut[first + j] = f32At(weightIn + 4 * j);
        }
        if (outOfRange) return refuse();
        vertex.influenceCount = n;
        vertex.bones = SkinList<int32_t>(boneOut + first, n);
        vertex.weights = SkinList<float>(weightOut + first, n);
        vertex.bonePositions = BoneSpaceList<true>(boneBase, boneOut + first, n, vertex.position);
        vertices.push_back(vertex);
        first += n;
    }

    // Triangles, checked against the lists they index, then taken as they
    // stand: the file's record is the in-memory one. Then the normals and
    // texture coordinates, whose bytes the count check above guarantees.
    const uint8_t* triangleRecords = in.take(size_t(nTriangles) * kTriangleSize);
    if (!triangleRecords) return refuse();
    {
        uint32_t outOfRange = 0;
        for (uint32_t k = 0; k < nTriangles; ++k) {
            const uint8_t* record = triangleRecords + size_t(k) * kTriangleSize;
            for (int c = 0; c < 3; ++c)
                outOfRange |= uint32_t(u32At(record + kTriangleVerticesOffset + 4 * c) >= nVertices) |
                              uint32_t(u32At(record + kTriangleNormalsOffset + 4 * c) >= nNormals) |
                              uint32_t(u32At(record + kTriangleTexCoordsOffset + 4 * c) >= nTexCoords);
        }
        if (outOfRange) return refuse();
    }
    triangles.resize(nTriangles);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    static_assert(kTriangleSize == sizeof(SkinTriangle) && kTriangleVerticesOffset == 0 &&
                      kTriangleNormalsOffset == 12 && kTriangleTexCoordsOffset == 24,
                  "the file's triangle record is SkinTriangle");
    if (nTriangles > 0) std::memcpy(triangles.data(), triangleRecords, size_t(nTriangles) * kTriangleSize);
#else
    for (uint32_t k = 0; k < nTriangles; ++k) {
        const uint8_t* record = triangleRecords + size_t(k) * kTriangleSize;
        for (int c = 0; c < 3; ++c) {
            triangles[k].vertices[c] = u32At(record + kTriangleVerticesOffset + 4 * c);
            triangles[k].normals[c] = u32At(record + kTriangleNormalsOffset + 4 * c);
            triangles[k].texCoords[c] = u32At(record + kTriangleTexCoordsOffset + 4 * c);
        }
    }
#endif

    normals.reserve(nNormals);
    for (uint32_t k = 0; k < nNormals; ++k) {
        const uint8_t* record = in.take(kNormalSize);
        if (!record) return refuse();
        SkinNormal normal;
        normal.normal = vec3At(record);
        normals.push_back(normal);
    }

    texCoords.resize(nTexCoords);
    for (uint32_t k = 0; k < nTexCoords; ++k) {
        const uint8_t* record = in.take(kTexCoordSize);
        if (!record) return refuse();
        texCoords[k].u = f32At(record);
        texCoords[k].v = f32At(record + 4);
    }
    std::vector<MorphTarget> morphTargets;
    if (!readExtension(bytes + in.offset(), in.remaining(), bones, hasBindScales, nVertices, nNormals, morphTargets,
                       refusal))
        return refuse();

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
            BoneSpaceList<false>(boneBase, vertex.bones.data(), vertex.influenceCount, normal.normal);
    }
    // Many normals bound to a vertex with many influences would multiply
    // into more work than any real mesh needs; refuse more bone-space
    // normals than the file has bytes.
    if (normalInfluenceTotal > size) return refuse();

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
    if (!morphTargets.empty() && !setMorphTargets(std::move(morphTargets), refusal)) {
        refusal = "SKEL file refused: chunk \"MRPH\" " + refusal;
        return refuse();
    }
    return true;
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
