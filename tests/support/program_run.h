// Runs a program to its end and keeps what it printed, for tests of command
// lines: a tool's --help, a script's refusal.
//
//   ProgramRun run;
//   run.argv = {toolPath, "--help"};
//   const ProgramResult result = runProgram(run);
//   EXPECT_EQ(result.code, 0) << result.describe();
//
// The program starts in its own process group with this process's
// environment, less the variables named in unsetVariables, and standard
// input from /dev/null. When it outlives timeoutSeconds, its whole group is
// killed and timedOut is set.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
    std::vector<std::string> argv;  // argv[0] is a path, not looked up on $PATH
    std::string workingDirectory;   // empty: this process's
    std::vector<std::string> unsetVariables;
    double timeoutSeconds = 60.0;
};

struct ProgramResult {
    bool started = false;   // false: it could not be started (see stderrText)
    bool exited = false;    // ended through exit() or main's return
    int code = -1;          // its exit status when exited
    int signal = 0;         // the signal that ended it, otherwise 0
    bool timedOut = false;  // killed after timeoutSeconds
    std::string stdoutText;
    std::string stderrText;

    // How it ended and what it printed, for a failure message.
    std::string describe() const;
};

ProgramResult runProgram(const ProgramRun& run);
