// The crowd end to end: the real viewer with the baked demo content and
// "--crowd 100" on a virtual display. The grid of copies stands behind the
// fighters, the copies move, "i" shows the update's and the drawing's share
// of the frame, and the window closes as ever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/overlay_reader.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

std::string buildDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return build ? build : ".";
}
std::string contentDir() { return buildDir() + "/content"; }

// Lit pixels of the scene band in rows [y0, y1) left and right of the
// fighters, who stand in the middle third.
int litBesideTheFighters(const Screenshot& shot, int y0, int y1) {
    auto lit = [](const Screenshot::Pixel& p) { return isLit(p); };
    return shot.count(kMarkerMargin, y0, 340, y1, lit) + shot.count(684, y0, kScreenWidth - kMarkerMargin, y1, lit);
}

int differingPixels(const Screenshot& a, const Screenshot& b, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kScreenWidth; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

}  // namespace

TEST(CrowdViewer, AHundredCopiesStandOnAGridMoveAndTheWindowClosesNormally) {
    OverlayReader reader;
    ASSERT_TRUE(reader.load(contentDir())) << reader.error() << " (is the content baked?)";
    ViewerSession session(contentDir(), ViewerSession::artifactDirForCurrentTest());
    session.setViewerArguments({"--crowd", "100"});
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.waitForWindow(15)) << session.error();
    ASSERT_TRUE(session.waitForStdout("Crowd of 100 figures on ", 15)) << session.stdoutText();

    // Without a crowd, nothing but the floor's far edge is lit beside the
    // fighters; with it, rows of copies are.
    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "grid", [&](const Screenshot& s) { return litBesideTheFighters(s, kSceneTop, kSceneBottom) > 2000; }, 15,
        shot))
        << "lit beside the fighters: " << litBesideTheFighters(shot, kSceneTop, kSceneBottom);
    // The copies play their clips: the grid moves.
    Screenshot later;
    ASSERT_TRUE(session.waitForScreenshot(
        "moved", [&](const Screenshot& s) { return differingPixels(shot, s, 120, 640) > 200; }, 15, later));

    // "i": the frame time, then the update's and the drawing's share.
    ASSERT_TRUE(session.key("i")) << session.error();
    const std::regex times("update [0-9]+\\.[0-9][0-9] ms, draw [0-9]+\\.[0-9][0-9] ms");
    std::string seen;
    Screenshot timed;
    EXPECT_TRUE(session.waitForScreenshot(
        "times",
        [&](const Screenshot& s) {
            seen = reader.readLine(s, 370, 24, " updaterwms,.0123456789");
            return std::regex_match(seen, times);
        },
        15, timed))
        << "read \"" << seen << "\"";

    expectClosesNormally(session, 15);
    const std::string printed = session.stdoutText();
    EXPECT_EQ(printed.rfind("Created new Camera id 0 \nInitializing SDL.\nSDL initialized.\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Quiting SDL.\nQuiting....\n"), std::string::npos) << printed;
}
