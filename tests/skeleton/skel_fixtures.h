// Fixtures for the skeleton tests: SKEL files built with the offline writer,
// loaded from memory or from a TempDir, and matrix comparison helpers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "math/matrix4.h"
#include "math/vec3.h"
#include "offline/skel_writer.h"
#include "skeleton/skeleton.h"

inline bool loadSkelBytes(Skeleton& skeleton, const std::string& bytes) {
    return skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
inline bool loadSkel(Skeleton& skeleton, const SkelFile& file) { return loadSkelBytes(skeleton, encodeSkel(file)); }

inline bool sameBits(const Matrix4& a, const Matrix4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

inline ::testing::AssertionResult matricesNear(const Matrix4& a, const Matrix4& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i)
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance))
            return ::testing::AssertionFailure() << "element " << i << ": " << a.m[i] << " vs " << b.m[i];
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vecNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

inline Vec3 toVec3(const std::array<float, 3>& a) { return Vec3(a[0], a[1], a[2]); }

// A small figure in its bind pose:
//   0 "root"  tilted about X and turned about Y (its stored position is ignored)
//   1 "spine" 1 above the root, tilted about X
//   2 "head"  0.5 above the spine
//   3 "arm"   off the root to the side, turned about Z
// Inverse binds invert the bind-pose transforms. Vertex k sits near bone k
// with weight 1 on it; vertex 4 is shared by spine (0.5) and head (0.25);
// vertex 5 has no influences. Two triangles; normal 3 is named by none.
inline SkelFile smallFigure() {
    SkelFile file;
    file.bones.resize(4);
    file.bones[0].name = "root";
    file.bones[0].position = {5.0f, 6.0f, 7.0f};
    file.bones[0].rotation = {0.25f, 0.3f, 0.0f};
    file.bones[0].parent = -1;
    file.bones[1].name = "spine";
    file.bones[1].position = {0.0f, 1.0f, 0.0f};
    file.bones[1].rotation = {0.2f, 0.0f, 0.0f};
    file.bones[1].parent = 0;
    file.bones[2].name = "head";
    file.bones[2].position = {0.0f, 0.5f, 0.0f};
    file.bones[2].rotation = {0.0f, 0.0f, 0.0f};
    file.bones[2].parent = 1;
    file.bones[3].name = "arm";
    file.bones[3].position = {0.4f, 0.8f, 0.0f};
    file.bones[3].rotation = {0.0f, 0.0f, -0.5f};
    file.bones[3].parent = 0;
    setInverseBindsFromBindPose(file);

    file.vertices.resize(6);
    file.vertices[0] = {{0.1f, 0.1f, 0.0f}, {0}, {1.0f}};
    file.vertices[1] = {{0.0f, 1.2f, 0.1f}, {1}, {1.0f}};
    file.vertices[2] = {{0.0f, 1.7f, -0.1f}, {2}, {1.0f}};
    file.vertices[3] = {{0.6f, 0.9f, 0.0f}, {3}, {1.0f}};
    file.vertices[4] = {{0.0f, 1.5f, 0.2f}, {1, 2}, {0.5f, 0.25f}};
    file.vertices[5] = {{1.0f, 1.0f, 1.0f}, {}, {}};
    file.normals = {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};
    file.texCoords = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    file.triangles = {{{0, 1, 2}, {0, 1, 2}, {0, 1, 2}}, {{1, 3, 4}, {2, 1, 0}, {2, 1, 0}}};
    return file;
}
