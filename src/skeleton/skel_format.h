// The SKEL file layout, stated once for the loader, the writer and the
// tests (docs/formats.md describes it for authors). Little-endian, packed,
// sections in this order: header, bones, vertices, triangles, normals,
// texture coordinates. Offsets are from the start of their record. An
// optional extension may follow (core/extension_format.h) with the chunks
// below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skel_format {

constexpr char kMagic[] = "SKEL";  // the first four bytes
constexpr size_t kMagicSize = 4;
constexpr size_t kMagicFieldSize = 5;  // the magic and one ignored byte

// Header: the magic field, then five uint32 counts.
constexpr size_t kBoneCountOffset = 5;
constexpr size_t kVertexCountOffset = 9;
constexpr size_t kTriangleCountOffset = 13;
constexpr size_t kNormalCountOffset = 17;
constexpr size_t kTexCoordCountOffset = 21;
constexpr size_t kHeaderSize = 25;

// Bone: a zero-terminated name, float position[3] (parent space), float
// rotation[3] (Euler x, y, z), int32 parent, float inverse bind[16]
// (column-major).
constexpr size_t kBoneNameSize = 21;
constexpr size_t kBonePositionOffset = 21;
constexpr size_t kBoneRotationOffset = 33;
constexpr size_t kBoneParentOffset = 45;
constexpr size_t kBoneInverseBindOffset = 49;
constexpr size_t kBoneSize = 113;

// Vertex: float position[3], uint32 n, then n int32 bones and n float
// weights.
constexpr size_t kVertexPositionOffset = 0;
constexpr size_t kVertexInfluenceCountOffset = 12;
constexpr size_t kVertexFixedSize = 16;
constexpr size_t kInfluenceSize = 8;  // one bone index and one weight

// Triangle: uint32 vertices[3], normals[3], texCoords[3].
constexpr size_t kTriangleVerticesOffset = 0;
constexpr size_t kTriangleNormalsOffset = 12;
constexpr size_t kTriangleTexCoordsOffset = 24;
constexpr size_t kTriangleSize = 36;

constexpr size_t kNormalSize = 12;    // float x, y, z
constexpr size_t kTexCoordSize = 8;   // float u, v

static_assert(sizeof(kMagic) - 1 == kMagicSize, "four magic characters");
static_assert(kBoneCountOffset == kMagicFieldSize && kVertexCountOffset == kBoneCountOffset + 4 &&
                  kTriangleCountOffset == kVertexCountOffset + 4 && kNormalCountOffset == kTriangleCountOffset + 4 &&
                  kTexCoordCountOffset == kNormalCountOffset + 4 && kHeaderSize == kTexCoordCountOffset + 4,
              "the header is the magic field and five packed counts");
static_assert(kBonePositionOffset == kBoneNameSize && kBoneRotationOffset == kBonePositionOffset + 12 &&
                  kBoneParentOffset == kBoneRotationOffset + 12 && kBoneInverseBindOffset == kBoneParentOffset + 4 &&
                  kBoneSize == kBoneInverseBindOffset + 16 * 4,
              "a bone record is its packed fields");
static_assert(kVertexInfluenceCountOffset == kVertexPositionOffset + 12 &&
                  kVertexFixedSize == kVertexInfluenceCountOffset + 4 && kInfluenceSize == 4 + 4,
              "a vertex record is its packed fields");
static_assert(kTriangleNormalsOffset == kTriangleVerticesOffset + 12 &&
                  kTriangleTexCoordsOffset == kTriangleNormalsOffset + 12 && kTriangleSize == kTriangleTexCoordsOffset + 12,
              "a triangle record is three packed index triples");
static_assert(kNormalSize == 3 * 4 && kTexCoordSize == 2 * 4, "normals and texture coordinates are packed floats");

// Extension chunk "BSCL": the bind scales, boneCount records of float x, y,
// z in bone order, the payload exactly boneCount · kBindScaleSize bytes.
constexpr char kBindScaleTag[] = "BSCL";
constexpr size_t kBindScaleSize = 12;

static_assert(sizeof(kBindScaleTag) - 1 == 4, "four tag characters");
static_assert(kBindScaleSize == 3 * 4, "a bind scale is three packed floats");

// Extension chunk "MRPH": the skin's morph targets (blend shapes). uint32
// target count T (1 to kMaxMorphTargets), then T targets, each:
//   uint32 name length (at most kMaxMorphNameSize), the name's bytes (no
//   terminator), float default weight (the weight shown when no animation
//   sets one), then a delta list over the vertices, then one over the
//   normal records, each list:
//     uint32 kind (kMorphDense or kMorphSparse), uint32 count c;
//     dense: c equals the vertex (normal) count, then c deltas;
//     sparse: c uint32 indices strictly rising and below the vertex (normal)
//     count, then c deltas;
//   a delta three floats x, y, z, added in bind space weighted.
// The T targets fill the payload exactly. An element a sparse list does not
// name is not moved by that target.
constexpr char kMorphTag[] = "MRPH";
constexpr uint32_t kMaxMorphTargets = 1024;
constexpr uint32_t kMaxMorphNameSize = 255;
constexpr uint32_t kMorphDense = 0;
constexpr uint32_t kMorphSparse = 1;
constexpr size_t kMorphDeltaSize = 12;
constexpr size_t kMorphIndexSize = 4;
constexpr size_t kMorphListFixedSize = 8;  // kind and count
// The name length, the default weight and two empty lists.
constexpr size_t kMorphTargetMinSize = 4 + 4 + 2 * kMorphListFixedSize;

static_assert(sizeof(kMorphTag) - 1 == 4, "four tag characters");
static_assert(kMorphDeltaSize == 3 * 4, "a delta is three packed floats");

}  // namespace skel_format
