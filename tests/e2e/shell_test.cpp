// The application shell end to end: the real viewer on a virtual display, in
// an empty working directory (no content: the scene is the floor, the corner
// markers and the lights).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {


bool isRed(const Screenshot::Pixel& p) { return p[0] > 150 && p[1] < 80 && p[2] < 80; }
bool isGreen(const Screenshot::Pixel& p) { return p[1] > 150 && p[0] < 80 && p[2] < 80; }
bool isBlue(const Screenshot::Pixel& p) { return p[2] > 150 && p[0] < 80 && p[1] < 80; }
bool isBlack(const Screenshot::Pixel& p) { return p[0] + p[1] + p[2] < 30; }
bool isLit(const Screenshot::Pixel& p) { return !isBlack(p); }
bool isGrey(const Screenshot::Pixel& p) {
    return std::abs(p[0] - p[1]) <= 3 && std::abs(p[1] - p[2]) <= 3 && p[0] >= 60 && p[0] <= 200;
}

// The start view: the two far corner markers stand at the left and right
// edges, level with the eye, each showing its red, green and blue arrow in
// the band round the horizon; everything between them is black.
constexpr int kMarkerTop = kHorizonY - 84;
constexpr int kMarkerBottom = kHorizonY + 36;
constexpr int kMarkerWidth = 120;
struct MarkerCounts {
    int red = 0, green = 0, blue = 0;
};
MarkerCounts markersIn(const Screenshot& shot, int x0, int x1) {
    MarkerCounts c;
    c.red = shot.count(x0, kMarkerTop, x1, kMarkerBottom, isRed);
    c.green = shot.count(x0, kMarkerTop, x1, kMarkerBottom, isGreen);
    c.blue = shot.count(x0, kMarkerTop, x1, kMarkerBottom, isBlue);
    return c;
}
bool showsStartView(const Screenshot& shot) {
    const MarkerCounts left = markersIn(shot, 0, kMarkerWidth),
                       right = markersIn(shot, kScreenWidth - kMarkerWidth, kScreenWidth);
    return left.red > 20 && left.green > 20 && left.blue > 20 && right.red > 20 && right.green > 20 &&
           right.blue > 20;
}

// The middle of the view: a 400 by 300 box round the centre.
constexpr ScreenRect kMiddle{kScreenCentreX - 200, kHorizonY - 150, kScreenCentreX + 200, kHorizonY + 150};
int greyInTheMiddle(const Screenshot& shot) {
    return shot.count(kMiddle.x0, kMiddle.y0, kMiddle.x1, kMiddle.y1, isGrey);
}
constexpr int kMiddlePixels = 400 * 300;

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        session = std::make_unique<ViewerSession>(workingDir.path(), ViewerSession::artifactDirForCurrentTest());
        ASSERT_TRUE(session->start()) << session->error();
        ASSERT_TRUE(session->waitForWindow(15)) << session->error();
    }
    // Waits until the first frames are on screen: the viewer is in its loop.
    void waitForStartView(Screenshot& shot) {
        ASSERT_TRUE(session->waitForScreenshot("start", showsStartView, 15, shot)) << session->error();
    }

    TempDir workingDir;
    std::unique_ptr<ViewerSession> session;
};

TEST_F(Shell, StartsWithItsThreeLinesInA1024By768WindowTitledTheDravik) {
    ASSERT_TRUE(session->waitForStdout(kViewerStartLines, 10)) << session->error();
    EXPECT_EQ(session->stdoutText().rfind(kViewerStartLines, 0), 0u) << "the first lines, in order: "
                                                                << session->stdoutText();

    std::string name, geometry;
    ASSERT_EQ(session->runOnDisplay({"xdotool", "getwindowname", session->windowId()}, &name), 0);
    EXPECT_EQ(name, "The Dravik\n");
    ASSERT_EQ(session->runOnDisplay({"xdotool", "getwindowgeometry", "--shell", session->windowId()}, &geometry), 0);
    EXPECT_NE(geometry.find("WIDTH=1024\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=768\n"), std::string::npos) << geometry;
}

