// dravik-preview CONTENTDIR OUTDIR: renders the baked fighters offscreen the
// way the viewer shows them, through the system's own animated models (the
// actor file, registries, sampling, cross-fade, root motion, skinned mesh
// and material), camera, lights and props, on a simulated clock: from the
// default camera and a few orbit angles, at several moments of each
// animation, into OUTDIR/*.ppm; then runs the viewer's own fighters through
// a short scripted scene.
//
// "--help" or "-h" (anywhere) prints the usage on standard output, status 0;
// an option it does not know, an empty folder name or a wrong number of
// arguments prints the reason and the usage on standard error, status 2.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "actors/animated_model.h"
#include "actors/fighter.h"
#include "actors/message.h"
#include "app/frame.h"
#include "bake/content.h"
#include "bake/motion.h"
#include "core/timer.h"
#include "math/matrix4.h"
#include "offline/command_line.h"
#include "offscreen/offscreen_gl.h"
#include "render/camera.h"
#include "render/light.h"
#include "render/props.h"

using namespace bake;

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Placement {
    double x, z, heading;
};
// The viewer's two actors: the first at (0, 0, 2) turned half round, the
// second at (0, 0, −2), facing each other.
const Placement kActors[2] = {{0.0, 2.0, 3.14159}, {0.0, -2.0, 0.0}};

// What one actor shows: a clip at ms since it started; during the first
// 500 ms it fades in from the pose another clip showed at fromMs, as the
// animated model does.
struct Playing {
    Clip clip;
    double ms = 0.0;
    const char* fromClip = nullptr;
    double fromMs = 0.0;
};

struct Shot {
    std::string name;
    double yaw = 0.0, pitch = 0.0, distance = 10.0;
    V3 target;
    Playing actors[2];
};

const OffscreenGl* offscreen = nullptr;
bool writeFrame(const std::string& path) {
    if (offscreen->writePpm(path)) return true;
    std::fprintf(stderr, "dravik-preview: cannot write %s\n", path.c_str());
    return false;
}

// Every TimeStamp of the program reads this simulated counter, in
// microseconds.
int64_t simulatedTicks = 0;
int64_t readSimulatedTicks() { return simulatedTicks; }
void setSimulatedMs(double ms) { simulatedTicks = static_cast<int64_t>(std::llround(ms * 1000.0)); }

constexpr double kFrameMs = 1000.0 / 60.0;

// Plays the registry animation name on model from its current pose and runs
// the model at 60 Hz up to ms after the start, the last update exactly at
// ms, as the viewer's frames would. Without fade the model shows the
// animation's own pose from the first update.
void playFor(AnimatedModel& model, const std::string& name, double ms, bool fade) {
    setSimulatedMs(0.0);
    model.playAnimation(name);
    if (!fade) model.blending = false;
    for (double t = kFrameMs; t < ms; t += kFrameMs) {
        setSimulatedMs(t);
        model.update();
    }
    setSimulatedMs(ms);
    model.update();
}

std::string animationOf(const std::string& clip) { return clip + ".anim"; }

// Poses the model as the shot asks: the clip at ms after it started, faded
// in from the pose the other clip showed at fromMs; the root motion is the
// clip's own, from where the fighter was placed.
void poseActor(AnimatedModel& model, const Playing& playing) {
    Matrix4 identity;
    if (playing.fromClip) {
        model.setExtraMatrix(identity);
        playFor(model, animationOf(playing.fromClip), playing.fromMs, true);
    }
    model.setExtraMatrix(identity);
    playFor(model, animationOf(playing.clip.name), playing.ms, playing.fromClip != nullptr);
}

// The viewer's scene: its camera, its two lights, the axis markers and the
// floor, then each actor under its node transform with the skin material.
struct Scene {
    Camera camera;
    Light light1, light2;
};

std::string stamp(double ms) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(std::lround(ms)));
    return buffer;
}

// Projection, camera, lights, axis markers and floor, as the viewer's frame
// begins.
void drawStage(Scene& scene, double yaw, double pitch, double distance, const V3& target) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    scene.camera.target = Vec3(static_cast<float>(target.x), static_cast<float>(target.y), static_cast<float>(target.z));
    scene.camera.setDistance(static_cast<float>(distance));
    scene.camera.setAngles(static_cast<float>(yaw), static_cast<float>(pitch));
    scene.camera.updatePlacement();

    glEnable(GL_LIGHTING);
    scene.camera.applyView();
    scene.light1.setEnabled(true);
    scene.light2.setEnabled(true);
    drawCornerMarkers();
    drawFloor();
}

void render(Scene& scene, const Shot& shot, AnimatedModel (&models)[2]) {
    drawStage(scene, shot.yaw, shot.pitch, shot.distance, shot.target);
    for (int a = 0; a < 2; ++a) {
        poseActor(models[a], shot.actors[a]);
        models[a].drawTree();
    }
    glDisable(GL_LIGHTING);
}

