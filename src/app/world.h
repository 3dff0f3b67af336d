// World: the one Application. It owns the orbit camera, the two lights and the
// two fighters, turns mouse drags into camera placement, routes the number
// keys to the fighters, and draws the frame in two passes: the lit 3D scene
// and the text overlay. It needs an OpenGL context, never SDL.
#pragma once

#include "actors/fighter.h"
#include "app/application.h"
#include "render/camera.h"
#include "render/light.h"

class World : public Application {
public:
    World() = default;

    bool init() override;
    void draw3D() override;
    void drawOverlay() override;
    void update() override;

    // Declaration order is construction order: the camera is node 0.
    Camera camera;
    Light light1;
    Light light2;
    // Raw sums of all drags; the camera limits what it uses.
    float orbitYaw = 0.0f;
    float orbitPitch = 0.0f;
    float orbitDistance = 0.0f;
    // "Dravik 1", driven by the keys "1" and "2", and "Dravik 2", by "3" and "4".
    Fighter actor1;
    Fighter actor2;

private:
    void handleMotion(const Message& message);
    // The actors' share of the frame.
    void initActors();
    void routeKeyToActors(const Message& message);
    void updateActors();
    void drawActors();
};
