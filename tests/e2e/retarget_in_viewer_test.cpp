// A capture on the demo fighter in the unchanged viewer: dravik-import puts
// the CMU walk on the baked demo content with --action, the real viewer runs
// in the folder on a virtual display, and key 1 makes the first fighter walk
// to the capture: the overlay names the capture's clip and the figure moves
// across the screen, feet on the floor; with a second capture as the other
// style, keys 1 to 4 play the two on both fighters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "e2e/imported_viewer.h"
#include "import/import_run.h"
#include "support/overlay_reader.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {


TEST(RetargetedInViewer, KeyOneWalksTheDemoFighterToTheCapture) {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    const std::string content = std::string(build ? build : ".") + "/content";
    TempDir temp;
    const std::string dir = temp.file("walking_fighter");
    ImportedViewer viewer;
    ASSERT_NO_FATAL_FAILURE(startOnImport(content + " --motion " + std::string(DRAVIK_TEST_DATA_DIR) +
                                              "/bvh/cmu_12_01_walk.bvh --action step_forward:amateur=cmu_12_01_walk",
                                          dir, viewer));
    const OverlayReader& reader = viewer.reader;
    ViewerSession& session = *viewer.session;
    auto line = [&](const Screenshot& s, int row) {
        return reader.readLine(s, 0.0f, kLineTop[row], OverlayReader::kStatusAlphabet);
    };

    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "start", [&](const Screenshot& s) { return leftFigure(s).found && line(s, 0) == "idle"; }, 20,
        shot))
        << session.error() << "\nstdout:\n"
        << session.stdoutText();
    EXPECT_EQ(session.stdoutText(), kViewerStartLines) << "every file of the folder loads without a message";
    const Figure standing = leftFigure(shot);

    ASSERT_TRUE(session.key("1"));
    ASSERT_TRUE(session.waitForScreenshot(
        "walking",
        [&](const Screenshot& s) {
            const Figure f = leftFigure(s);
            return line(s, 0) == "step_forward amateur" && line(s, 1) == "cmu_12_01_walk.anim" && f.found &&
                   std::fabs(f.centreX() - standing.centreX()) > 25;
        },
        20, shot))
        << line(shot, 0) << " / " << line(shot, 1);
    const Figure walking = leftFigure(shot);
    EXPECT_NEAR(walking.y1, standing.y1, 8) << "feet on the floor while walking";
    EXPECT_GT(walking.y1 - walking.y0, 0.8 * (standing.y1 - standing.y0)) << "upright while walking";
    EXPECT_EQ(session.stdoutText(), kViewerStartLines);
    expectClosesNormally(session);
}

// Two captures as the two styles of stepping forward: keys 1 and 2 play
// them on the first fighter, 3 and 4 on the second, each overlay naming the
// capture's clip (the second column runs off the screen: its prefix).
TEST(RetargetedInViewer, KeysOneToFourPlayTheTwoCapturesAsTheStyles) {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    const std::string content = std::string(build ? build : ".") + "/content";
    const std::string bvh = std::string(DRAVIK_TEST_DATA_DIR) + "/bvh/";
    TempDir temp;
    ImportedViewer viewer;
    ASSERT_NO_FATAL_FAILURE(startOnImport(content + " --motion " + bvh + "cmu_12_01_walk.bvh --motion " + bvh +
                                              "cmu_131_03.bvh --action step_forward:amateur=cmu_12_01_walk" +
                                              " --action step_forward:energetic=cmu_131_03",
                                          temp.file("two_captures"), viewer));
    ViewerSession& session = *viewer.session;
    auto line = [&](const Screenshot& s, float x, int row) {
        return viewer.reader.readLine(s, x, kLineTop[row], OverlayReader::kStatusAlphabet);
    };
    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "start", [&](const Screenshot& s) { return line(s, kActor1X, 0) == "idle" && line(s, kActor2X, 0) == "idle"; },
        20, shot))
        << session.error();
    struct Press {
        const char* key;
        float x;
        const char* style;  // the overlay's first line, or its start
        const char* clip;   // its second line, or its start
    };
    const Press presses[] = {
        {"1", kActor1X, "step_forward amateur", "cmu_12_01_walk.anim"},
        {"2", kActor1X, "step_forward energetic", "cmu_131_03.anim"},
        {"3", kActor2X, "step_forward am", "cmu_12_01"},
        {"4", kActor2X, "step_forward en", "cmu_131_0"},
    };
    for (const Press& p : presses) {
        ASSERT_TRUE(session.key(p.key));
        ASSERT_TRUE(session.waitForScreenshot(
            std::string("key") + p.key,
            [&](const Screenshot& s) {
                return line(s, p.x, 0).rfind(p.style, 0) == 0 && line(s, p.x, 1).rfind(p.clip, 0) == 0;
            },
            20, shot))
            << "key " << p.key << ": " << line(shot, p.x, 0) << " / " << line(shot, p.x, 1);
    }
    EXPECT_EQ(session.stdoutText(), kViewerStartLines);
    expectClosesNormally(session);
}

}  // namespace
