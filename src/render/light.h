// Light: a positional OpenGL light that is a scene node. On its first
// setEnabled(true) it claims the first of GL_LIGHT0..7 that nobody has
// enabled and sends all its colours; later calls re-send only the position,
// under whatever model-view matrix is current.
#pragma once

#include "render/scene_node.h"

class Light : public SceneNode {
public:
    Light() = default;
    // As setEnabled(false).
    ~Light() override;
    Light(const Light&) = delete;
    Light& operator=(const Light&) = delete;

    void draw() override;

    // ambient = (r, g, b), alpha kept; sent at once when bound.
    void setAmbient(float r, float g, float b);
    // On: bind (or re-send the position); false when all eight slots are
    // taken. Off: release the slot. Off on an unbound light does nothing.
    bool setEnabled(bool on);

    bool bound = false;
    int lightIndex = 0;
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};

private:
    void sendPosition() const;
};
