// Framing: where the orbit camera must stand to show a box whole. The box is
// the fighters' skins in their bind pose, where the fighters stand now; the
// camera keeps its yaw and pitch and gets a new target (the box's centre)
// and distance, so dragging orbits round the fighters from there as ever.
//
// The fit is measured in the camera's own frame for its current angles: each
// corner of the box must lie within kFrameFill of the half-width and the
// half-height of the 45 degree, 4:3 view the frame loop projects with.
#pragma once

#include "math/vec3.h"

class AnimatedModel;

// An axis-aligned box in world coordinates; empty until a point is added.
struct SceneBounds {
    bool empty = true;
    Vec3 min, max;

    void add(const Vec3& p);
};

// Adds every skin vertex of the model's mesh, at its bind-pose position and
// placed by the mesh's world matrix. Nothing for a model without a mesh.
void addBindPoseBounds(const AnimatedModel& model, SceneBounds& bounds);

struct CameraFraming {
    Vec3 target;
    float distance = 0.0f;

    // False when a number overflowed (skins near the float range): the
    // camera is then better left where it is.
    bool usable() const;
};

// The fraction of the view's half-width and half-height the box's farthest
// corner reaches.
constexpr float kFrameFill = 0.6f;

// The target and distance that show bounds whole from the given angles
// (radians, as the camera keeps them). The distance keeps every corner at
// least 0.2 units in front of the camera, past the near plane. bounds must
// not be empty.
CameraFraming frameBounds(const SceneBounds& bounds, float yaw, float pitch);
