/*
 * Runs the viewer's frames: it loads and places two fighters, turns queued input into camera
 * moves, fighter steps and inspection toggles, and draws the lit scene and the text overlay. An
 * update handles the queued messages first, then the actors, and last the hand-held morph weight,
 * which has to land on top of the pose just made. The playback clock and the toggles are shared
 * state: key handling changes them, and the update and the drawing read them. init must come
 * first, since it loads the font and the models that the rest uses.
 */
#include "app/world.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/camera_framing.h"
#include "app/overlay_layout.h"
#include "render/bitmap_font.h"
#include "render/props.h"
#include "render/skeleton_lines.h"
#include "render/skinned_mesh.h"

bool World::init() {
    placeCameraAtStart();

    light2.setPosition(0.0f, 20.0f, 0.0f);
    light1.setPosition(0.0f, 0.0f, 5.0f);
    light1.setAmbient(0.5f, 0.5f, 0.5f);

    // The fitting below measures the loaded models where they stand and text in the loaded font,
    // so the actors come first.
    initActors();
    if (fitToContent) {
        frameFighters();
        // Measured once: the width depends on the second fighter's label and clips, not on the
        // window, so secondColumnX can reuse it at each window size.
        secondColumnWidth_ = widestColumnLine(actor2, "Dravik 2", kOverlayFont, kOverlayTextSize);
    }
    return true;
}

// Sets the raw drag sums together with the camera. If only the camera were set, the next drag
// would add to the old sums and the view would jump back.
void World::placeCameraAtStart() {
    orbitPitch = 0.0f;
    orbitYaw = 0.0f;
    orbitDistance = 10.0f;
    camera.target = Vec3();
    camera.setDistance(10.0f);
    camera.setAngles(orbitYaw, orbitPitch);
    camera.updatePlacement();
}

// Leaves the camera as it is when neither model has bounds or the framing is not usable. The
// angles come from the camera rather than from the raw sums, because the camera may have limited
// them.
void World::frameFighters() {
    SceneBounds bounds;
    addBindPoseBounds(actor1.getModel(), bounds);
    addBindPoseBounds(actor2.getModel(), bounds);
    if (bounds.empty) return;
    const CameraFraming framing = frameBounds(bounds, camera.yaw, camera.pitch);
    if (!framing.usable()) return;
    camera.target = framing.target;
    // Later zoom drags go on from the framed distance.
    orbitDistance = framing.distance;
    camera.setDistance(orbitDistance);
    camera.updatePlacement();
}

// Adds the drag to the sums and hands the totals to the camera: a motion of 50 in x adds 0.5 to
// the yaw, and 10 in z adds 1 to the distance.
void World::handleMotion(const Message& message) {
    orbitYaw += 0.01f * message.vector.x;
    orbitPitch += 0.01f * message.vector.y;
    orbitDistance += 0.1f * message.vector.z;
    camera.setAngles(orbitYaw, orbitPitch);
    camera.setDistance(orbitDistance);
    camera.updatePlacement();
}

// Keys "1" to "4" are only posted to a fighter here; updateActors processes them in this same
// update. The messages are cleared after the loop so that none is handled twice.
void World::update() {
    for (const Message& message : messages) {
        if (message.type == MSG_KEY) {
            if (message.key == 'q') std::exit(1);
            if (message.key >= '1' && message.key <= '4') routeKeyToActors(message);
            else handleInspectionKey(message.key);
        } else if (message.type == MSG_MOUSE_MOTION) {
            handleMotion(message);
        }
    }
    messages.clear();
    updateActors();
    // Has to follow updateActors: posing the skin first and writing the held weight afterwards
    // keeps the hand-set value on screen.
    applyMorphWeightKey();
}

void World::draw3D() {
    glEnable(GL_LIGHTING);
    camera.applyView();
    light1.setEnabled(true);
    light2.setEnabled(true);

    // Covers the markers, floor, actors and skeleton lines, but not the camera and light setup.
    // OpenGL may queue commands, so this is the time spent issuing them, not the time until the
    // picture is finished.
    const TimeStamp started;
    drawCornerMarkers();
    drawFloor();
    drawActors();
    if (skeletonShown) drawSkeletons();
    // Lighting stays on in OpenGL until it is switched off, and the overlay sets its text colour
    // with glColor3f, which lighting would normally override.
    glDisable(GL_LIGHTING);
    if (crowd_) drawTimes.addFrame(started.secondsUntil(TimeStamp()));
}

