#include "app/world.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/bitmap_font.h"
#include "render/props.h"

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
            if (message.key == 'q') std::exit(1);
            if (message.key >= '1' && message.key <= '4') routeKeyToActors(message);
        } else if (message.type == MSG_MOUSE_MOTION) {
            handleMotion(message);
        }
    }
    messages.clear();
    updateActors();
}

void World::draw3D() {
    glEnable(GL_LIGHTING);
    camera.applyView();
    light1.setEnabled(true);
    light2.setEnabled(true);

    drawCornerMarkers();
    drawFloor();
    drawActors();
    glDisable(GL_LIGHTING);
}

// --- The actors and the overlay ---------------------------------------------

namespace {
const char* const kFontName = "Tahoma";
constexpr unsigned kTextSize = 30;
constexpr float kLineStep = 30.0f;

// Status lines are actor text, shown literally: a "%" in them stays a "%".
void printLine(const std::string& text) { printText(kFontName, kTextSize, false, "%s", text.c_str()); }

void printStatusLines(const Fighter& actor) {
    glTranslatef(0.0f, kLineStep, 0.0f);
    for (unsigned i = 0; i < 3; ++i) {
        printLine(actor.overlayLine(i));
        glTranslatef(0.0f, kLineStep, 0.0f);
    }
}
}  // namespace

void World::initActors() {
    // Whatever fails to load reports itself; the world runs with the rest.
    loadFont("Tahoma.bmp", "tahoma.dat", kFontName, false);
    actor1.load("dravik.xml");
    actor1.setPosition(Vec3(0.0f, 0.0f, 2.0f));
    actor1.setHeading(3.14159f);
    actor2.load("dravik.xml");
    actor2.setPosition(Vec3(0.0f, 0.0f, -2.0f));
    actor1.setOpponent(&actor2);
    actor2.setOpponent(&actor1);
}

void World::routeKeyToActors(const Message& message) {
    if (message.key == '1' || message.key == '2') actor1.postMessage(message);
    else actor2.postMessage(message);
}

void World::updateActors() {
    actor1.processMessages();
    actor2.processMessages();
    actor1.update();
    actor2.update();
}

void World::drawActors() {
    actor1.draw();
    actor2.draw();
}

void World::drawOverlay() {
    // The end of the previous overlay pass; the rate shown is one frame
    // period less the time spent printing the overlay.
    static TimeStamp lastOverlay;

    glTranslatef(10.0f, 24.0f, 0.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    const TimeStamp now;
    printText(kFontName, kTextSize, false, "FPS:%3.2f", 1.0 / lastOverlay.secondsUntil(now));

    // Positions are read from the stored screen size as unsigned numbers.
    const float labelTop = static_cast<float>(static_cast<uint32_t>(height) - 120u);
    glLoadIdentity();
    glTranslatef(0.0f, labelTop, 0.0f);
    printLine("Dravik 1");
    printStatusLines(actor1);

    glLoadIdentity();
    glTranslatef(static_cast<float>(static_cast<uint32_t>(width) - 200u), labelTop, 0.0f);
    printLine("Dravik 2");
    printStatusLines(actor2);

    lastOverlay.capture();
}
