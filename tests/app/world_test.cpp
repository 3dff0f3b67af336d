#include "app/world.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/frame.h"
#include "render/bitmap_font.h"
#include "render/props.h"
#include "support/allocation_probe.h"
#include "support/capture_stdout.h"
#include "support/gl_context.h"
#include "support/manual_clock.h"
#include "support/math_matchers.h"

namespace {

constexpr float kMaxPitch = 1.570795f;

std::unique_ptr<World> quietWorld() {
    std::unique_ptr<World> world;
    captureStdout([&] { world = std::make_unique<World>(); });
    return world;
}

// Where the camera must stand for the given distance, yaw and pitch.
Vec3 orbitPosition(float distance, float yaw, float pitch) {
    const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
    return Vec3(distance * cp * cy, distance * sp, distance * cp * sy);
}

// A World after init, fed messages one millisecond apart.
class WorldUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        world = quietWorld();
        captureStdout([&] { ASSERT_TRUE(world->init()); });
    }
    void motion(float x, float y, float zoom) {
        clock.advanceMs(1);
        Message m;
        m.set(MSG_MOUSE_MOTION, Vec3(x, y, zoom), 0);
        world->postMessage(m);
    }
    void key(int32_t symbol) {
        clock.advanceMs(1);
        Message m;
        m.set(MSG_KEY, Vec3(512, 384, 0), symbol);
        world->postMessage(m);
    }
    void update() {
        captureStdout([&] { world->update(); });
        EXPECT_TRUE(world->messages.empty()) << "update empties the queue";
    }
    const Camera& camera() const { return world->camera; }

    ManualClock clock;
    std::unique_ptr<World> world;
};

TEST_F(WorldUpdate, InitPlacesTheCameraAndTheLights) {
    EXPECT_EQ(world->orbitYaw, 0.0f);
    EXPECT_EQ(world->orbitPitch, 0.0f);
    EXPECT_EQ(world->orbitDistance, 10.0f);
    EXPECT_EQ(camera().distance, 10.0f);
    EXPECT_EQ(camera().yaw, 0.0f);
    EXPECT_EQ(camera().pitch, 0.0f);
    EXPECT_VEC3_NEAR(camera().position, Vec3(10, 0, 0), 1e-6f);

    EXPECT_VEC3_NEAR(world->light1.position, Vec3(0, 0, 5), 0.0f);
    EXPECT_VEC3_NEAR(world->light2.position, Vec3(0, 20, 0), 0.0f);
    EXPECT_FLOAT_EQ(world->light1.ambient[0], 0.5f);
    EXPECT_FLOAT_EQ(world->light1.ambient[1], 0.5f);
    EXPECT_FLOAT_EQ(world->light1.ambient[2], 0.5f);
    EXPECT_FLOAT_EQ(world->light2.ambient[0], 0.0f);
    EXPECT_FALSE(world->light1.bound) << "lights bind in the first 3D pass";
    EXPECT_FALSE(world->light2.bound);
}

TEST_F(WorldUpdate, TheCameraIsTheWorldsFirstNode) {
    EXPECT_LT(world->camera.id, world->light1.id);
    EXPECT_LT(world->light1.id, world->light2.id);
}

// One pixel turns the camera by 0.01 rad and moves it by 0.1 units.
TEST_F(WorldUpdate, MotionTurnsByAHundredthAndZoomsByATenthPerPixel) {
    motion(10, 30, 20);
    update();
    EXPECT_FLOAT_EQ(world->orbitYaw, 0.1f);
    EXPECT_FLOAT_EQ(world->orbitPitch, 0.3f);
    EXPECT_FLOAT_EQ(world->orbitDistance, 12.0f);
    EXPECT_FLOAT_EQ(camera().yaw, 0.1f);
    EXPECT_FLOAT_EQ(camera().pitch, 0.3f);
    EXPECT_FLOAT_EQ(camera().distance, 12.0f);
    EXPECT_VEC3_NEAR(camera().position, orbitPosition(12, 0.1f, 0.3f), 1e-5f);

    // Several messages in one frame add up; a zero one re-places in place.
    motion(-10, 0, 0);
    motion(0, -10, -10);
    motion(0, 0, 0);
    update();
    EXPECT_NEAR(camera().yaw, 0.0f, 1e-6f);
    EXPECT_NEAR(camera().pitch, 0.2f, 1e-6f);
    EXPECT_NEAR(camera().distance, 11.0f, 1e-5f);
    EXPECT_VEC3_NEAR(camera().position, orbitPosition(11, 0, 0.2f), 1e-5f);
}