// --- The actors and the overlay ---------------------------------------------

namespace {
const char* const kFontName = kOverlayFont;
constexpr unsigned kTextSize = kOverlayTextSize;
constexpr float kLineStep = 30.0f;

// Status lines are actor text, shown literally: a "%" in them stays a "%".
void printLine(const std::string& text) { printText(kFontName, kTextSize, false, "%s", text.c_str()); }

// The moves add up: the first steps off the label, and the last leaves the position one line below
// the third status line. With the label at 480, the lines stand at 510, 540 and 570.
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
    // Each fighter keeps the other's address. Both are members of the World, so they live equally
    // long.
    actor1.setOpponent(&actor2);
    actor2.setOpponent(&actor1);
    actor1.getModel().setClock(&playbackClock);
    actor2.getModel().setClock(&playbackClock);
    // The crowd is built from the two fighters' models, so this has to wait until both have been
    // loaded.
    if (crowdCount > 0) {
        crowd_.reset(new CrowdScene());
        crowd_->build(actor1.getModel(), actor2.getModel(), crowdCount, playbackClock.now());
        std::printf("Crowd of %u figures on %u threads\n", unsigned(crowd_->size()), crowd_->threads());
    }
}

// Expects a key from "1" to "4", as update ensures; anything other than "1" or "2" would go to the
// second fighter.
void World::routeKeyToActors(const Message& message) {
    if (message.key == '1' || message.key == '2') actor1.postMessage(message);
    else actor2.postMessage(message);
}

void World::updateActors() {
    const TimeStamp started;
    // Messages are processed in the bind pose too, so keys pressed there are not left waiting
    // until it is switched off.
    actor1.processMessages();
    actor2.processMessages();
    // In the bind pose the skins stay at rest; the animations resume from
    // the playback clock when it is switched off.
    if (!bindPose) {
        actor1.update();
        actor2.update();
        if (crowd_) crowd_->update(playbackClock.now());
    }
    if (crowd_) updateTimes.addFrame(started.secondsUntil(TimeStamp()));
}

void World::drawActors() {
    actor1.draw();
    actor2.draw();
    if (crowd_) crowd_->draw();
}

void World::drawOverlay() {
    // The end of the previous overlay pass; the rate shown is one frame
    // period less the time spent printing the overlay.
    static TimeStamp lastOverlay;

    // This first move builds on the matrix the caller set; the later blocks each start again from
    // the identity.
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
    glTranslatef(secondColumnX(), labelTop, 0.0f);
    printLine("Dravik 2");
    printStatusLines(actor2);

    // The frame time counts real frames, like the rate above.
    if (haveFrameStamp_) frameTimes.addFrame(lastFrameStamp_.secondsUntil(now));
    lastFrameStamp_ = now;
    haveFrameStamp_ = true;
    drawInspectionOverlay();

    lastOverlay.capture();
}

float World::secondColumnX() const {
    // Read from the stored screen size as an unsigned number.
    const float fixed = static_cast<float>(static_cast<uint32_t>(width) - 200u);
    return fitToContent ? fittedColumnX(fixed, static_cast<float>(width), secondColumnWidth_) : fixed;
}

// --- Inspection ---------------------------------------------------------------

namespace {

constexpr float kFrameTimeX = 260.0f;
constexpr float kCrowdTimesX = 370.0f;
constexpr float kStatusTop = 54.0f;
constexpr unsigned kHelpTextSize = 20;
constexpr float kHelpLineStep = 22.0f;
constexpr float kHelpX = 290.0f;
constexpr float kHelpTop = 410.0f;
constexpr float kHelpKeyColumn = 80.0f;

// One row of the help text, drawn in array order. It binds no key: a change in handleInspectionKey
// needs its row changed by hand.
struct KeyHelp {
    const char* keys;
    const char* effect;
};
const KeyHelp kHelpLines[] = {
    {"1  2", "Dravik 1 steps: amateur, energetic"},
    {"3  4", "Dravik 2 steps: amateur, energetic"},
    {"p", "pause / resume (space too)"},
    {",  .", "step back / forward 1/60 s"},
    {"[  ]", "halve / double speed, 1/16x to 4x"},
    {"z  x", "Dravik 1 previous / next clip"},
    {"n  m", "Dravik 2 previous / next clip"},
    {"b  t", "skeleton / bind pose"},
    {"r", "reset fighters and camera"},
    {"f", "frame both fighters"},
    {"s", "screenshot dravik-NNN.png"},
    {"i", "frame time"},
    {"w", "Dravik 1 morph weight: 0 to 1, next"},
    {"h", "this help"},
    {"q", "quit"},
    {"drag", "left: orbit, right: zoom"},
};

// The speed is a power of two: 2 gives "4x", 0 gives "1x" and -4 gives "1/16x". Negative exponents
// are negated first, because a shift by a negative count is undefined.
std::string speedText(int exponent) {
    if (exponent >= 0) return std::to_string(1 << exponent) + "x";
    return "1/" + std::to_string(1 << -exponent) + "x";
}

void printSized(unsigned size, const std::string& text) { printText(kFontName, size, false, "%s", text.c_str()); }

}  // namespace

