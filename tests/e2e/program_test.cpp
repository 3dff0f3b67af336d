// The complete program end to end: the real viewer with the baked demo
// content on a virtual display, read back through its screenshots and its
// overlay text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/overlay_reader.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

std::string contentDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/content";
}

// The feet of a standing fighter, on the floor's edge-on line.
constexpr int kFeetY = kHorizonY + 1;

// How much the left half's figure, mirrored about the screen's centre
// line, overlaps the right half's: 1 when one is the other's mirror image.
double mirrorOverlap(const Screenshot& shot) {
    long both = 0, either = 0;
    for (int y = kSceneTop; y < kSceneBottom; ++y)
        for (int x = kScreenCentreX; x < kScreenWidth - kMarkerMargin; ++x) {
            const bool right = isLit(shot.pixel(x, y));
            const bool mirroredLeft = isLit(shot.pixel(kScreenWidth - 1 - x, y));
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
    EXPECT_EQ(session->stdoutText(), kViewerStartLines) << "every file of the content loads without a message";

    const std::string rate = reader.readLine(shot, kRateX, kRateTop, "FPS:0123456789.");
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
// feet on the floor's edge-on line (the horizon), and each is the other's
// mirror image because they face each other.
TEST_F(Program, BothFightersStandOnTheFloorFacingEachOther) {
    Screenshot shot;
    waitForIdle("start", shot);
    const Figure left = leftFigure(shot), right = rightFigure(shot);
    ASSERT_TRUE(left.found && right.found);
    EXPECT_NEAR(left.y1, kFeetY, 4) << "feet on the floor";
    EXPECT_NEAR(right.y1, kFeetY, 4) << "feet on the floor";
    EXPECT_GT(left.y1 - left.y0, 120) << "a standing figure of about 1.8 units";
    EXPECT_NEAR(left.centreX() + right.centreX(), kScreenWidth, 30.0) << "symmetric about the centre";
    EXPECT_GT(mirrorOverlap(shot), 0.75) << "mirror images: facing each other";
}

TEST_F(Program, QEndsTheProgramWithStatusOne) {
    Screenshot shot;
    waitForIdle("start", shot);
    ASSERT_TRUE(session->key("q")) << session->error();
    ExitStatus status;
    ASSERT_TRUE(session->waitForExit(10, status)) << session->error();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(session->stdoutText(), kViewerStartLines);
}

// Keys "1" and "2" step the first fighter forward in its amateur or
// energetic style, "3" and "4" the second: its action line says so, its
// animation line names the step, the other fighter goes on idling, and
// when the step is over it idles again nearer its opponent, on the floor.
// The amateur step covers 0.4 units (about 37 pixels at the camera's
// depth of 10), the energetic one 0.8 (about 74).
struct KeyStep {
    const char* key;
    bool firstFighter;
    const char* action;
    const char* animation;
    double pixelsForward;  // at least
};

void PrintTo(const KeyStep& step, std::ostream* os) { *os << "key " << step.key; }

class ProgramKeys : public Program, public ::testing::WithParamInterface<KeyStep> {
protected:
    // Whether a line read in the column at x shows text: the whole of it,
    // or, where the line runs off the screen (the second column's long
    // ones), as many of its characters as fit.
    bool shows(const std::string& line, float x, const std::string& text) const {
        size_t n = text.size();
        while (n > 0 && x + reader.textWidth(text.substr(0, n)) > kScreenWidth) --n;
        return n == text.size() ? line == text : n > 0 && line.compare(0, n, text, 0, n) == 0;
    }
};

TEST_P(ProgramKeys, StepTheirFighterForwardInTheirStyle) {
    const KeyStep& step = GetParam();
    const float moverX = step.firstFighter ? kActor1X : kActor2X;
    const float otherX = step.firstFighter ? kActor2X : kActor1X;
    const auto mover = [&](const Screenshot& s) { return step.firstFighter ? leftFigure(s) : rightFigure(s); };
    const auto other = [&](const Screenshot& s) { return step.firstFighter ? rightFigure(s) : leftFigure(s); };
    const double forward = step.firstFighter ? 1.0 : -1.0;  // towards the opponent, in x
    Screenshot before;
    waitForIdle("before", before);

    ASSERT_TRUE(session->key(step.key)) << session->error();
    Screenshot stepping;
    ASSERT_TRUE(session->waitForScreenshot(
        "stepping", [&](const Screenshot& s) { return shows(statusOf(s, moverX).action, moverX, step.action); }, 10,
        stepping))
        << statusOf(stepping, moverX).action;
    const std::string animation = statusOf(stepping, moverX).animation;
    EXPECT_TRUE(shows(animation, moverX, step.animation)) << animation;
    EXPECT_EQ(statusOf(stepping, otherX).action, "idle") << "the other fighter is not driven by " << step.key;

    Screenshot after;
    waitForIdle("after", after);
    EXPECT_GT(forward * (mover(after).centreX() - mover(before).centreX()), step.pixelsForward)
        << "moved towards the opponent";
    EXPECT_NEAR(other(after).centreX(), other(before).centreX(), 10.0) << "the opponent stayed";
    EXPECT_NEAR(mover(after).y1, kFeetY, 4) << "still on the floor";
}

INSTANTIATE_TEST_SUITE_P(OneToFour, ProgramKeys,
                         ::testing::Values(KeyStep{"1", true, "step_forward amateur", "step_amateur.anim", 20.0},
                                           KeyStep{"2", true, "step_forward energetic", "step_energetic.anim", 40.0},
                                           KeyStep{"3", false, "step_forward amateur", "step_amateur.anim", 20.0},
                                           KeyStep{"4", false, "step_forward energetic", "step_energetic.anim", 40.0}),
                         [](const ::testing::TestParamInfo<KeyStep>& info) {
                             return std::string("Key") + info.param.key;
                         });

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
    EXPECT_EQ(shot.count(0, 0, kScreenWidth, kSceneTop, isLit), 0) << "no rate";
    EXPECT_EQ(shot.count(0, kLabelTop, kScreenWidth, kScreenHeight, isLit), 0) << "no labels or status lines";
    EXPECT_NE(session.stdoutText().find("IMG_Load: "), std::string::npos) << session.stdoutText();

    expectClosesNormally(session);
}

}  // namespace