// The orbit fields keep raw sums; the camera stays at its limit until the
// sum comes back inside.
TEST_F(WorldUpdate, DraggingPastThePitchLimitAndPartlyBackStaysAtTheTop) {
    motion(0, 100 * (kMaxPitch + 1.0f), 0);
    update();
    EXPECT_EQ(camera().pitch, kMaxPitch);
    const Vec3 top = camera().position;
    EXPECT_VEC3_NEAR(top, Vec3(0, 10, 0), 1e-4f);

    motion(0, -50, 0);  // 0.5 rad back: still 0.5 above the limit
    update();
    EXPECT_NEAR(world->orbitPitch, kMaxPitch + 0.5f, 1e-5f);
    EXPECT_EQ(camera().pitch, kMaxPitch);
    EXPECT_VEC3_NEAR(camera().position, top, 0.0f);

    motion(0, -100, 0);  // now 0.5 below the limit
    update();
    EXPECT_NEAR(camera().pitch, kMaxPitch - 0.5f, 1e-5f);

    motion(0, -500, 0);  // below the floor: held at level
    update();
    EXPECT_EQ(camera().pitch, 0.0f);
}

TEST_F(WorldUpdate, ADistanceDrivenToZeroOrBelowKeepsTheLastPositiveOne) {
    motion(0, 0, -50);
    update();
    EXPECT_FLOAT_EQ(camera().distance, 5.0f);
    motion(0, 0, -50);  // exactly 0
    update();
    EXPECT_FLOAT_EQ(world->orbitDistance, 0.0f);
    EXPECT_FLOAT_EQ(camera().distance, 5.0f);
    EXPECT_VEC3_NEAR(camera().position, Vec3(5, 0, 0), 1e-5f);
    motion(0, 0, -30);
    update();
    EXPECT_FLOAT_EQ(camera().distance, 5.0f);
    motion(0, 0, 40);  // back to +1
    update();
    EXPECT_NEAR(camera().distance, 1.0f, 1e-5f);
}

TEST_F(WorldUpdate, OtherKeysAndMessageTypesChangeNothing) {
    motion(20, 40, 10);
    update();
    const Vec3 before = camera().position;
    const float yaw = world->orbitYaw, pitch = world->orbitPitch, distance = world->orbitDistance;

    for (int32_t symbol : {int32_t('5'), int32_t('0'), int32_t('a'), int32_t('Q'), 27, 255}) key(symbol);
    clock.advanceMs(1);
    Message none;  // MSG_NONE carries a vector that must not be read
    none.vector = Vec3(100, 100, 100);
    world->postMessage(none);
    update();
    EXPECT_EQ(world->orbitYaw, yaw);
    EXPECT_EQ(world->orbitPitch, pitch);
    EXPECT_EQ(world->orbitDistance, distance);
    EXPECT_VEC3_NEAR(camera().position, before, 0.0f);
}

// The inspection keys change the playback clock and the switches the
// overlay and the 3D pass read; the status line names what differs from the
// start, and is empty when nothing does.
TEST_F(WorldUpdate, InspectionKeysAndTheStatusLine) {
    EXPECT_EQ(world->statusLine(), "");
    struct Press {
        int32_t key;
        const char* status;
    };
    const Press presses[] = {
        {'p', "paused"},
        {'[', "paused, speed 1/2x"},
        {'b', "paused, speed 1/2x, skeleton"},
        {'t', "paused, speed 1/2x, skeleton, bind pose"},
        {' ', "speed 1/2x, skeleton, bind pose"},
        {']', "skeleton, bind pose"},
        {']', "speed 2x, skeleton, bind pose"},
        {'[', "skeleton, bind pose"},
        {'b', "bind pose"},
        {'t', ""},
        {'h', ""},  // the help and the frame time are no status
        {'i', ""},
    };
    for (const Press& p : presses) {
        key(p.key);
        update();
        EXPECT_EQ(world->statusLine(), p.status) << char(p.key);
    }
    EXPECT_TRUE(world->helpShown);
    EXPECT_TRUE(world->frameTimeShown);
    EXPECT_FALSE(world->takeScreenshotRequest());
    key('s');
    update();
    EXPECT_TRUE(world->takeScreenshotRequest());
    EXPECT_FALSE(world->takeScreenshotRequest()) << "one picture per press";
}

