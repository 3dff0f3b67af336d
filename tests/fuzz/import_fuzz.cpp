// The whole of dravik-import on a small file, run as the program is run: a
// child process in a process group of its own, with a deadline and a memory
// limit. A crash, a sanitizer report, a hang past the deadline, memory past
// the limit or a refusal of more than one line is a finding; the group is
// killed whatever happens, so no child of the importer (assimp's reader)
// outlives the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz_support.h"

namespace {

constexpr int kSeconds = 10;
constexpr int kReportExit = 86;  // a sanitizer's report in the child
const char* const kImporter = DRAVIK_IMPORT_PROGRAM;

std::string readAll(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

[[noreturn]] void finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "dravik-import: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeFile("input", data, size);
    std::error_code ignored;
    std::filesystem::remove_all("out", ignored);
    const pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        setpgid(0, 0);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (err < 0 || nowhere < 0) _exit(kReportExit);
        dup2(nowhere, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // The instrumented importer reserves its sanitizer's shadow memory
        // up front, so its memory is bounded by the sanitizer's own limit.
        setenv("ASAN_OPTIONS", "exitcode=86:hard_rss_limit_mb=1024:malloc_limit_mb=1024:detect_leaks=0", 1);
        setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=86", 1);
        execl(kImporter, kImporter, "input", "-o", "out", static_cast<char*>(nullptr));
        _exit(kReportExit);
    }
    setpgid(child, child);
    int status = 0;
    bool late = true;
    for (int waited = 0; waited < kSeconds * 100; ++waited) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) {
            late = false;
            break;
        }
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    kill(-child, SIGKILL);
    if (late) waitpid(child, &status, 0);
    const std::string err = readAll("stderr.txt");
    if (late) finding("did not finish in time", err);
    if (WIFSIGNALED(status)) finding(strsignal(WTERMSIG(status)), err);
    const int code = WEXITSTATUS(status);
    if (code == 1) {
        // A refusal: one line, and nothing written.
        if (err.empty() || err.find('\n') != err.size() - 1) finding("refused in other than one line", err);
        if (std::filesystem::exists("out")) finding("refused but wrote its output folder", err);
    } else if (code != 0) {
        finding("ended with an unexpected status", err);
    }
    return 0;
}