// Most cases just flip a flag or pass the key on to the clock or a fighter; the result shows in
// this update or the next drawing.
bool World::handleInspectionKey(int32_t key) {
    switch (key) {
        case InspectKey::kHelp: helpShown = !helpShown; break;
        case InspectKey::kPause:
        case InspectKey::kPauseToo: playbackClock.togglePause(); break;
        case InspectKey::kStepBack:
        case InspectKey::kStepForward:
            // A step from a running clock pauses it first.
            playbackClock.setPaused(true);
            playbackClock.step(key == InspectKey::kStepForward ? 1 : -1);
            break;
        case InspectKey::kSlower: playbackClock.halveSpeed(); break;
        case InspectKey::kFaster: playbackClock.doubleSpeed(); break;
        case InspectKey::kPreviousClip1: actor1.playNeighbourClip(-1); break;
        case InspectKey::kNextClip1: actor1.playNeighbourClip(1); break;
        case InspectKey::kPreviousClip2: actor2.playNeighbourClip(-1); break;
        case InspectKey::kNextClip2: actor2.playNeighbourClip(1); break;
        case InspectKey::kSkeleton: skeletonShown = !skeletonShown; break;
        case InspectKey::kBindPose:
            bindPose = !bindPose;
            for (Fighter* actor : {&actor1, &actor2}) {
                AnimatedModel& model = actor->getModel();
                // Off again: the pose last shown, also for a model that
                // plays nothing and so will not pose itself.
                if (bindPose) model.showRestPose();
                else model.setPose(model.pose);
            }
            break;
        case InspectKey::kReset: resetScene(); break;
        // Only notes the wish; takeScreenshotRequest hands it over once, so several presses before
        // that give one picture.
        case InspectKey::kScreenshot: screenshotRequested_ = true; break;
        case InspectKey::kFrameTime: frameTimeShown = !frameTimeShown; break;
        case InspectKey::kFrame: frameFighters(); break;
        case InspectKey::kMorphWeight: pressMorphWeight(); break;
        default: return false;
    }
    return true;
}

void World::resetScene() {
    placeCameraAtStart();
    // Back to the placement init gave them, in the bind pose; this update's
    // processMessages starts "idle" as the first frame's did.
    actor1.restart();
    actor2.restart();
    actor1.setPosition(Vec3(0.0f, 0.0f, 2.0f));
    actor1.setHeading(3.14159f);
    actor2.setPosition(Vec3(0.0f, 0.0f, -2.0f));
    // Framing comes last because it measures the fighters where they now stand and uses the angles
    // placeCameraAtStart has just set.
    if (fitToContent) frameFighters();
}

bool World::takeScreenshotRequest() {
    const bool requested = screenshotRequested_;
    screenshotRequested_ = false;
    return requested;
}

std::string World::statusLine() const {
    std::string line;
    // Puts ", " before each part but the first, giving for example "paused, speed 1/2x, skeleton".
    const auto add = [&line](const std::string& part) { line += (line.empty() ? "" : ", ") + part; };
    if (playbackClock.paused()) add("paused");
    if (playbackClock.speedExponent() != 0) add("speed " + speedText(playbackClock.speedExponent()));
    if (skeletonShown) add("skeleton");
    if (bindPose) add("bind pose");
    // Only beside something else, so a skin with targets that plays as it
    // was imported shows no status line until a key asks for one.
    if (!line.empty()) {
        const AnimatedModel& model = actor1.getModel();
        if (const SkinnedMesh* mesh = findMeshInstance(model.skeletonName, model.instanceId)) {
            const std::string morphs = morphStatusText(*mesh, morphWeightKey);
            if (!morphs.empty()) add(morphs);
        }
    }
    return line;
}