TEST_F(WorldUpdate, StepKeysPauseAndMoveThePlaybackClockByASixtiethOfASecond) {
    key('.');
    update();
    ASSERT_TRUE(world->playbackClock.paused()) << "a step from a running clock pauses it";
    const TimeStamp first = world->playbackClock.now();
    clock.advanceMs(500);
    EXPECT_EQ(world->playbackClock.now().ticks, first.ticks);
    for (int32_t symbol : {'.', '.', ','}) key(symbol);
    update();
    EXPECT_EQ(world->playbackClock.now().ticks - first.ticks, 16667);
    EXPECT_EQ(world->statusLine(), "paused");
    EXPECT_EQ(world->clipTimeLine(), "clip time 0.000 | 0.000 ms") << "no fighters loaded here";
}

TEST_F(WorldUpdate, ResetPutsTheCameraBackAtItsStart) {
    motion(40, 60, 30);
    update();
    ASSERT_NE(world->orbitDistance, 10.0f);
    key('r');
    update();
    EXPECT_EQ(world->orbitYaw, 0.0f);
    EXPECT_EQ(world->orbitPitch, 0.0f);
    EXPECT_EQ(world->orbitDistance, 10.0f);
    EXPECT_EQ(camera().distance, 10.0f);
    EXPECT_VEC3_NEAR(camera().position, Vec3(10, 0, 0), 1e-6f);
    EXPECT_VEC3_NEAR(world->actor1.getModel().position, Vec3(0, 0, 2), 0.0f);
    EXPECT_VEC3_NEAR(world->actor2.getModel().position, Vec3(0, 0, -2), 0.0f);
    EXPECT_EQ(world->actor1.overlayLine(0), "idle") << "the same update starts the idle again";
}

// Reports the orbit sums at exit, so the death test can see what update did
// before the "q" ended the process.
World* reportedWorld = nullptr;
void reportOrbitAtExit() {
    std::fprintf(stderr, "[orbit %.2f %.2f %.2f]", reportedWorld->orbitYaw, reportedWorld->orbitPitch,
                 reportedWorld->orbitDistance);
}

TEST_F(WorldUpdate, QEndsTheProcessWithStatusOneAfterTheEarlierMessages) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    motion(10, 20, 0);
    key('5');
    key('q');
    motion(50, 50, 50);  // queued behind the "q": never handled
    reportedWorld = world.get();
    // Standard output goes to standard error, so the match below also proves
    // that nothing is printed on the way out.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            std::atexit(reportOrbitAtExit);
            world->update();
        },
        ::testing::ExitedWithCode(1), "^\\[orbit 0\\.10 0\\.20 10\\.00\\]$");
}

// A whole frame of the World in a real context, as the shell draws it.
class WorldFrame : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        axisArrowList = 0;  // list names belong to the previous context
        world = quietWorld();
        initGl();
        captureStdout([&] { ASSERT_TRUE(world->init()); });
        world->setScreenSize(kWidth, kHeight);
    }
    void TearDown() override {
        world.reset();
        axisArrowList = 0;
        GlTest::TearDown();
    }
    void frame() {
        captureStdout([&] {
            world->update();
            renderPasses(*world);
        });
    }
    void pitchBy(float pixels) {
        clock.advanceMs(1);
        Message m;
        m.set(MSG_MOUSE_MOTION, Vec3(0, pixels, 0), 0);
        world->postMessage(m);
    }
    // Window pixel (y from the top) of a world point under the frame's
    // perspective and the camera's current view.
    std::array<int, 2> project(const Vec3& p) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(4.0f / 3.0f), 0.1, 1000.0);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        world->camera.applyView();
        double modelView[16], projection[16], x = 0, y = 0, z = 0;
        GLint viewport[4];
        glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        glGetIntegerv(GL_VIEWPORT, viewport);
        gluProject(p.x, p.y, p.z, modelView, projection, viewport, &x, &y, &z);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        return {static_cast<int>(x), kHeight - 1 - static_cast<int>(y)};
    }
    std::array<uint8_t, 3> pixelOf(const Vec3& p) {
        const auto xy = project(p);
        return readPixel(xy[0], xy[1]);
    }

    ManualClock clock;
    std::unique_ptr<World> world;
};

// Which channel a lit marker pixel is: clearly that one, the others dark.
void expectDominant(const std::array<uint8_t, 3>& pixel, int channel, const char* what) {
    EXPECT_GT(pixel[channel], 60) << what;
    for (int other = 0; other < 3; ++other) {
        if (other != channel) {
            EXPECT_LT(pixel[other], pixel[channel] / 3) << what << ": channel " << other;
        }
    }
}

