#include "characters/walking_man.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "import/gltf_reader.h"

namespace {

using Quat = std::array<double, 4>;  // w, x, y, z

Quat product(const Quat& a, const Quat& b) {
    return {a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3], a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
            a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1], a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0]};
}

// The rotation matrix of a unit quaternion, row by row.
std::array<double, 9> matrixOf(const Quat& q) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    return {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
            2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
            2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
}

double clampedAsin(double s) { return std::asin(std::max(-1.0, std::min(1.0, s))); }

// Angles of R = Rz(z) · Ry(y) · Rx(x), the skeleton file's order.
std::array<float, 3> skelEuler(const Quat& q) {
    const auto m = matrixOf(q);
    return {float(std::atan2(m[7], m[8])), float(clampedAsin(-m[6])), float(std::atan2(m[3], m[0]))};
}

// Angles of R = Ry(y) · Rx(x) · Rz(z), the animation file's order.
AnimRotationKey animKey(double seconds, const Quat& q) {
    const auto m = matrixOf(q);
    return {float(seconds * 1000.0), float(clampedAsin(-m[5])), float(std::atan2(m[2], m[8])),
            float(std::atan2(m[3], m[4]))};
}

}  // namespace

bool readWalkingMan(const std::string& glbPath, SkelFile& skel, AnimFile& anim, std::string& reason) {
    ImportCharacter c;
    if (!readGltfCharacter(glbPath, ImportReadOptions{}, c, reason)) return false;
    // Parents first: depth-first from the roots, children in file order.
    const size_t jointCount = c.joints.size();
    std::vector<int> order, boneOf(jointCount, -1), stack;
    std::vector<std::vector<int>> children(jointCount);
    for (size_t j = 0; j < jointCount; ++j) {
        if (c.joints[j].parent < 0)
            stack.push_back(int(j));
        else
            children[c.joints[j].parent].push_back(int(j));
    }
    std::reverse(stack.begin(), stack.end());
    while (!stack.empty()) {
        const int j = stack.back();
        stack.pop_back();
        boneOf[j] = int(order.size());
        order.push_back(j);
        for (auto k = children[j].rbegin(); k != children[j].rend(); ++k) stack.push_back(*k);
    }

    skel = SkelFile();
    for (const int j : order) {
        const ImportJoint& joint = c.joints[j];
        SkelBoneRecord bone;
        bone.name = "joint" + std::to_string(boneOf[j]);
        bone.parent = joint.parent < 0 ? -1 : boneOf[joint.parent];
        for (int k = 0; k < 3; ++k) bone.position[k] = float(joint.rest.translation[k]);
        bone.rotation = skelEuler(joint.rest.rotation);
        if (joint.hasInverseBind)
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    bone.inverseBindColumnMajor[4 * col + r] = float(joint.inverseBind[4 * r + col]);
        skel.bones.push_back(bone);
    }
    for (const ImportVertex& in : c.vertices) {
        SkelVertexRecord vertex;
        for (int k = 0; k < 3; ++k) vertex.position[k] = float(in.position[k]);
        for (const ImportInfluence& influence : in.influences)
            if (influence.weight != 0.0f) {
                vertex.bones.push_back(boneOf[influence.joint]);
                vertex.weights.push_back(influence.weight);
            }
        skel.vertices.push_back(vertex);
        skel.normals.push_back({float(in.normal[0]), float(in.normal[1]), float(in.normal[2])});
        skel.texCoords.push_back({float(in.texCoord[0]), float(in.texCoord[1])});
    }
    for (const ImportTriangle& t : c.triangles) {
        const std::array<uint32_t, 3> corners{t.vertices[0], t.vertices[1], t.vertices[2]};
        skel.triangles.push_back({corners, corners, corners});
    }

    anim = AnimFile();
    anim.bones.resize(order.size());
    for (size_t b = 0; b < order.size(); ++b) anim.bones[b].name = skel.bones[b].name;
    if (c.clips.empty()) return true;
    for (const ImportChannel& channel : c.clips[0].channels) {
        const int bone = boneOf[channel.joint];
        if (bone < 0 || channel.interpolation == ImportInterpolation::CubicSpline) continue;
        if (channel.path == ImportPath::Rotation && channel.componentsPerKey == 4) {
            const Quat& rest = c.joints[channel.joint].rest.rotation;
            const Quat restInverse{rest[0], -rest[1], -rest[2], -rest[3]};
            for (size_t k = 0; k < channel.times.size(); ++k) {
                const double* v = &channel.values[4 * k];
                anim.bones[bone].keys.push_back(animKey(channel.times[k], product(restInverse, {v[0], v[1], v[2], v[3]})));
            }
        } else if (channel.path == ImportPath::Translation && bone == 0 && channel.componentsPerKey == 3) {
            for (size_t k = 0; k < channel.times.size(); ++k) {
                const double* v = &channel.values[3 * k];
                anim.translationKeys.push_back({float(channel.times[k] * 1000.0), float(v[0]), float(v[1]), float(v[2])});
            }
        }
    }
    return true;
}
