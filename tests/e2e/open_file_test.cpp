// `dravik FILE` end to end: the walking-man glTF sample named on the command
// line is imported into the cache under $XDG_CACHE_HOME and shown, framed;
// a second run finds the folder and imports nothing; a file the importer
// refuses ends the viewer with the importer's own line and status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/sha256.h"
#include "support/overlay_reader.h"
#include "support/program_run.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {


std::string viewerPath() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/dravik";
}

// Pixels that differ between two shots in the scene band.
int movedPixels(const Screenshot& a, const Screenshot& b) {
    int n = 0;
    for (int y = kSceneTop; y < kSceneBottom; ++y)
        for (int x = kMarkerMargin; x < kScreenWidth - kMarkerMargin; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

bool isMan(const Screenshot::Pixel& p) {
    const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
    return high > 180 || high - low > 40;
}

// The bounds of the man's pixels in the scene band between columns fromX
// and toX.
Figure manIn(const Screenshot& shot, int fromX, int toX) {
    Figure f;
    int pixels = 0;
    for (int y = kSceneTop; y < kSceneBottom; ++y)
        for (int x = fromX; x < toX; ++x) {
            if (!isMan(shot.pixel(x, y))) continue;
            ++pixels;
            if (!f.found) f = {true, x, y, x + 1, y + 1};
            f.x0 = std::min(f.x0, x);
            f.x1 = std::max(f.x1, x + 1);
            f.y0 = std::min(f.y0, y);
            f.y1 = std::max(f.y1, y + 1);
        }
    f.found = pixels > 500;
    return f;
}

class OpenFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The viewer and the importer inherit it.
        ASSERT_EQ(setenv("XDG_CACHE_HOME", cache.path().c_str(), 1), 0);
        std::string hash, error;
        ASSERT_TRUE(sha256OfFile(model, hash, error)) << error;
        folder = cache.path() + "/dravik/" + hash;
    }

    // Runs the viewer on the model from elsewhere until the walking man
    // shows on both sides, framed, and walks; then closes it.
    void showWalkingMan(const std::string& run) {
        ViewerSession session(elsewhere.path(), ViewerSession::artifactDirForCurrentTest() + "/" + run);
        session.setViewerArguments({model});
        ASSERT_TRUE(session.start()) << session.error();
        ASSERT_TRUE(session.waitForWindow(30)) << session.error() << "\n" << session.stderrText();
        OverlayReader reader;
        ASSERT_TRUE(reader.load(folder)) << reader.error();
        // The first characters only: over the floor a line does not end in black.
        const auto line = [&](const Screenshot& s, int row, int chars) {
            return reader.readLine(s, 0, kLineTop[row], OverlayReader::kStatusAlphabet, chars);
        };
        // The walking man is white with blue and green bands, unlike the grey
        // floor and the black sky behind him.
        Screenshot first;
        Figure left, right;
        ASSERT_TRUE(session.waitForScreenshot(
            "start",
            [&](const Screenshot& s) {
                left = manIn(s, kMarkerMargin, kScreenCentreX);
                right = manIn(s, kScreenCentreX, kScreenWidth - kMarkerMargin);
                return left.found && right.found;
            },
            20, first))
            << session.error() << "\nstderr:\n" << session.stderrText();
        EXPECT_EQ(line(first, 0, 4), "idle");
        EXPECT_EQ(line(first, 1, 5), "clip0");
        // Framed: the two figures together span a good part of the width.
        EXPECT_GT(right.x1 - left.x0, 256) << "framed";
        EXPECT_GT(left.y1 - left.y0, 150) << "a standing figure, seen from close by";
        // Its idle is the walk: the figures move from frame to frame.
        Screenshot later;
        EXPECT_TRUE(session.waitForScreenshot(
            "walking", [&](const Screenshot& s) { return movedPixels(first, s) > 500; }, 20, later))
            << session.error();
        EXPECT_EQ(session.stdoutText(), kViewerStartLines) << "everything loads without a message";
        expectClosesNormally(session);
        stderrOfRun = session.stderrText();
    }

    const std::string model = std::string(DRAVIK_TEST_DATA_DIR) + "/gltf/CesiumMan/CesiumMan.glb";
    TempDir cache, elsewhere;
    std::string folder;
    std::string stderrOfRun;
};

TEST_F(OpenFile, ImportsTheFileOnceShowsTheWalkingManAndReusesTheImportNextTime) {
    showWalkingMan("first");
    EXPECT_EQ(stderrOfRun, "dravik: imported " + model + " into " + folder + "\n");
    struct stat before;
    ASSERT_EQ(stat((folder + "/import.txt").c_str(), &before), 0);

    showWalkingMan("second");
    EXPECT_EQ(stderrOfRun, "dravik: " + model + " was imported before, into " + folder + "\n");
    struct stat after;
    ASSERT_EQ(stat((folder + "/import.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same folder, not written again";
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// Before any window: the importer's one line on standard error, status 1,
// and nothing left in the cache.
TEST_F(OpenFile, AFileTheImporterRefusesEndsWithItsLineAndStatusOne) {
    const std::string broken = elsewhere.write("broken.glb", std::string("glTF\x02\0\0\0\xff\xff\xff\x7f", 12));
    ProgramRun run;
    run.argv = {viewerPath(), broken};
    run.unsetVariables = {"DISPLAY"};
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.code, 1) << result.describe();
    EXPECT_EQ(result.stdoutText, "Created new Camera id 0 \n") << result.describe();
    const std::string& err = result.stderrText;
    EXPECT_EQ(err.rfind("dravik-import: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    struct stat info;
    std::string hash, error;
    ASSERT_TRUE(sha256OfFile(broken, hash, error));
    EXPECT_NE(stat((cache.path() + "/dravik/" + hash).c_str(), &info), 0) << "no folder for a refused file";
}

}  // namespace
