// The SKEL writer: the one place that produces skeleton files. Plain records
// in file order; encodeSkel lays them out as skeleton/skel_format.h states
// (little-endian, packed), the layout the loader reads. Bind scales go into
// the file's extension (a "BSCL" chunk), morph targets into a "MRPH" chunk,
// each written only when there are any.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "skeleton/morph_target.h"

struct SkelBoneRecord {
    std::string name;                       // at most 20 characters are kept
    std::array<float, 3> position{};        // in the parent's space; ignored for bone 0
    std::array<float, 3> rotation{};        // Euler x, y, z, radians: Rz · Ry · Rx
    int32_t parent = -1;                    // negative for a root
    std::array<float, 16> inverseBindColumnMajor{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct SkelVertexRecord {
    std::array<float, 3> position{};
    std::vector<int32_t> bones;
    std::vector<float> weights;  // same length as bones
};

struct SkelTriangleRecord {
    std::array<uint32_t, 3> vertices{};
    std::array<uint32_t, 3> normals{};
    std::array<uint32_t, 3> texCoords{};
};

struct SkelFile {
    uint8_t fifthMagicByte = 0;
    std::vector<SkelBoneRecord> bones;
    std::vector<SkelVertexRecord> vertices;
    std::vector<SkelTriangleRecord> triangles;
    std::vector<std::array<float, 3>> normals;
    std::vector<std::array<float, 2>> texCoords;
    std::vector<std::array<float, 3>> bindScales;  // empty, or one per bone; written only when not empty
    std::vector<MorphTarget> morphTargets;         // a "MRPH" chunk, written only when not empty
};

// The deltas of one target from one delta per element: only the elements it
// moves when that takes fewer bytes than every delta, else all of them.
MorphDeltas morphDeltasFrom(const std::vector<Vec3>& perElement);

std::string encodeSkel(const SkelFile& file);
bool writeSkel(const std::string& path, const SkelFile& file);

// Sets every bone's inverse bind matrix to the inverse of its bind-pose
// model transform: the product of T(position) · Euler(rotation) · S(bind
// scale) down the chain from its root, with bone 0's position taken as
// (0, 0, 0) as the loader does. The bones must list parents first. Skin authored in the bind
// pose then deforms to its stored positions.
void setInverseBindsFromBindPose(SkelFile& file);

// Column-major (OpenGL order) copy of a row-major 4x4 matrix, as the SKEL
// bone record stores its inverse bind matrix.
std::array<float, 16> toColumnMajor(const float rowMajor[16]);
