// Every offline program's command line: "--help" and "-h" print its usage on
// standard output with status 0, and arguments it cannot use print a reason
// and the usage on standard error with status 2. Neither touches the working
// folder: a refused or help run writes nothing (dravik-bake once baked the
// whole content into a folder named "--help").
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace {

enum class Answer { Usage, Refusal };

// One row of the table at the end of the file. The tool is a bare program name, used to look it up
// in the build's list, to form its path and to match its usage line. The args leave out argv[0],
// which the test adds itself.
struct CommandLineCase {
    const char* tool;
    std::vector<std::string> args;
    Answer answer;
};

// GoogleTest finds this overload and prints the parameter with it when a case fails. The quotes
// keep an empty argument visible: dravik-bake given one empty string prints as dravik-bake ''.
std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) {
    out << c.tool;
    for (const std::string& a : c.args) out << " '" << a << "'";
    return out;
}

// The programs this build made, from DRAVIK_BUILT_TOOLS (set by the build);
// the benchmarks are left out of builds without them.
bool isBuilt(const std::string& tool) {
    // The list is split at whitespace and whole names are compared, so part of a name does not
    // count as a match.
    std::istringstream built(DRAVIK_BUILT_TOOLS);
    for (std::string name; built >> name;)
        if (name == tool) return true;
    return false;
}

// Without DRAVIK_BUILD_DIR the path starts at the current folder, as in ./tools/dravik-bake.
std::string toolPath(const std::string& tool) {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return std::string(build ? build : ".") + "/tools/" + tool;
}

// The order matters: is_empty throws on a path that does not exist, so a folder the program
// deleted gives false here instead of an exception.
bool isEmptyFolder(const std::string& path) {
    return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

class ToolCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(ToolCommandLine, AnswersHelpWithItsUsageAndRefusesWhatItCannotUse) {
    const CommandLineCase& c = GetParam();
    // The skip returns from the test body, so nothing is launched and the case is reported as
    // skipped, not passed.
    if (!isBuilt(c.tool)) GTEST_SKIP() << c.tool << " is not part of this build";
    TempDir workingDir;
    ProgramRun run;
    run.argv = {toolPath(c.tool)};
    // Arguments go in one by one, unjoined, so an empty string or one with a space, such as "The
    // Dravik", stays a single argument.
    run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
    run.workingDirectory = workingDir.path();
    // dravik-xclose must answer before it looks for a display.
    run.unsetVariables = {"DISPLAY"};
    const ProgramResult result = runProgram(run);
    // Stops the case here, since the status and output checks below only mean something for a
    // program that exited.
    ASSERT_TRUE(result.exited) << result.describe();

    const std::string usage = std::string("usage: ") + c.tool;
    if (c.answer == Answer::Usage) {
        EXPECT_EQ(result.code, 0) << result.describe();
        // The added space ends the program's name, so a longer name that merely begins with it
        // does not match.
        EXPECT_NE(result.stdoutText.find(usage + " "), std::string::npos) << result.describe();
        EXPECT_EQ(result.stderrText, "");
    } else {
        EXPECT_EQ(result.code, 2) << result.describe();
        // One line saying why, then the usage.
        EXPECT_EQ(result.stderrText.rfind(std::string(c.tool) + ": ", 0), 0u) << result.describe();
        // The leading newline makes the usage start a line of its own after the reason, as in
        // "dravik-bake: reason", then "usage: dravik-bake ...".
        EXPECT_NE(result.stderrText.find("\n" + usage + " "), std::string::npos) << result.describe();
        EXPECT_EQ(result.stdoutText.find("usage:"), std::string::npos) << result.describe();
    }
    // Checked for both answers, and even after a failed expectation above, because those do not
    // end the test.
    EXPECT_TRUE(isEmptyFolder(workingDir.path())) << "it wrote into its working folder";
}

// Each row runs as its own test. An empty list passes no argument at all, while a list holding ""
// passes one empty argument. Rows that put a help flag after other arguments pin that help still
// wins.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolCommandLine,
    ::testing::Values(
        CommandLineCase{"dravik-bake", {"--help"}, Answer::Usage},
        CommandLineCase{"dravik-bake", {"-h"}, Answer::Usage},
        CommandLineCase{"dravik-bake", {"out", "--help"}, Answer::Usage},
        CommandLineCase{"dravik-bake", {}, Answer::Refusal},
        CommandLineCase{"dravik-bake", {"--out"}, Answer::Refusal},
        CommandLineCase{"dravik-bake", {"-x"}, Answer::Refusal},
        CommandLineCase{"dravik-bake", {""}, Answer::Refusal},
        CommandLineCase{"dravik-bake", {"one", "two"}, Answer::Refusal},
        CommandLineCase{"dravik-preview", {"--help"}, Answer::Usage},
        CommandLineCase{"dravik-preview", {"-h"}, Answer::Usage},
        CommandLineCase{"dravik-preview", {}, Answer::Refusal},
        CommandLineCase{"dravik-preview", {"content"}, Answer::Refusal},
        CommandLineCase{"dravik-preview", {"--fast", "content"}, Answer::Refusal},
        CommandLineCase{"dravik-preview", {"content", ""}, Answer::Refusal},
        CommandLineCase{"dravik-preview", {"content", "out", "more"}, Answer::Refusal},
        CommandLineCase{"dravik-xclose", {"--help"}, Answer::Usage},
        CommandLineCase{"dravik-xclose", {"-h"}, Answer::Usage},
        CommandLineCase{"dravik-xclose", {"--all"}, Answer::Refusal},
        CommandLineCase{"dravik-xclose", {""}, Answer::Refusal},
        CommandLineCase{"dravik-xclose", {"The Dravik", "again"}, Answer::Refusal},
        CommandLineCase{"dravik-bench", {"--help"}, Answer::Usage},
        CommandLineCase{"dravik-bench", {"-h"}, Answer::Usage},
        CommandLineCase{"dravik-bench", {"--benchmark_filter=Sampling", "-h"}, Answer::Usage},
        CommandLineCase{"dravik-bench", {"--sse2", "-h"}, Answer::Usage},
        CommandLineCase{"dravik-bench", {"--sse2", "--fast"}, Answer::Refusal},
        CommandLineCase{"dravik-bench", {"--fast"}, Answer::Refusal},
        CommandLineCase{"dravik-bench", {"Sampling"}, Answer::Refusal},
        CommandLineCase{"dravik-import-bench", {"--help"}, Answer::Usage},
        CommandLineCase{"dravik-import-bench", {"--benchmark_filter=ImportRead", "-h"}, Answer::Usage},
        CommandLineCase{"dravik-import-bench", {"--fast"}, Answer::Refusal}));

}  // namespace
