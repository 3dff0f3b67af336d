/*
 * Starts a program with posix_spawn, polls until it ends or the deadline passes, and returns its
 * fate with its output. Both output streams go to files in a temporary folder, so the child never
 * stalls on a full pipe while nobody reads. The folder lives as long as runProgram's local
 * variable, so the files are read before the return.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace {

// A file that cannot be opened reads as empty text.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Matches whole names: "PATH" drops "PATH=/bin" but keeps "PATHS=x". The '=' is looked at only
// after the name has matched, so the index stays inside entry.
bool isUnset(const char* entry, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    return false;
}

}  // namespace

std::string ProgramResult::describe() const {
    std::ostringstream text;
    if (!started) {
        text << "did not start";
    } else if (timedOut) {
        text << "timed out";
    } else if (exited) {
        text << "exited with status " << code;
    } else {
        text << "ended by signal " << signal;
    }
    text << "\n--- standard output:\n" << stdoutText << "--- standard error:\n" << stderrText;
    return text.str();
}

ProgramResult runProgram(const ProgramRun& run) {
    ProgramResult result;
    if (run.argv.empty()) {
        result.stderrText = "no program given";
        return result;
    }
    TempDir outputs;
    const std::string outPath = outputs.file("stdout"), errPath = outputs.file("stderr");

    std::vector<char*> argv, envp;
    // These pointers borrow from run.argv, and those below from environ; both must stay unchanged
    // until posix_spawn returns.
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e)
        if (!isUnset(*e, run.unsetVariables)) envp.push_back(*e);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child changes folder before it executes the program, so a relative argv[0] is resolved
    // against workingDirectory.
    if (!run.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, run.workingDirectory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered like the child's pid, which is what lets kill(-pid) below
    // reach the whole group.
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = -1;
    // posix_spawn returns the error number itself, hence strerror(failed) rather than errno.
    const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed) {
        result.stderrText = std::string("cannot start ") + argv[0] + ": " + std::strerror(failed);
        return result;
    }
    result.started = true;

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(run.timeoutSeconds);
    int status = 0;
    bool reaped = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            // Collects the killed child so no zombie remains. reaped stays false, so the SIGKILL
            // sent here is not reported as the program's own end.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!reaped) {
        // Timed out, or lost: neither counts as an exit.
    } else if (WIFEXITED(status)) {
        result.exited = true;
        result.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // Read after a timeout too, so the result holds whatever was printed up to then.
    result.stdoutText = readWhole(outPath);
    result.stderrText = readWhole(errPath);
    return result;
}