TEST_F(WorldFrame, TheFirstFrameBindsBothLightsAndLeavesLightingOff) {
    frame();
    EXPECT_TRUE(world->light1.bound);
    EXPECT_EQ(world->light1.lightIndex, 0);
    EXPECT_TRUE(world->light2.bound);
    EXPECT_EQ(world->light2.lightIndex, 1);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_NE(axisArrowList, 0u);

    // Light positions are given in world coordinates under the camera view:
    // from (10, 0, 0) looking along -X, light 1 at (0, 0, 5) is 10 ahead and
    // 5 to the left.
    float position[4];
    glGetLightfv(GL_LIGHT0, GL_POSITION, position);
    EXPECT_NEAR(position[0], -5.0f, 1e-4f);
    EXPECT_NEAR(position[1], 0.0f, 1e-4f);
    EXPECT_NEAR(position[2], -10.0f, 1e-4f);
    EXPECT_EQ(position[3], 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// From the start the camera sees the two far corner markers near the left and
// right edges, level with the floor (which is edge-on and so invisible).
TEST_F(WorldFrame, FromTheStartTheFarMarkersShowTheirThreeColours) {
    frame();
    const Vec3 markers[] = {Vec3(-10, 0, 10), Vec3(-10, 0, -10)};
    for (const Vec3& m : markers) {
        expectDominant(pixelOf(Vec3(m.x, m.y + 0.5f, m.z)), 1, "green shaft");
        expectDominant(pixelOf(Vec3(m.x + 0.8f, m.y, m.z)), 0, "red head, pointing at the camera");
        expectDominant(pixelOf(Vec3(m.x, m.y, m.z + 0.8f)), 2, "blue head");
        const auto above = pixelOf(Vec3(m.x, m.y + 1.5f, m.z));
        EXPECT_EQ(above[0] + above[1] + above[2], 0) << "nothing above the green tip";
    }
    const auto middle = readPixel(512, 200);
    EXPECT_EQ(middle[0] + middle[1] + middle[2], 0) << "black sky";
}

// From the top the floor fills the view. It is grey 0.3 lit at every corner
// by: the global ambient 0.25, light 1's ambient 0.5 (its diffuse does not
// reach the corners: it lies in the floor's plane), and light 2's diffuse
// at 20 / sqrt(600) from straight above:
// 0.3 · (0.25 + 0.5 + 0.8165) = 0.470, that is 120 of 255.
TEST_F(WorldFrame, PitchedUpToTheTopTheGreyFloorFillsTheView) {
    pitchBy(300);
    frame();
    ASSERT_EQ(world->camera.pitch, kMaxPitch);
    const int expected = static_cast<int>(std::lround(255 * 0.3 * (0.25 + 0.5 + 20 / std::sqrt(600.0))));
    const std::array<int, 2> pixels[] = {{512, 384}, {100, 100}, {924, 100}, {100, 668}, {924, 668}, {512, 50}};
    for (const auto& xy : pixels) {
        const auto p = readPixel(xy[0], xy[1]);
        EXPECT_NEAR(p[0], expected, 2) << xy[0] << "," << xy[1];
        EXPECT_EQ(p[0], p[1]) << "grey";
        EXPECT_EQ(p[1], p[2]) << "grey";
    }
}

// The World on the demo content, run from the content folder as the viewer
// runs, in a real context.
class WorldOnContent : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Fonts stay registered for the life of the process, with the lists
        // of the context that loaded them.
        if (fontRegistry.find("Tahoma")) GTEST_SKIP() << "needs a process of its own, as CTest runs each test";
        const char* build = std::getenv("DRAVIK_BUILD_DIR");
        ASSERT_NE(build, nullptr) << "DRAVIK_BUILD_DIR is not set (CTest sets it)";
        ASSERT_NE(getcwd(previousDir, sizeof previousDir), nullptr);
        ASSERT_EQ(chdir((std::string(build) + "/content").c_str()), 0) << "is the content baked?";
        movedDir = true;
        world = quietWorld();
        initGl();
        const std::string printed = captureStdout([&] { ASSERT_TRUE(world->init()); });
        ASSERT_EQ(printed, "") << "the content loads without a message";
        world->setScreenSize(kWidth, kHeight);
    }
    void TearDown() override {
        world.reset();
        axisArrowList = 0;
        if (movedDir) {
            EXPECT_EQ(chdir(previousDir), 0);
        }
        GlTest::TearDown();
    }
    void post(int32_t type, const Vec3& vector, int32_t key) {
        clock.advanceMs(1);
        Message m;
        m.set(type, vector, key);
        world->postMessage(m);
    }
    // Both fighters step in both styles, one key in the middle of another
    // fighter's step and one restarting a step under way; the camera orbits
    // and zooms; every step runs out and idle starts again. Messages are
    // queued between the updates, as the shell queues them, and only the
    // updates are watched. Returns the allocations the updates made.
    int round() {
        int allocations = 0;
        auto frames = [&](int count) {
            for (int f = 0; f < count; ++f) {
                clock.advanceMs(16);
                AllocationProbe probe;
                world->update();
                probe.stop();
                allocations += probe.count();
            }
        };
        for (int32_t key : {'1', '4', '2', '2', '3'}) {
            post(MSG_KEY, Vec3(512, 384, 0), key);
            post(MSG_MOUSE_MOTION, Vec3(3, -2, 1), 0);
            frames(40);
        }
        frames(300);  // 4.8 s: every step over, both fighters idle
        return allocations;
    }

    char previousDir[4096] = {};
    bool movedDir = false;
    ManualClock clock;
    std::unique_ptr<World> world;
};

