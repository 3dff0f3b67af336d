// The viewer's command line: `dravik [FOLDER]`, plus --help, --version and
// --crowd N. With no arguments the viewer runs in the working directory, as
// ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // Run: the folder to run in; empty for the working directory.
    std::string folder;
    // Run: the copies of the fighters to show as a crowd; 0 for none.
    uint32_t crowd = 0;
    // Refuse: what was wrong, one line without its line break.
    std::string problem;
};

// args are the arguments after the program name. "--help" or "-h" anywhere
// wins, then "--version"; "--" ends the options, so a folder may start with
// "-". "--crowd N" (or "--crowd=N") takes a count of kMaxCrowd at most. Any
// other option, a count that is not a whole number in range, a second
// folder or an empty one is refused.
constexpr uint32_t kMaxCrowd = 10000;
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help, ending in a line break.
const char* viewerUsage();
