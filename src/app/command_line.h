// The viewer's command line: `dravik [FOLDER]`, plus --help and --version.
// With no arguments the viewer runs in the working directory, as ever.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    // Run: the folder to run in; empty for the working directory.
    std::string folder;
    // Refuse: what was wrong, one line without its line break.
    std::string problem;
};

// args are the arguments after the program name. "--help" or "-h" anywhere
// wins, then "--version"; "--" ends the options, so a folder may start with
// "-". Any other option, a second folder or an empty one is refused.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help, ending in a line break.
const char* viewerUsage();
