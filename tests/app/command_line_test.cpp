/*
 * Checks how an argument list becomes a CommandLine and what the usage text holds. A table pairs
 * each argument list with the action, folder, problem and crowd it must give, and one loop sends
 * each row through parseCommandLine and compares all four fields. The checks are non-fatal, so a
 * wrong row is reported with its arguments and the loop goes on to the next.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Action = CommandLine::Action;

struct Case {
    std::vector<std::string> args;
    Action action;
    const char* folder;
    const char* problem;  // the start of it
    // Rows that leave this out expect 0, refused ones included: "--crowd 10001" must leave crowd
    // at 0, not at the refused number.
    uint32_t crowd = 0;
};

TEST(CommandLine, ArgumentsAndWhatTheyMean) {
    // An option counts only before "--": "--help" asks for help, while "--" "--help" names a
    // folder. Help outranks an unknown option, but version does not: "--version --bogus" is
    // refused.
    const Case cases[] = {
        {{}, Action::Run, "", ""},
        {{"content"}, Action::Run, "content", ""},
        {{"/abs/with space"}, Action::Run, "/abs/with space", ""},
        {{"--", "-odd"}, Action::Run, "-odd", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"content", "--bogus", "--help"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"content", "--version"}, Action::Version, "", ""},
        {{"--", "--help"}, Action::Run, "--help", ""},
        {{"--bogus"}, Action::Refuse, "", "unknown option --bogus"},
        {{"-x", "content"}, Action::Refuse, "", "unknown option -x"},
        {{"--version", "--bogus"}, Action::Refuse, "", "unknown option --bogus"},
        {{"a", "b"}, Action::Refuse, "", "one folder at most, not b"},
        {{""}, Action::Refuse, "", "an empty folder name"},
        {{"--crowd", "100"}, Action::Run, "", "", 100},
        {{"--crowd=25", "content"}, Action::Run, "content", "", 25},
        {{"content", "--crowd", "10000"}, Action::Run, "content", "", 10000},
        {{"--crowd", "1"}, Action::Run, "", "", 1},
        {{"--", "--crowd", "3"}, Action::Refuse, "", "one folder at most, not 3"},
        {{"--crowd"}, Action::Refuse, "", "--crowd needs a count"},
        {{"--crowd", "0"}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not 0"},
        {{"--crowd", "10001"}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not 10001"},
        {{"--crowd", "99999999999"}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not 99999999999"},
        {{"--crowd", "-5"}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not -5"},
        {{"--crowd=12x"}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not 12x"},
        {{"--crowd="}, Action::Refuse, "", "--crowd takes a count from 1 to 10000, not "},
        {{"--crowds", "4"}, Action::Refuse, "", "unknown option --crowds"},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty argument visible: the row {""} shows as [], the row without
        // arguments as nothing.
        for (const std::string& a : c.args) shown += "[" + a + "]";
        const CommandLine line = parseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.folder, c.folder) << shown;
        // The whole text is compared, so a row spells its problem out in full and an accepted line
        // must leave it empty.
        EXPECT_EQ(line.problem, c.problem) << shown;
        EXPECT_EQ(line.crowd, c.crowd) << shown;
    }
}

TEST(CommandLine, TheUsageNamesTheFolderAndTheOptions) {
    const std::string usage = viewerUsage();
    // Searching backwards from position 0 can match only at the start, so 0 means the usage begins
    // with this line.
    EXPECT_EQ(usage.rfind("usage: dravik [FOLDER]\n", 0), 0u);
    EXPECT_NE(usage.find("--help"), std::string::npos);
    EXPECT_NE(usage.find("--version"), std::string::npos);
    EXPECT_NE(usage.find("--crowd N"), std::string::npos);
    EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