// ---------------------------------------------------------------------------
// The scenario: the viewer's own two fighters, loaded from "dravik.xml" and
// run frame by frame at 60 Hz on a simulated clock, as the world runs them:
// keys posted, messages processed, models updated (cross-fades, idle
// restarts and root motion as the viewer does them), then drawn.

struct KeyPress {
    double ms;
    int actor;
    char key;
};

bool runScenario(Scene& scene, const std::string& outDir) {
    Fighter fighters[2];
    // Names in the actor file are relative to the content folder, the
    // working directory at this point.
    for (Fighter& f : fighters)
        if (!f.load(kActorFile)) return false;
    fighters[0].setPosition(Vec3(0.0f, 0.0f, 2.0f));
    fighters[0].setHeading(3.14159f);
    fighters[1].setPosition(Vec3(0.0f, 0.0f, -2.0f));
    fighters[0].setOpponent(&fighters[1]);
    fighters[1].setOpponent(&fighters[0]);

    // Keys as in the viewer: "1" amateur and "2" energetic for the first
    // fighter, "3" amateur and "4" energetic for the second.
    const KeyPress keys[] = {{1000, 0, '1'}, {1000, 1, '4'}, {3200, 0, '2'}, {3200, 1, '3'}};
    std::vector<double> captures;
    for (double ms = 0.0; ms <= 5400.0; ms += 200.0) captures.push_back(ms);
    size_t nextKey = 0, nextCapture = 0;
    for (int frame = 0; nextCapture < captures.size(); ++frame) {
        const double now = frame * kFrameMs;
        setSimulatedMs(now);
        for (; nextKey < std::size(keys) && keys[nextKey].ms <= now; ++nextKey) {
            Message m;
            m.set(MSG_KEY, Vec3(), keys[nextKey].key);
            fighters[keys[nextKey].actor].postMessage(m);
        }
        fighters[0].processMessages();
        fighters[1].processMessages();
        fighters[0].update();
        fighters[1].update();
        if (captures[nextCapture] > now + 0.5 * kFrameMs) continue;
        drawStage(scene, 0.0, 0.0, 10.0, V3());
        fighters[0].draw();
        fighters[1].draw();
        glDisable(GL_LIGHTING);
        const std::string path = outDir + "/scenario_" + stamp(captures[nextCapture]) + ".ppm";
        if (!writeFrame(path)) return false;
        std::printf("%s  1: %s | %s   2: %s | %s\n", path.c_str(), fighters[0].overlayLine(0).c_str(),
                    fighters[0].overlayLine(1).c_str(), fighters[1].overlayLine(0).c_str(),
                    fighters[1].overlayLine(1).c_str());
        ++nextCapture;
    }
    return true;
}

std::vector<Shot> shots() {
    std::vector<Shot> out;
    const Clip idle = idleClip(), amateur = amateurStepClip(), energetic = energeticStepClip();
    // The viewer's default camera: distance 10 on +X, level, at the origin.
    for (double ms : {0.0, 600.0, 1200.0, 1800.0}) {
        Shot s;
        s.name = "default_idle_" + stamp(ms);
        s.actors[0] = {idle, ms};
        s.actors[1] = {idle, std::fmod(ms + 700.0, idle.durationMs)};
        out.push_back(s);
    }
    // Actor 1 steps like an amateur, actor 2 energetically, side by side in time.
    for (double ms : {0.0, 250.0, 400.0, 550.0, 700.0, 850.0, 1000.0, 1200.0, 1500.0}) {
        Shot s;
        s.name = "default_steps_" + stamp(ms);
        s.actors[0] = {amateur, std::fmin(ms, amateur.durationMs), "idle", 900.0};
        s.actors[1] = {energetic, std::fmin(ms, energetic.durationMs), "idle", 1700.0};
        out.push_back(s);
    }
    // The picture for the documentation: both fighters mid-step, seen from
    // a little above and to the side.
    {
        Shot s;
        s.name = "hero";
        s.yaw = 0.55;
        s.pitch = 0.16;
        s.distance = 6.5;
        s.target = V3(0.0, 0.8, 0.0);
        s.actors[0] = {amateur, 650.0, "idle", 900.0};
        s.actors[1] = {energetic, 560.0, "idle", 1700.0};
        out.push_back(s);
    }
    // Orbiting round the scene.
    const double yaws[] = {0.7, 1.5708, 2.4, 3.14159, -1.5708};
    for (double yaw : yaws) {
        Shot s;
        s.name = "orbit_" + stamp(yaw * 1000.0 + 4000.0);
        s.yaw = yaw;
        s.pitch = 0.25;
        s.distance = 8.0;
        s.actors[0] = {idle, 300.0};
        s.actors[1] = {energetic, 550.0};
        out.push_back(s);
    }
    // Close looks at one fighter (the second, at z = −2) from its front
    // quarter and its side.
    const double closeYaws[] = {1.2, -0.1};
    for (double yaw : closeYaws) {
        for (int which = 0; which < 3; ++which) {
            const Clip& clip = which == 0 ? idle : (which == 1 ? amateur : energetic);
            const double times[3][4] = {{0, 800, 1600, 2200}, {300, 600, 900, 1200}, {200, 400, 550, 800}};
            for (double ms : times[which]) {
                Shot s;
                s.name = std::string("close_") + (yaw > 1.0 ? "front_" : "side_") + clip.name + "_" + stamp(ms);
                s.yaw = yaw;
                s.pitch = 0.12;
                s.distance = 3.6;
                s.target = V3(0.0, 0.95, -2.0 + (which == 0 ? 0.0 : clip.forward * 0.5));
                s.actors[0] = {idle, 0.0};
                s.actors[1] = {clip, ms};
                out.push_back(s);
            }
        }
    }
    // Film strips: the second fighter from its side, every 100 ms of each
    // clip (cross-fades left out, so each frame is the clip's own pose).
    for (const Clip* clip : {&idle, &amateur, &energetic}) {
        for (double ms = 0.0; ms <= clip->durationMs + 1e-6; ms += 100.0) {
            Shot s;
            s.name = "strip_" + clip->name + "_" + stamp(ms);
            s.yaw = -0.05;
            s.pitch = 0.1;
            s.distance = 3.8;
            s.target = V3(0.0, 0.9, -2.0 + 0.5 * clip->forward);
            s.actors[0] = {idle, 0.0};
            s.actors[1] = {*clip, ms};
            out.push_back(s);
        }
    }
    // Portraits: the second fighter's head and fists in its guard.
    const double portraitYaws[] = {1.5708, 0.9, 0.0};
    for (double yaw : portraitYaws) {
        Shot s;
        s.name = "portrait_" + stamp(yaw * 1000.0);
        s.yaw = yaw;
        s.pitch = 0.05;
        s.distance = 1.3;
        s.target = V3(0.0, 1.45, -1.92);
        s.actors[0] = {idle, 0.0};
        s.actors[1] = {idle, 0.0};
        out.push_back(s);
    }
    return out;
}

void printUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: dravik-preview CONTENTDIR OUTDIR\n"
                 "Renders the baked fighters of CONTENTDIR offscreen into OUTDIR/*.ppm (created when\n"
                 "missing), then runs a short scripted scene and prints each frame's overlay lines.\n");
}

// The reason the arguments are refused, or empty when they are usable.
std::string refusal(int argc, char** argv) {
    if (argc != 3) return "expected CONTENTDIR and OUTDIR, got " + std::to_string(argc - 1) + " arguments";
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '\0') return "empty folder name";
        if (argv[i][0] == '-') return std::string("unknown option ") + argv[i];
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printUsage(stdout);
        return 0;
    }
    const std::string refused = refusal(argc, argv);
    if (!refused.empty()) {
        std::fprintf(stderr, "dravik-preview: %s\n", refused.c_str());
        printUsage(stderr);
        return 2;
    }
    std::error_code ec;
    const std::string contentDir = std::filesystem::absolute(argv[1], ec).string();
    std::filesystem::create_directories(argv[2], ec);
    const std::string outDir = std::filesystem::absolute(argv[2], ec).string();
    OffscreenGl gl(kWidth, kHeight);
    offscreen = &gl;
    if (!gl.valid()) {
        std::fprintf(stderr, "dravik-preview: no offscreen OpenGL context\n");
        return 1;
    }
    // Names in the actor file are relative to the content folder.
    std::filesystem::current_path(contentDir, ec);
    if (ec) {
        std::fprintf(stderr, "dravik-preview: cannot enter %s\n", contentDir.c_str());
        return 1;
    }
    Timer::setCounterSource(&readSimulatedTicks, 1000000);
    Timer::initialise();
    initGl();
    Scene scene;
    scene.light2.setPosition(0.0f, 20.0f, 0.0f);
    scene.light1.setPosition(0.0f, 0.0f, 5.0f);
    scene.light1.setAmbient(0.5f, 0.5f, 0.5f);
    AnimatedModel models[2];
    for (int a = 0; a < 2; ++a) {
        if (!models[a].loadActorFile(kActorFile)) {
            std::fprintf(stderr, "dravik-preview: cannot load %s/%s\n", contentDir.c_str(), kActorFile);
            return 1;
        }
        models[a].setPosition(Vec3(static_cast<float>(kActors[a].x), 0.0f, static_cast<float>(kActors[a].z)));
        models[a].setOrientation(0.0f, static_cast<float>(kActors[a].heading), 0.0f);
    }
    for (const Shot& shot : shots()) {
        render(scene, shot, models);
        const std::string path = outDir + "/" + shot.name + ".ppm";
        if (!writeFrame(path)) return 1;
        std::printf("%s\n", path.c_str());
    }
    if (!runScenario(scene, outDir)) {
        std::fprintf(stderr, "dravik-preview: the scenario did not run\n");
        return 1;
    }
    return 0;
}
