// An imported character in the unchanged viewer: dravik-import turns the
// walking-man glTF sample into a folder, the real viewer runs in it on a
// virtual display, and its screen and overlay are read back: no load
// message, both figures standing on the floor, keys 1 to 4 playing the
// clips the repertoire maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "import/import_run.h"
#include "support/overlay_reader.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {




class ImportedInViewer : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string input = std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/CesiumMan/CesiumMan.glb";
        dir = temp.file("cesium");
        const ImportRun run = runDravikImport(input, dir);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(reader.load(dir)) << reader.error();
        session = std::make_unique<ViewerSession>(dir, ViewerSession::artifactDirForCurrentTest());
        ASSERT_TRUE(session->start()) << session->error();
        ASSERT_TRUE(session->waitForWindow(15)) << session->error();
    }

    std::string line(const Screenshot& shot, float x, int row) const {
        return reader.readLine(shot, x, kLineTop[row], OverlayReader::kStatusAlphabet);
    }

    bool waitForLine(const std::string& name, float x, int row, const std::string& prefix, Screenshot& shot) {
        return session->waitForScreenshot(
            name, [&](const Screenshot& s) { return line(s, x, row).rfind(prefix, 0) == 0; }, 20, shot);
    }

    TempDir temp;
    std::string dir;
    OverlayReader reader;
    std::unique_ptr<ViewerSession> session;
};

TEST_F(ImportedInViewer, TheWalkingManLoadsStandsOnTheFloorAndPlaysKeysOneToFour) {
    Screenshot shot;
    ASSERT_TRUE(session->waitForScreenshot(
        "start",
        [&](const Screenshot& s) {
            return leftFigure(s).found && rightFigure(s).found &&
                   line(s, kActor1X, 0) == "idle" && line(s, kActor2X, 0) == "idle";
        },
        20, shot))
        << session->error() << "\nstdout:\n"
        << session->stdoutText();
    EXPECT_EQ(session->stdoutText(), kViewerStartLines) << "every file of the imported folder loads without a message";
    EXPECT_EQ(line(shot, kActor1X, 1), "clip0.anim");

    // Standing on the floor (its edge-on line is y = 385 from the camera's
    // height) and about as tall as the demo fighters (1.8 units).
    const Figure left = leftFigure(shot), right = rightFigure(shot);
    EXPECT_NEAR(left.y1, 385, 6) << "feet on the floor";
    EXPECT_NEAR(right.y1, 385, 6) << "feet on the floor";
    EXPECT_GT(left.y1 - left.y0, 120) << "a standing figure";

    ASSERT_TRUE(session->key("1"));
    ASSERT_TRUE(waitForLine("key1", kActor1X, 0, "step_forward amateur", shot)) << line(shot, kActor1X, 0);
    EXPECT_EQ(line(shot, kActor1X, 1), "clip0.anim");
    ASSERT_TRUE(session->key("2"));
    ASSERT_TRUE(waitForLine("key2", kActor1X, 0, "step_forward energetic", shot)) << line(shot, kActor1X, 0);
    EXPECT_EQ(line(shot, kActor1X, 1), "clip0.anim");
    ASSERT_TRUE(session->key("3"));
    // The second column starts at x = 824, so long lines run off the screen.
    ASSERT_TRUE(waitForLine("key3", kActor2X, 0, "step_forward am", shot)) << line(shot, kActor2X, 0);
    ASSERT_TRUE(session->key("4"));
    ASSERT_TRUE(waitForLine("key4", kActor2X, 0, "step_forward en", shot)) << line(shot, kActor2X, 0);
    // Both go back to idle when their steps end.
    ASSERT_TRUE(session->waitForScreenshot(
        "idle again",
        [&](const Screenshot& s) { return line(s, kActor1X, 0) == "idle" && line(s, kActor2X, 0) == "idle"; }, 20,
        shot));
    EXPECT_EQ(session->stdoutText(), kViewerStartLines);
    expectClosesNormally(*session);
}

}  // namespace
