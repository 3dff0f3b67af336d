// scripts/run.sh without a display, against this build (--no-build) and a
// copy of the baked content: it passes when the viewer loads everything and
// fails, with one line saying why, when the viewer reports a load error.
// A run that shows an empty scene is a failed run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/viewer_session.h"

namespace {

namespace fs = std::filesystem;

const char* const kCleanRunLines =
    "Created new Camera id 0 \nInitializing SDL.\nSDL initialized.\nQuiting SDL.\nQuiting....\n";

std::string buildDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return build ? build : ".";
}

std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct RunScriptCase {
    const char* name;
    // Spoils the copied content folder; nullptr leaves it whole.
    std::function<void(const std::string& content)> spoil;
    // What the one line on standard error names; nullptr: the run passes.
    const char* reason;
};

void PrintTo(const RunScriptCase& c, std::ostream* out) { *out << c.name; }

class RunScript : public ::testing::TestWithParam<RunScriptCase> {};

TEST_P(RunScript, PassesOnlyWhenTheViewerLoadedAllItsContent) {
    const RunScriptCase& c = GetParam();
    TempDir content;
    std::error_code ec;
    fs::copy(buildDir() + "/content", content.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << "cannot copy the baked content: " << ec.message();
    ASSERT_TRUE(fs::exists(content.file("Tahoma.bmp"))) << "the content is not baked";
    if (c.spoil) c.spoil(content.path());

    const std::string out = ViewerSession::artifactDirForCurrentTest();
    fs::remove_all(out, ec);
    ProgramRun run;
    run.argv = {std::string(DRAVIK_SOURCE_DIR) + "/scripts/run.sh", "--no-build", "--build", buildDir(),
                "--content", content.path(), "--out", out};
    run.unsetVariables = {"DISPLAY"};
    const ProgramResult result = runProgram(run);
    ASSERT_TRUE(result.exited) << result.describe();
    const std::string printed = readWhole(out + "/viewer-stdout.txt");

    if (!c.reason) {
        EXPECT_EQ(result.code, 0) << result.describe();
        EXPECT_EQ(result.stderrText, "");
        EXPECT_EQ(printed, kCleanRunLines);
    } else {
        EXPECT_EQ(result.code, 1) << result.describe();
        EXPECT_EQ(std::count(result.stderrText.begin(), result.stderrText.end(), '\n'), 1) << result.stderrText;
        EXPECT_EQ(result.stderrText.rfind("run: ", 0), 0u) << result.stderrText;
        EXPECT_NE(result.stderrText.find(c.reason), std::string::npos) << result.stderrText;
        EXPECT_NE(printed.find(c.reason), std::string::npos) << "the kept output: " << printed;
        // The viewer itself ran to its ordinary end: it is the script that
        // turns the load error into a failure.
        EXPECT_NE(printed.find("Quiting SDL.\nQuiting....\n"), std::string::npos) << printed;
    }
    EXPECT_GT(fs::file_size(out + "/screenshot.png", ec), 0u) << "no screenshot";
    EXPECT_NE(result.stdoutText.find("SDL initialized.\n"), std::string::npos)
        << "the viewer's output is shown too: " << result.stdoutText;
}

void removeFile(const std::string& content, const char* name) { fs::remove(content + "/" + name); }

void truncateFile(const std::string& content, const char* name, std::uintmax_t size) {
    fs::resize_file(content + "/" + name, size);
}

INSTANTIATE_TEST_SUITE_P(
    Content, RunScript,
    ::testing::Values(
        RunScriptCase{"Whole", nullptr, nullptr},
        RunScriptCase{"WithoutTheFontPicture", [](const std::string& d) { removeFile(d, "Tahoma.bmp"); },
                      "IMG_Load: Couldn't open Tahoma.bmp"},
        RunScriptCase{"WithoutTheActorFile", [](const std::string& d) { removeFile(d, "dravik.xml"); },
                      "Error loading actor file: dravik.xml"},
        // The skeleton's message has no line break: it is found mid-line.
        RunScriptCase{"WithATruncatedSkeleton", [](const std::string& d) { truncateFile(d, "fighter.skel", 10); },
                      "Error loading skeleton"}),
    [](const ::testing::TestParamInfo<RunScriptCase>& info) { return std::string(info.param.name); });

}  // namespace
