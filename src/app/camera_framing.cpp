#include "app/camera_framing.h"

#include <algorithm>
#include <cmath>

#include "actors/animated_model.h"
#include "math/matrix4.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton.h"

namespace {

// The frame loop's projection: 45 degrees vertically, 4:3.
const float kTanHalfHeight = static_cast<float>(std::tan(22.5 * 3.14159265358979 / 180.0));
const float kTanHalfWidth = kTanHalfHeight * 4.0f / 3.0f;
// Past the near plane (0.1) with room to spare.
constexpr float kNearestCorner = 0.2f;

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

bool CameraFraming::usable() const {
    return std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.z) &&
           std::isfinite(distance) && distance > 0.0f;
}

void SceneBounds::add(const Vec3& p) {
    if (empty) {
        min = max = p;
        empty = false;
        return;
    }
    min.set(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
    max.set(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
}

void addBindPoseBounds(const AnimatedModel& model, SceneBounds& bounds) {
    const SkinnedMesh* mesh = findMeshInstance(model.skeletonName, model.instanceId);
    if (!mesh || !mesh->skeleton) return;
    Matrix4 placement;
    mesh->worldMatrix(placement);
    for (const SkinVertex& vertex : mesh->skeleton->vertices) bounds.add(transformPoint(placement, vertex.position));
}

CameraFraming frameBounds(const SceneBounds& bounds, float yaw, float pitch) {
    CameraFraming framing;
    framing.target.set(0.5f * (bounds.min.x + bounds.max.x), 0.5f * (bounds.min.y + bounds.max.y),
                       0.5f * (bounds.min.z + bounds.max.z));
    // The camera's axes for these angles: back (from the target towards the
    // camera), right and up, as Camera::updatePlacement orients it.
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    const Vec3 back(cp * cy, sp, cp * sy);
    const Vec3 right(sy, 0.0f, -cy);
    const Vec3 up(back.y * right.z - back.z * right.y, back.z * right.x - back.x * right.z,
                  back.x * right.y - back.y * right.x);
    float distance = kNearestCorner;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p((corner & 1) ? bounds.max.x : bounds.min.x, (corner & 2) ? bounds.max.y : bounds.min.y,
                     (corner & 4) ? bounds.max.z : bounds.min.z);
        Vec3 offset;
        offset.difference(p, framing.target);
        // A corner at depth (distance - toward) in front of the camera fits
        // when its sideways offset is within the view's reach there.
        const float toward = dot(offset, back);
        distance = std::max(distance, toward + std::fabs(dot(offset, right)) / (kTanHalfWidth * kFrameFill));
        distance = std::max(distance, toward + std::fabs(dot(offset, up)) / (kTanHalfHeight * kFrameFill));
        distance = std::max(distance, toward + kNearestCorner);
    }
    framing.distance = distance;
    return framing;
}
