// A morph target's weight set by hand in the real viewer: SimpleMorph is
// imported with dravik-import, the viewer runs in the folder on a virtual
// display, and "t" then "w" hold its first target at 0 over the bind pose's
// default weights; four more presses bring it to 1. The status line names
// the targets and their weights, and the shape on screen changes with them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/imported_viewer.h"
#include "import/import_run.h"
#include "support/overlay_reader.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

// Everything the status line can show for this file.
const char* const kMorphStatusAlphabet = " abcdefghijklmnopqrstuvwxyz0123456789.,=";

// Pixels that differ between two shots below the overlay's top lines and
// above the fighters' labels.
int differingScenePixels(const Screenshot& a, const Screenshot& b) {
    int count = 0;
    for (int y = 120; y < 640; ++y)
        for (int x = 0; x < a.width(); ++x) count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

TEST(MorphInViewer, TheWeightKeyStepsOneTargetAndTheStatusLineNamesTheWeights) {
    TempDir temp;
    const std::string dir = temp.file("simple_morph");
    ImportedViewer viewer;
    ASSERT_NO_FATAL_FAILURE(
        startOnImport(std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/SimpleMorph/SimpleMorph.gltf", dir, viewer));
    const OverlayReader& reader = viewer.reader;
    ViewerSession& session = *viewer.session;
    const auto status = [&](const Screenshot& s) { return reader.readLine(s, 10.0f, kStatusTop, kMorphStatusAlphabet); };
    // The status must read the same on two shots in a row: a paused frame.
    const auto waitForStatus = [&](const std::string& name, const std::string& text, Screenshot& shot) {
        Screenshot previous;
        return session.waitForScreenshot(
            name,
            [&](const Screenshot& s) {
                const bool same = previous.valid() && differingScenePixels(previous, s) == 0;
                previous = s;
                return same && status(s) == text;
            },
            30, shot);
    };

    Screenshot start;
    ASSERT_TRUE(session.screenshot("start", start));
    EXPECT_EQ(status(start), "") << "no status line before a key";

    ASSERT_TRUE(session.key("t"));
    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "bind-pose", [&](const Screenshot& s) { return status(s) == "bind pose, mesh0.0=0.50, mesh0.1=0.50"; }, 30,
        shot))
        << status(shot);

    ASSERT_TRUE(session.key("w"));
    Screenshot atZero;
    ASSERT_TRUE(waitForStatus("held-at-0", "paused, bind pose, mesh0.0=0.00, mesh0.1=0.50", atZero)) << status(atZero);
    for (int press = 0; press < 4; ++press) ASSERT_TRUE(session.key("w"));
    Screenshot atOne;
    ASSERT_TRUE(waitForStatus("held-at-1", "paused, bind pose, mesh0.0=1.00, mesh0.1=0.50", atOne)) << status(atOne);
    EXPECT_GT(differingScenePixels(atZero, atOne), 500) << "the shape moves with the weight";

    // The press after 1 holds the next target at 0; the first goes back to its default.
    ASSERT_TRUE(session.key("w"));
    Screenshot next;
    ASSERT_TRUE(waitForStatus("next-target", "paused, bind pose, mesh0.0=0.50, mesh0.1=0.00", next)) << status(next);
    EXPECT_GT(differingScenePixels(atOne, next), 500);

    EXPECT_EQ(session.stderrText().find("rror"), std::string::npos) << session.stderrText();
    expectClosesNormally(session);
}

}  // namespace
