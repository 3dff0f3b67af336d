/*
 * Keeps an orbiting camera and two lights, and turns queued input into what the next frame shows.
 * init sets the starting orbit that later motion adds to; update drains the message queue, then
 * steps the actors; draw3D renders through the camera as update left it.
 */
#include "scene/world.h"

#include <GL/gl.h>

#include <cstdlib>

#include "scene/props.h"

bool World::init() {
    orbitPitch = 0.0f;
    orbitYaw = 0.0f;
    orbitDistance = 10.0f;
    camera.setDistance(10.0f);
    camera.setAngles(orbitYaw, orbitPitch);
    camera.updatePlacement();

    light2.setPosition(0.0f, 20.0f, 0.0f);
    light1.setPosition(0.0f, 0.0f, 5.0f);
    light1.setAmbient(0.5f, 0.5f, 0.5f);

    initActors();
    return true;
}

void World::handleMotion(const Message& message) {
    // Motion accumulates without limits: a vector of (50, 0, -20) after init gives yaw 0.5 and
    // distance 8.
    orbitYaw += 0.01f * message.vector.x;
    orbitPitch += 0.01f * message.vector.y;
    orbitDistance += 0.1f * message.vector.z;
    camera.setAngles(orbitYaw, orbitPitch);
    camera.setDistance(orbitDistance);
    camera.updatePlacement();
}

void World::update() {
    for (const Message& message : messages) {
        if (message.type == MSG_KEY) {
            // Exits with status 1 at once, so messages queued behind it go unhandled.
            if (message.key == 'q') std::exit(1);
            if (message.key >= '1' && message.key <= '4') routeKeyToActors(message);
        } else if (message.type == MSG_MOUSE_MOTION) {
            handleMotion(message);
        }
    }
    // Cleared after the loop, since clearing inside would invalidate the iteration.
    messages.clear();
    updateActors();
}

void World::draw3D() {
    glEnable(GL_LIGHTING);
    camera.applyView();
    light1.setEnabled(true);
    light2.setEnabled(true);

    static const float corners[4][2] = {{10, 10}, {-10, 10}, {10, -10}, {-10, -10}};
    for (const auto& corner : corners) {
        // Without the push and pop the translations would add up, putting the second marker at (0,
        // 20).
        glPushMatrix();
        glTranslatef(corner[0], 0.0f, corner[1]);
        drawAxisMarker();
        glPopMatrix();
    }
    drawFloor();
    drawActors();
    glDisable(GL_LIGHTING);
}

// --- The actors and the overlay ---------------------------------------------
// Loaded, routed, updated and drawn once the actor subsystem exists.

void World::initActors() {}

void World::routeKeyToActors(const Message&) {}

void World::updateActors() {}

void World::drawActors() {}

void World::drawOverlay() {}
