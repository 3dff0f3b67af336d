// The complete program end to end: the real viewer with the baked demo
// content on a virtual display, read back through its screenshots and its
// overlay text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/overlay_reader.h"
#include "support/screen_figure.h"
#include "support/temp_dir.h"
#include "support/viewer_session.h"

namespace {

const char* const kStartLines = "Created new Camera id 0 \nInitializing SDL.\nSDL initialized.\n";

std::string contentDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/content";
}

// Where the overlay puts its lines on the 1024 by 768 screen.
constexpr int kLabelTop = 648;
constexpr int kLineTop[3] = {678, 708, 738};
constexpr float kActor1X = 0.0f;
constexpr float kActor2X = 824.0f;

Figure leftFigure(const Screenshot& s) { return figureIn(s, kMarkerMargin, 512); }
Figure rightFigure(const Screenshot& s) { return figureIn(s, 512, 1024 - kMarkerMargin); }

// How much the left half's figure, mirrored about the screen's centre
// line, overlaps the right half's: 1 when one is the other's mirror image.
double mirrorOverlap(const Screenshot& shot) {
    long both = 0, either = 0;
    for (int y = kSceneTop; y < kSceneBottom; ++y)
        for (int x = 512; x < 1024 - kMarkerMargin; ++x) {
            const bool right = isLit(shot.pixel(x, y));
            const bool mirroredLeft = isLit(shot.pixel(1023 - x, y));
            both += right && mirroredLeft;
            either += right || mirroredLeft;
        }
    return either ? static_cast<double>(both) / either : 0.0;
}

struct StatusLines {
    std::string label, action, animation, bearing;
};

class Program : public ::testing::Test {
protected:
    void SetUp() override { startIn(contentDir()); }

    void startIn(const std::string& dir) {
        ASSERT_TRUE(reader.load(contentDir())) << reader.error() << " (is the content baked?)";
        session = std::make_unique<ViewerSession>(dir, ViewerSession::artifactDirForCurrentTest());
        ASSERT_TRUE(session->start()) << session->error();
        ASSERT_TRUE(session->waitForWindow(15)) << session->error();
    }

    StatusLines statusOf(const Screenshot& shot, float x) const {
        StatusLines s;
        s.label = reader.readLine(shot, x, kLabelTop, OverlayReader::kStatusAlphabet);
        s.action = reader.readLine(shot, x, kLineTop[0], OverlayReader::kStatusAlphabet);
        s.animation = reader.readLine(shot, x, kLineTop[1], OverlayReader::kStatusAlphabet);
        s.bearing = reader.readLine(shot, x, kLineTop[2], OverlayReader::kNumberAlphabet);
        return s;
    }

    // Waits until both fighters stand idle with their overlay drawn.
    void waitForIdle(const std::string& name, Screenshot& shot) {
        ASSERT_TRUE(session->waitForScreenshot(
            name,
            [&](const Screenshot& s) {
                return leftFigure(s).found && rightFigure(s).found && statusOf(s, kActor1X).action == "idle" &&
                       statusOf(s, kActor2X).action == "idle";
            },
            20, shot))
            << session->error() << "\nstdout:\n" << session->stdoutText();
    }

    OverlayReader reader;
    std::unique_ptr<ViewerSession> session;
};

TEST_F(Program, LoadsQuietlyAndShowsTheRateTheLabelsAndTheStatusLines) {
    Screenshot shot;
    waitForIdle("start", shot);
    EXPECT_EQ(session->stdoutText(), kStartLines) << "every file of the content loads without a message";

    const std::string rate = reader.readLine(shot, 10, 24, "FPS:0123456789.");
    ASSERT_EQ(rate.rfind("FPS:", 0), 0u) << rate;
    EXPECT_GT(std::atof(rate.c_str() + 4), 1.0) << rate;

    const StatusLines first = statusOf(shot, kActor1X), second = statusOf(shot, kActor2X);
    EXPECT_EQ(first.label, "Dravik 1");
    EXPECT_EQ(second.label, "Dravik 2");
    EXPECT_EQ(first.animation, "idle.anim");
    EXPECT_EQ(second.animation, "idle.anim");
    // Each looks at the other along Z: the first towards −Z (about ±180
    // degrees), the second towards +Z (about 0); the idle sway moves the
    // pelvis a little.
    EXPECT_NEAR(std::fabs(std::atof(first.bearing.c_str())), 180.0, 5.0) << first.bearing;
    EXPECT_NEAR(std::atof(second.bearing.c_str()), 0.0, 5.0) << second.bearing;
    EXPECT_EQ(first.bearing.find('.'), first.bearing.size() - 7) << "six decimals: " << first.bearing;
}

