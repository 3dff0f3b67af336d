// FBX and COLLADA characters in the unchanged viewer: dravik-import turns
// each FBX and COLLADA test file into a folder, the real viewer runs in it
// on a virtual display: no load message, both figures drawn, and it ends
// normally when its window is closed.
#include <gtest/gtest.h>

#include <algorithm>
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

// Lit pixels of the scene band between x0 and x1, away from the corner markers.
int litIn(const Screenshot& shot, int x0, int x1) { return shot.count(x0, kSceneTop, x1, kSceneBottom, isLit); }

struct Input {
    const char* file;  // under tests/data
    // Blender's half-skinned quad lies nearly flat, its face up: from the
    // camera at the floor's height it is seen edge-on or from behind.
    bool seen;
};

class AssimpImportInViewer : public ::testing::TestWithParam<Input> {};

TEST_P(AssimpImportInViewer, LoadsWithoutAMessageShowsBothFiguresAndEnds) {
    TempDir temp;
    const std::string input = std::string(DRAVIK_TEST_DATA_DIR) + "/" + GetParam().file;
    const std::string dir = temp.file("imported");
    ImportedViewer viewer;
    ASSERT_NO_FATAL_FAILURE(startOnImport(input, dir, viewer));
    const OverlayReader& reader = viewer.reader;
    ViewerSession& session = *viewer.session;
    const auto action = [&](const Screenshot& s, float x) {
        return reader.readLine(s, x, kLineTop[0], OverlayReader::kStatusAlphabet);
    };
    Screenshot shot;
    ASSERT_TRUE(session.waitForScreenshot(
        "start",
        [&](const Screenshot& s) {
            const bool figures = litIn(s, kMarkerMargin, kScreenCentreX) > 50 && litIn(s, kScreenCentreX, kScreenWidth - kMarkerMargin) > 50;
            return (figures || !GetParam().seen) && action(s, kActor1X) == "idle" && action(s, kActor2X) == "idle";
        },
        20, shot))
        << session.error() << "\nstdout:\n"
        << session.stdoutText();
    EXPECT_EQ(session.stdoutText(), kViewerStartLines) << "every file of the imported folder loads without a message";
    expectClosesNormally(session);
}

INSTANTIATE_TEST_SUITE_P(TestFiles, AssimpImportInViewer,
                         ::testing::Values(Input{"fbx/maya_game_sausage_7500_binary_wiggle.fbx", true},
                                           Input{"fbx/blender_293_half_skinned_7400_binary.fbx", false},
                                           Input{"fbx/morph_cube_7400_ascii.fbx", true},
                                           Input{"collada/RiggedSimple.dae", true}),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             std::string name = info.param.file;
                             name = name.substr(name.find('/') + 1);
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

}  // namespace
