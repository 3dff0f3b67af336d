// Skeleton: one character as read from a SKEL file: the bone hierarchy in its
// bind pose and the skin mesh bound to it, plus the bone-space data derived
// once at load that every frame's skin deformation starts from. Read-only
// after load, except for its instances.
//
// The SKEL layout is stated in skeleton/skel_format.h: a header of five
// counts, then bones, vertices (each with its influences), triangles,
// normals and texture coordinates. After the last section an extension may
// follow (see core/extension_format.h); its "BSCL" chunk gives every bone a
// bind scale. Other bytes after the last section are not read.
//
// A file is refused (load returns false, the skeleton stays empty) unless:
//   - it starts with "SKEL" and holds every byte its counts call for;
//   - it has at least one bone, and every name field holds a zero byte;
//   - every bone's parent is negative or lower than the bone's own index, so
//     a single pass in file order meets each parent before its children;
//   - every influence names a bone below boneCount;
//   - every triangle corner names a vertex, normal and texture coordinate
//     within its list;
//   - its normals have no more bone-space entries (one per influence of
//     each normal's vertex) than the file has bytes, which no real mesh
//     comes near but a few kilobytes of lies could otherwise multiply into
//     billions of products for the per-influence deform loop;
//   - its extension's framing tells the truth about its lengths, and a
//     "BSCL" chunk, if any, is one and holds exactly one scale per bone;
//   - a "MRPH" chunk, if any, is one, lays its targets out as
//     skel_format.h says, and passes buildSkinMorphs (skin_morph.h).
// The reason for a refusal of the extension is in refusal.
// Weights are used as stored, never normalised.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/fresh_memory.h"
#include "math/matrix4.h"
#include "math/vec3.h"
#include "skeleton/skin_list.h"
#include "skeleton/skin_morph.h"
#include "skeleton/skin_pack.h"

class ByteReader;
class SkinDeformer;

struct TexCoord {
    float u = 0.0f;
    float v = 0.0f;
};
static_assert(sizeof(TexCoord) == 8, "TexCoord is handed to glTexCoord2fv as two packed floats");

struct Bone {
    std::string name;
    Vec3 position;        // in the parent's space; (0, 0, 0) for bone 0
    Vec3 rotation;        // Euler x, y, z, radians
    int32_t parent = -1;  // negative for a root, else lower than this bone's index
    Matrix4 bindLocal;    // T(position) · Euler(rotation): bind pose relative to the parent
    Vec3 bindScale{1.0f, 1.0f, 1.0f};  // along the bone's own axes, after bindLocal; reaches the children
    Matrix4 inverseBind;  // row-major: bind-pose model space to this bone's space
};

// The bone-space copies of one bind-pose point (kPoint) or direction, one
// per influence: entry j is bones[indices[j]].inverseBind applied to it,
// transformPoint for a point, transformVector for a direction. Worked out
// when read, with the same arithmetic every time, so every read gives the
// same bits and the skeleton stores none of them. Valid as long as the
// skeleton that made it.
template <bool kPoint>
class BoneSpaceList {
public:
    BoneSpaceList() = default;
    BoneSpaceList(const Bone* bones, const int32_t* indices, uint32_t size, const Vec3& value)
        : bones_(bones), indices_(indices), value_(value), size_(size) {}

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Vec3 operator[](uint32_t j) const {
        const Matrix4& inverseBind = bones_[indices_[j]].inverseBind;
        return kPoint ? transformPoint(inverseBind, value_) : transformVector(inverseBind, value_);
    }

private:
    const Bone* bones_ = nullptr;
    const int32_t* indices_ = nullptr;
    Vec3 value_;
    uint32_t size_ = 0;
};

struct SkinNormal {
    Vec3 normal;                          // model space, bind pose
    BoneSpaceList<false> boneNormals;     // normal in each influence's bone space, one per influence of vertex
    int32_t vertex = -1;                  // the vertex of the last triangle corner naming it; -1 if none does
};

struct SkinVertex {
    Vec3 position;                        // model space, bind pose
    uint32_t influenceCount = 0;
    BoneSpaceList<true> bonePositions;    // position in each influence's bone space
    SkinList<int32_t> bones;              // influencing bone indices, all below boneCount
    SkinList<float> weights;              // as stored, in the order of bones
};

struct SkinTriangle {
    uint32_t vertices[3] = {0, 0, 0};
    uint32_t normals[3] = {0, 0, 0};
    uint32_t texCoords[3] = {0, 0, 0};
};
static_assert(sizeof(SkinTriangle) == 36, "SkinTriangle is the file's triangle record, nine packed uint32");

class Skeleton {
public:
    Skeleton();
    // Destroys the instances first, while the skin data they point into
    // still exists.
    ~Skeleton();
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    // Reads the SKEL file at path into this fresh skeleton and derives the
    // bind-pose matrices and the packed skin. Prints nothing. A file that
    // cannot be opened, is shorter than the five bytes of the magic field or
    // does not start with "SKEL" leaves the skeleton as it was; any other
    // refusal (see the list above) leaves it empty.
    bool load(const std::string& path);
    // As load, from the bytes of a file already in memory.
    bool loadFromMemory(const uint8_t* bytes, size_t size);

    // The index of the bone named name (the later one when two share it), or
    // -1. Compared as unsigned with boneCount, -1 fails like any index out of
    // range.
    int32_t findBone(const char* name) const;

    // The skin regrouped for the fast deform loop (built at load).
    const SkinPack& pack() const { return pack_; }
    // The morph targets of the skin and what the deformer needs of them;
    // empty for a skin without targets.
    const SkinMorphs& morphs() const { return morphs_; }
    // Gives the loaded skin its morph targets (checked as buildSkinMorphs
    // says), before any instance is made; false with one line in reason,
    // the skin then without targets.
    bool setMorphTargets(std::vector<MorphTarget> targets, std::string& reason);

    // Owned; keyed by the registry's instance id.
    std::map<int, std::unique_ptr<SkinDeformer>> instances;
    std::map<std::string, int32_t> boneIndex;
    FreshVector<TexCoord> texCoords;
    FreshVector<SkinNormal> normals;
    FreshVector<SkinVertex> vertices;
    FreshVector<SkinTriangle> triangles;
    std::vector<Bone> bones;
    // The header values; after a load each equals the size of its list.
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint32_t boneCount = 0;
    uint32_t normalCount = 0;
    uint32_t texCoordCount = 0;
    // Whether some bone's bindScale is not (1, 1, 1).
    bool hasBindScales = false;
    // Why the last load refused the file's extension, in one line; empty
    // otherwise.
    std::string refusal;

private:
    void clearSkin();
    // The readers of loadFromMemory for what the skeleton holds privately,
    // each false on the refusal its part of the list above names.
    // The vertex records and their influences, in is at the first of them
    // and must keep tailSize bytes for the sections after them.
    bool readVertices(ByteReader& in, uint32_t n, uint32_t boneTotal, uint64_t tailSize);
    // Each normal to the vertex of the last corner naming it, refusing more
    // bone-space normals than fileSize.
    bool bindNormals(size_t fileSize);
    // bindLocal and boneIndex of every bone.
    void deriveBindPose();

    // The flat arrays the SkinLists of the vertices point into, in vertex
    // order.
    FreshVector<int32_t> influenceBones_;
    FreshVector<float> influenceWeights_;
    SkinPack pack_;
    SkinMorphs morphs_;
};
