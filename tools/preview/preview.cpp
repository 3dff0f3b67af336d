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

#include "bake/content.h"
#include "bake/figure.h"
#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "preview/gl_offscreen.h"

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

GLuint loadSkinTexture(const std::string& path) {
    SDL_Surface* surface = IMG_Load(path.c_str());
    if (!surface) {
        std::fprintf(stderr, "dravik-preview: cannot load %s: %s\n", path.c_str(), IMG_GetError());
        return 0;
    }
    const int w = surface->w, h = surface->h, n = surface->format->BytesPerPixel;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t value = 0;
            const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch + x * n;
            for (int i = 0; i < n; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
            uint8_t r, g, b;
            SDL_GetRGB(value, surface->format, &r, &g, &b);
            // Flipped like the viewer's skins: the bottom row becomes t = 0.
            uint8_t* out = &rgb[(static_cast<size_t>(h - 1 - y) * w + x) * 3];
            out[0] = r; out[1] = g; out[2] = b;
        }
    SDL_FreeSurface(surface);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return id;
}

void setupLights() {
    const float global[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    const float white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, half);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightfv(GL_LIGHT1, GL_AMBIENT, black);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, white);
    glLightfv(GL_LIGHT1, GL_SPECULAR, black);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
}

void drawFloor() {
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-10, 0, 10);
    glVertex3f(10, 0, 10);
    glVertex3f(10, 0, -10);
    glVertex3f(-10, 0, -10);
    glEnd();
}

void applySkinMaterial(GLuint texture) {
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_COLOR_MATERIAL);
    const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1}, ambient[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_SPECULAR, zero);
    glMaterialfv(GL_FRONT, GL_EMISSION, zero);
    glMaterialf(GL_FRONT, GL_SHININESS, 0.0f);
}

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

void render(const Shot& shot, const SkelFile& skel, GLuint texture) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0, 4.0 / 3.0, 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The orbit camera: yaw 0, pitch 0 puts it on +X at the target's height.
    const double cp = std::cos(shot.pitch), sp = std::sin(shot.pitch);
    const double cy = std::cos(shot.yaw), sy = std::sin(shot.yaw);
    gluLookAt(shot.target.x + shot.distance * cp * cy, shot.target.y + shot.distance * sp,
              shot.target.z + shot.distance * cp * sy, shot.target.x, shot.target.y, shot.target.z, 0, 1, 0);
    const float light0[4] = {0, 0, 5, 1}, light1[4] = {0, 20, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, light0);
    glLightfv(GL_LIGHT1, GL_POSITION, light1);
    drawFloor();
    for (int a = 0; a < 2; ++a) {
        glPushMatrix();
        glTranslated(kActors[a].x, 0.0, kActors[a].z);
        glRotated(kActors[a].heading * 180.0 / 3.14159265358979, 0, 1, 0);
        applySkinMaterial(texture);
        drawFighter(skel, shot.actors[a]);
        glPopMatrix();
    }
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
    const GLuint texture = loadSkinTexture(contentDir + "/" + kSkinFile);
    setupLights();
    for (const Shot& shot : shots()) {
        render(shot, skel, texture);
        const std::string path = outDir + "/" + shot.name + ".ppm";
        if (!gl.writePpm(path)) {
            std::fprintf(stderr, "dravik-preview: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
