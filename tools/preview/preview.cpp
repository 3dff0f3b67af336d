// dravik-preview CONTENTDIR OUTDIR: renders the baked fighters offscreen the
// way the viewer shows them (same lights, material, camera and placement)
// from the default camera and a few orbit angles, at several moments of
// each animation, into OUTDIR/*.ppm.
#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL/SDL_image.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "actors/material.h"
#include "app/frame.h"
#include "bake/content.h"
#include "bake/figure.h"
#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "preview/gl_offscreen.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/props.h"
#include "scene/scene_node.h"

using namespace bake;

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Placement {
    double x, z, heading;
};
// The viewer's two actors: the first at (0, 0, 2) turned half round, the
// second at (0, 0, −2), facing each other.
const Placement kActors[2] = {{0.0, 2.0, 3.14159}, {0.0, -2.0, 0.0}};

struct Playing {
    Clip clip;
    double ms = 0.0;
};

struct Shot {
    std::string name;
    double yaw = 0.0, pitch = 0.0, distance = 10.0;
    V3 target;
    Playing actors[2];
};

// The skin in the pose the clip shows at ms, in the actor's frame (root
// motion included), drawn like the viewer's skinned mesh.
void drawFighter(const SkelFile& skel, const Playing& playing) {
    const WorldPose world = forwardKinematics(solve(playing.clip.plan(playing.ms)));
    std::vector<V3> positions(skel.vertices.size()), normals(skel.normals.size());
    for (size_t i = 0; i < skel.vertices.size(); ++i) {
        const SkelVertexRecord& v = skel.vertices[i];
        const V3 bind(v.position[0], v.position[1], v.position[2]);
        const V3 n(skel.normals[i][0], skel.normals[i][1], skel.normals[i][2]);
        for (size_t k = 0; k < v.bones.size(); ++k) {
            const BoneWorld& b = world[v.bones[k]];
            positions[i] = positions[i] + v.weights[k] * (b.position + b.rotation * (bind - figureBones()[v.bones[k]].joint));
            normals[i] = normals[i] + v.weights[k] * (b.rotation * n);
        }
    }
    glBegin(GL_TRIANGLES);
    for (const SkelTriangleRecord& t : skel.triangles)
        for (int c = 0; c < 3; ++c) {
            const V3& n = normals[t.normals[c]];
            const V3& p = positions[t.vertices[c]];
            glNormal3d(n.x, n.y, n.z);
            glTexCoord2fv(skel.texCoords[t.texCoords[c]].data());
            glVertex3d(p.x, p.y, p.z);
        }
    glEnd();
}

// The viewer's scene: its camera, its two lights, the axis markers and the
// floor, then each actor under its node transform with the skin material.
struct Scene {
    Camera camera;
    Light light1, light2;
    Material skin;
    SceneNode actorNodes[2];
};

void render(Scene& scene, const Shot& shot, const SkelFile& skel) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    scene.camera.target = Vec3(static_cast<float>(shot.target.x), static_cast<float>(shot.target.y),
                               static_cast<float>(shot.target.z));
    scene.camera.setDistance(static_cast<float>(shot.distance));
    scene.camera.setAngles(static_cast<float>(shot.yaw), static_cast<float>(shot.pitch));
    scene.camera.updatePlacement();

    glEnable(GL_LIGHTING);
    scene.camera.applyView();
    scene.light1.setEnabled(true);
    scene.light2.setEnabled(true);
    static const float corners[4][2] = {{10, 10}, {-10, 10}, {10, -10}, {-10, -10}};
    for (const auto& corner : corners) {
        glPushMatrix();
        glTranslatef(corner[0], 0.0f, corner[1]);
        drawAxisMarker();
        glPopMatrix();
    }
    drawFloor();
    for (int a = 0; a < 2; ++a) {
        glPushMatrix();
        scene.actorNodes[a].applyTransform();
        scene.skin.apply();
        drawFighter(skel, shot.actors[a]);
        glPopMatrix();
    }
    glDisable(GL_LIGHTING);
}

std::string stamp(double ms) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d", static_cast<int>(std::lround(ms)));
    return buffer;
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
        s.actors[0] = {amateur, std::fmin(ms, amateur.durationMs)};
        s.actors[1] = {energetic, std::fmin(ms, energetic.durationMs)};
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
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dravik-preview CONTENTDIR OUTDIR\n");
        return 2;
    }
    const std::string contentDir = argv[1], outDir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    OffscreenGl gl(kWidth, kHeight);
    if (!gl.valid()) {
        std::fprintf(stderr, "dravik-preview: no offscreen OpenGL context\n");
        return 1;
    }
    const SkelFile skel = buildFighterSkel();
    initGl();
    Scene scene;
    scene.light2.setPosition(0.0f, 20.0f, 0.0f);
    scene.light1.setPosition(0.0f, 0.0f, 5.0f);
    scene.light1.setAmbient(0.5f, 0.5f, 0.5f);
    scene.skin.setAmbient(1.0f, 1.0f, 1.0f);
    const std::string skinPath = contentDir + "/" + kSkinFile;
    if (!scene.skin.loadTexture(skinPath.c_str(), true)) {
        std::fprintf(stderr, "dravik-preview: cannot load %s\n", skinPath.c_str());
        return 1;
    }
    for (int a = 0; a < 2; ++a) {
        scene.actorNodes[a].setPosition(static_cast<float>(kActors[a].x), 0.0f, static_cast<float>(kActors[a].z));
        scene.actorNodes[a].setOrientation(0.0f, static_cast<float>(kActors[a].heading), 0.0f);
    }
    for (const Shot& shot : shots()) {
        render(scene, shot, skel);
        const std::string path = outDir + "/" + shot.name + ".ppm";
        if (!gl.writePpm(path)) {
            std::fprintf(stderr, "dravik-preview: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