void World::pressMorphWeight() {
    const AnimatedModel& model = actor1.getModel();
    const SkinnedMesh* mesh = findMeshInstance(model.skeletonName, model.instanceId);
    if (!mesh || mesh->morphTargetCount() == 0) return;
    // As the steps do, the key pauses a running clock first.
    playbackClock.setPaused(true);
    // A target let go of takes the pose's weight again.
    restorePoseWeights();
    morphWeightKey.press(mesh->morphTargetCount());
}

void World::restorePoseWeights() {
    // The weights of the pose last shown (the bind pose's defaults while
    // that is on), also for a model that plays nothing now.
    AnimatedModel& model = actor1.getModel();
    if (bindPose) model.showRestPose();
    else model.setPose(model.pose);
}

// Writes the weight anew on each update while paused. A running clock, however it was resumed,
// ends the hold and restores the pose's weights once.
void World::applyMorphWeightKey() {
    if (!morphWeightKey.held()) return;
    AnimatedModel& model = actor1.getModel();
    SkinnedMesh* mesh = findMeshInstance(model.skeletonName, model.instanceId);
    if (!mesh) return;
    if (!playbackClock.paused()) {
        morphWeightKey.release();
        restorePoseWeights();
        return;
    }
    mesh->setMorphWeight(morphWeightKey.target(), morphWeightKey.weight());
    // The new weight changes the drawn shape only once the skin is deformed again.
    mesh->deform();
}

std::string World::clipTimeLine() const {
    char text[96];
    std::snprintf(text, sizeof(text), "clip time %.3f | %.3f ms", static_cast<double>(actor1.getModel().clipTime),
                  static_cast<double>(actor2.getModel().clipTime));
    return text;
}

void World::drawSkeletons() {
    for (const Fighter* actor : {&actor1, &actor2}) {
        const AnimatedModel& model = actor->getModel();
        const SkinnedMesh* mesh = findMeshInstance(model.skeletonName, model.instanceId);
        if (!mesh) continue;
        Matrix4 placement;
        mesh->worldMatrix(placement);
        // glMultMatrixf reads its 16 values column by column, so the matrix is transposed first.
        // Push and pop keep one fighter's placement from moving the other's lines.
        placement.transpose();
        glPushMatrix();
        glMultMatrixf(placement.m);
        drawSkeletonLines(*mesh);
        glPopMatrix();
    }
}

void World::drawInspectionOverlay() {
    const std::string status = statusLine();
    if (frameTimeShown || helpShown || !status.empty()) {
        glLoadIdentity();
        glTranslatef(kFrameTimeX, 24.0f, 0.0f);
        printText(kFontName, kTextSize, false, "%.2f ms", frameTimes.averageMs());
        if (crowd_) {
            // Moves on from the frame time rather than from the edge: 370 - 260 = 110 pixels to
            // the right.
            glTranslatef(kCrowdTimesX - kFrameTimeX, 0.0f, 0.0f);
            printText(kFontName, kTextSize, false, "update %.2f ms, draw %.2f ms", updateTimes.averageMs(),
                      drawTimes.averageMs());
        }
    }
    if (!status.empty()) {
        glLoadIdentity();
        glTranslatef(10.0f, kStatusTop, 0.0f);
        printLine(status);
        // Being inside the status block hides nothing: a paused clock already puts "paused" in the
        // status.
        if (playbackClock.paused()) {
            glTranslatef(0.0f, kLineStep, 0.0f);
            printLine(clipTimeLine());
        }
    }
    if (helpShown) {
        glLoadIdentity();
        glTranslatef(kHelpX, kHelpTop, 0.0f);
        for (const KeyHelp& help : kHelpLines) {
            printSized(kHelpTextSize, help.keys);
            glTranslatef(kHelpKeyColumn, 0.0f, 0.0f);
            printSized(kHelpTextSize, help.effect);
            // Goes back to the key column and one line down, undoing the step to the right made
            // for the effect text.
            glTranslatef(-kHelpKeyColumn, kHelpLineStep, 0.0f);
        }
    }
}