// The first fighter stands at z = 2 turned half round, the second at
// z = −2: from the camera on +X they stand left and right of the centre,
// feet on the floor's edge-on line (the horizon, y = 384), and each is the
// other's mirror image because they face each other.
TEST_F(Program, BothFightersStandOnTheFloorFacingEachOther) {
    Screenshot shot;
    waitForIdle("start", shot);
    const Figure left = leftFigure(shot), right = rightFigure(shot);
    ASSERT_TRUE(left.found && right.found);
    EXPECT_NEAR(left.y1, 385, 4) << "feet on the floor";
    EXPECT_NEAR(right.y1, 385, 4) << "feet on the floor";
    EXPECT_GT(left.y1 - left.y0, 120) << "a standing figure of about 1.8 units";
    EXPECT_NEAR(left.centreX() + right.centreX(), 1024.0, 30.0) << "symmetric about the centre";
    EXPECT_GT(mirrorOverlap(shot), 0.75) << "mirror images: facing each other";
}

// "2" makes the first fighter step forward energetically: line 0 says so,
// line 1 names the energetic step, and when the step is over it idles
// again nearer its opponent.
TEST_F(Program, KeyTwoMakesTheFirstFighterStepForwardEnergetically) {
    Screenshot before;
    waitForIdle("before", before);
    const Figure left0 = leftFigure(before), right0 = rightFigure(before);

    ASSERT_TRUE(session->key("2")) << session->error();
    Screenshot stepping;
    ASSERT_TRUE(session->waitForScreenshot(
        "stepping", [&](const Screenshot& s) { return statusOf(s, kActor1X).action == "step_forward energetic"; }, 10,
        stepping))
        << statusOf(stepping, kActor1X).action;
    EXPECT_EQ(statusOf(stepping, kActor1X).animation, "step_energetic.anim");
    EXPECT_EQ(statusOf(stepping, kActor2X).action, "idle") << "the second fighter is not driven by \"2\"";

    Screenshot after;
    waitForIdle("after", after);
    const Figure left1 = leftFigure(after), right1 = rightFigure(after);
    // 0.8 units at a depth of 10 is about 74 pixels.
    EXPECT_GT(left1.centreX() - left0.centreX(), 40.0) << "moved towards the opponent";
    EXPECT_NEAR(right1.centreX(), right0.centreX(), 10.0) << "the opponent stayed";
    EXPECT_NEAR(left1.y1, 385, 4) << "still on the floor";
}

// "3" moves the second fighter, in its amateur style.
TEST_F(Program, KeyThreeMovesTheSecondFighter) {
    Screenshot before;
    waitForIdle("before", before);
    const Figure left0 = leftFigure(before), right0 = rightFigure(before);

    ASSERT_TRUE(session->key("3")) << session->error();
    Screenshot stepping;
    // The second column starts at x = 824, so long lines run off the screen.
    ASSERT_TRUE(session->waitForScreenshot(
        "stepping", [&](const Screenshot& s) { return statusOf(s, kActor2X).action.rfind("step_forward am", 0) == 0; },
        10, stepping))
        << statusOf(stepping, kActor2X).action;
    EXPECT_EQ(statusOf(stepping, kActor2X).animation, "step_amateur.anim");
    EXPECT_EQ(statusOf(stepping, kActor1X).action, "idle");

    Screenshot after;
    waitForIdle("after", after);
    const Figure left1 = leftFigure(after), right1 = rightFigure(after);
    // 0.4 units at a depth of 10 is about 37 pixels.
    EXPECT_GT(right0.centreX() - right1.centreX(), 20.0) << "moved towards the opponent";
    EXPECT_NEAR(left1.centreX(), left0.centreX(), 10.0) << "the opponent stayed";
}

TEST_F(Program, QEndsTheProgramWithStatusOne) {
    Screenshot shot;
    waitForIdle("start", shot);
    ASSERT_TRUE(session->key("q")) << session->error();
    ExitStatus status;
    ASSERT_TRUE(session->waitForExit(10, status)) << session->error();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(session->stdoutText(), kStartLines);
}

// Without the font picture the overlay is empty, the scene draws as ever and
// the program runs and ends normally.
TEST(ProgramWithoutFont, DrawsTheSceneWithoutOverlayAndRuns) {
    TempDir dir;
    for (const auto& entry : std::filesystem::directory_iterator(contentDir())) {
        if (entry.path().filename() == "Tahoma.bmp") continue;
        std::filesystem::copy(entry.path(), dir.file(entry.path().filename().string()));
    }
    ViewerSession session(dir.path(), ViewerSession::artifactDirForCurrentTest());
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.waitForWindow(15)) << session.error();
    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "no-font", [](const Screenshot& s) { return leftFigure(s).found && rightFigure(s).found; }, 20, shot))
        << session.error();
    EXPECT_EQ(shot.count(0, 0, 1024, kSceneTop, isLit), 0) << "no rate";
    EXPECT_EQ(shot.count(0, kLabelTop, 1024, 768, isLit), 0) << "no labels or status lines";
    EXPECT_NE(session.stdoutText().find("IMG_Load: "), std::string::npos) << session.stdoutText();

    ASSERT_TRUE(session.closeWindow()) << session.error();
    ExitStatus status;
    ASSERT_TRUE(session.waitForExit(10, status)) << session.error();
    EXPECT_EQ(status.code, 0);
}

}  // namespace