TEST_F(WorldOnContent, UpdateAllocatesNothingOnceEveryPathHasRun) {
    // The first round sizes what the frames reuse (the status lines, the
    // names of the animations, the inboxes), so the probe sees it work.
    EXPECT_GT(round(), 0);
    EXPECT_EQ(world->actor1.overlayLine(0), "idle");
    EXPECT_EQ(world->actor2.overlayLine(0), "idle");
    EXPECT_EQ(round(), 0);
    EXPECT_EQ(round(), 0);
    EXPECT_EQ(world->actor1.overlayLine(1), "idle.anim");
}

}  // namespace

namespace {

constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;

// The whole window, top row first.
std::vector<uint8_t> windowPixels() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWindowWidth) * kWindowHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    std::vector<uint8_t> rows(rgb.size());
    const size_t stride = static_cast<size_t>(kWindowWidth) * 3;
    for (int y = 0; y < kWindowHeight; ++y)
        std::copy_n(&rgb[stride * (kWindowHeight - 1 - y)], stride, &rows[stride * y]);
    return rows;
}

// Pixels that differ in rows [y0, height).
int differingBelow(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int y0) {
    int n = 0;
    for (size_t i = static_cast<size_t>(y0) * kWindowWidth * 3; i < a.size(); i += 3)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

}  // namespace

// Paused and reset, the World draws its first frame again (below the
// overlay's top lines, which show the rate and the status): both fighters at
// their start placement, idle at 0 ms, the camera at its start. Stepping
// then moves both fighters, and stepping back shows the reset frame again;
// none of it allocates in the update.
TEST_F(WorldOnContent, PausedResetDrawsTheFirstFrameAgainAndStepsAllocateNothing) {
    constexpr int kBelowStatus = 114;
    const auto frame = [&] {
        clock.advanceMs(16);
        world->update();
        renderPasses(*world);
    };
    frame();
    const std::vector<uint8_t> first = windowPixels();

    for (int32_t key : {'2', 'x', 'm', '3'}) {
        post(MSG_KEY, Vec3(512, 384, 0), key);
        post(MSG_MOUSE_MOTION, Vec3(7, 9, 4), 0);
        for (int f = 0; f < 30; ++f) frame();
    }
    ASSERT_GT(differingBelow(first, windowPixels(), kBelowStatus), 1000) << "fighters and camera moved";

    post(MSG_KEY, Vec3(), 'p');
    post(MSG_KEY, Vec3(), 'r');
    frame();
    const std::vector<uint8_t> reset = windowPixels();
    EXPECT_EQ(differingBelow(first, reset, kBelowStatus), 0);
    EXPECT_EQ(world->clipTimeLine(), "clip time 0.000 | 0.000 ms");

    post(MSG_KEY, Vec3(), '.');
    frame();
    EXPECT_GT(differingBelow(reset, windowPixels(), kBelowStatus), 0) << "one frame on";
    EXPECT_EQ(world->clipTimeLine(), "clip time 16.667 | 16.667 ms");

    int allocations = 0;
    for (int32_t key : {'.', ',', ',', ']', '['}) {
        post(MSG_KEY, Vec3(), key);
        clock.advanceMs(16);
        AllocationProbe probe;
        world->update();
        probe.stop();
        allocations += probe.count();
        renderPasses(*world);
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(world->clipTimeLine(), "clip time 0.000 | 0.000 ms");
    EXPECT_EQ(differingBelow(reset, windowPixels(), kBelowStatus), 0) << "back at the reset frame";
}