TEST_F(Shell, FromTheStartTheCornerMarkersShowRedGreenAndBlueArrows) {
    Screenshot shot;
    waitForStartView(shot);
    const MarkerCounts left = markersIn(shot, 0, kMarkerWidth),
                       right = markersIn(shot, kScreenWidth - kMarkerWidth, kScreenWidth);
    EXPECT_GT(left.red, 20);
    EXPECT_GT(left.green, 20);
    EXPECT_GT(left.blue, 20);
    EXPECT_GT(right.red, 20);
    EXPECT_GT(right.green, 20);
    EXPECT_GT(right.blue, 20);
    // Green arrows stand up from the eye line (the horizon), markers only there.
    EXPECT_GT(shot.count(0, kHorizonY - 54, kMarkerWidth, kHorizonY, isGreen), 20);
    EXPECT_EQ(shot.count(0, 0, kScreenWidth, kMarkerTop, isLit), 0) << "nothing above the markers";
    EXPECT_EQ(shot.count(0, kMarkerBottom, kScreenWidth, kScreenHeight, isLit), 0)
        << "nothing below them: the floor is edge-on";
    EXPECT_EQ(shot.count(150, kMarkerTop, kScreenWidth - 150, kMarkerBottom, isLit), 0) << "nothing between them";
}

// Dragging down with the left button raises the camera (0.5 rad for 50
// pixels): it then looks down on the floor, which fills the middle; its far
// edge stands about 14 degrees above the centre, with black sky over it.
TEST_F(Shell, ALeftDragDownwardsShowsTheGreyFloorInTheMiddle) {
    Screenshot before;
    waitForStartView(before);
    EXPECT_EQ(greyInTheMiddle(before), 0);

    ASSERT_TRUE(session->dragBy(1, 0, 50)) << session->error();
    Screenshot after;
    ASSERT_TRUE(session->waitForScreenshot(
        "after-left-drag", [](const Screenshot& s) { return greyInTheMiddle(s) == kMiddlePixels; }, 10, after))
        << session->error() << " (grey pixels in the middle: " << greyInTheMiddle(after) << " of " << kMiddlePixels
        << ")";
    // Looked down on, the floor's far edge stands below row 120 and the
    // floor fills every row from 600 down.
    const int skyBottom = 120, floorTop = 600;
    EXPECT_EQ(after.count(kMiddle.x0, 0, kMiddle.x1, skyBottom, isLit), 0) << "sky above the far edge";
    EXPECT_EQ(after.count(0, floorTop, kScreenWidth, kScreenHeight, isGrey), kScreenWidth * (kScreenHeight - floorTop))
        << "floor down to the bottom";
}

// Dragging down with the right button backs the camera away (0.1 units per
// pixel: from 10 to 15), so the scene looks smaller: the markers move in
// from the edges and their arrows shrink.
TEST_F(Shell, ARightDragChangesTheApparentSizeOfTheScene) {
    Screenshot before;
    waitForStartView(before);
    int bx0, by0, bx1, by1;
    ASSERT_TRUE(before.bounds(isLit, bx0, by0, bx1, by1));

    ASSERT_TRUE(session->dragBy(3, 0, 50)) << session->error();
    Screenshot after;
    int ax0 = 0, ay0 = 0, ax1 = 0, ay1 = 0;
    const bool shrank = session->waitForScreenshot(
        "after-right-drag",
        [&](const Screenshot& s) { return s.bounds(isLit, ax0, ay0, ax1, ay1) && ax1 - ax0 < bx1 - bx0 - 150; },
        10, after);
    ASSERT_TRUE(shrank) << session->error() << " (lit width " << bx1 - bx0 << " before, " << ax1 - ax0 << " after)";
    EXPECT_LT(ay1 - ay0, by1 - by0) << "the arrows look shorter too";
    EXPECT_GT(markersIn(after, 0, kScreenCentreX).green, 0) << "the left marker is still in view";
    EXPECT_GT(markersIn(after, kScreenCentreX, kScreenWidth).green, 0) << "the right marker is still in view";
    EXPECT_GT(ax0, bx0 + 50) << "the left marker moved in";
    EXPECT_LT(ax1, bx1 - 50) << "the right marker moved in";
}

TEST_F(Shell, QEndsTheProcessWithStatusOneAndPrintsNothingMore) {
    Screenshot shot;
    waitForStartView(shot);
    const std::string printedBefore = session->stdoutText();
    EXPECT_EQ(printedBefore.rfind(kViewerStartLines, 0), 0u) << printedBefore;

    ASSERT_TRUE(session->key("q")) << session->error();
    ExitStatus status;
    ASSERT_TRUE(session->waitForExit(10, status)) << session->error();
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(session->stdoutText(), printedBefore);
}

// What a window manager does when the user closes the window: SDL turns it
// into a quit request and the viewer leaves its loop the ordinary way.
TEST_F(Shell, ClosingTheWindowEndsTheViewerWithStatusZero) {
    Screenshot shot;
    waitForStartView(shot);
    const std::string printedBefore = session->stdoutText();

    expectClosesNormally(*session);
    EXPECT_EQ(session->stdoutText(), printedBefore + "Quiting SDL.\nQuiting....\n");
    EXPECT_EQ(session->stderrText(), "") << "standard error stays quiet";
}

}  // namespace
