// Camera: an orbit camera on a sphere round a target, described by a distance,
// a yaw about the vertical axis (0 on the +X side, π/2 on the +Z side) and a
// pitch above the horizontal plane (0 to 1.570795). It looks along its own −Z
// axis; its view is the node's inverse world matrix.
#pragma once

#include "render/scene_node.h"

class Camera : public SceneNode {
public:
    // Prints "Created new Camera id %d \n" with the node id.
    Camera();

    void draw() override;

    // Stores d when it is positive; otherwise nothing changes.
    void setDistance(float d);
    // Stores yaw as given and pitch limited to [0, kMaxPitch].
    void setAngles(float yaw_, float pitch_);
    // Recomputes position and orientation from target, distance, yaw, pitch.
    void updatePlacement();
    // Replaces OpenGL's current matrix with the view matrix.
    void applyView() const;

    static constexpr float kMaxPitch = 1.570795f;

    Vec3 target;
    float distance = 5.0f;
    float yaw = 0.0f;
    float pitch = 0.0f;
};
