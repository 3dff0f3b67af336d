#include "import/child_sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The bytes of address space this process has mapped, or 0 when unknown.
uint64_t addressSpaceInUse() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    return read ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

void writeAll(int fd, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<size_t>(n);
    }
}

[[noreturn]] void runChild(int answerEnd, const ChildLimits& limits, const std::function<std::string()>& work) {
    // Should it die, it dies quietly: no core file, and the C library's last
    // words to standard error, which leads nowhere unless asked for.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Nor may it take the machine with it: its address space may grow by
    // the budget, and its processor time is that of the deadline.
    if (const uint64_t inUse = addressSpaceInUse()) {
        const rlim_t most = static_cast<rlim_t>(inUse + limits.memoryBytes);
        const rlimit space{most, most};
        setrlimit(RLIMIT_AS, &space);
    }
    const rlim_t cpu = static_cast<rlim_t>(limits.seconds);
    const rlimit processor{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &processor);
    setenv("LIBC_FATAL_STDERR_", "1", 1);
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) {
        dup2(nowhere, STDOUT_FILENO);
        if (!limits.keepStandardError) dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
    writeAll(answerEnd, work());
    _exit(0);
}

// Reads the child's answer until it closes the pipe, the deadline passes or
// the answer grows past the limit; returns Answered for the first.
ChildEnd readAnswer(int answerEnd, const ChildLimits& limits, std::string& answer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.seconds);
    std::string chunk(64 * 1024, '\0');
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ChildEnd::Late;
        pollfd wait{answerEnd, POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return ChildEnd::Answered;
        if (ready <= 0) continue;
        const ssize_t n = read(answerEnd, &chunk[0], chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ChildEnd::Answered;  // the child has ended
        if (static_cast<size_t>(n) > limits.maxAnswerBytes - answer.size()) return ChildEnd::AnswerTooLong;
        answer.append(chunk, 0, static_cast<size_t>(n));
    }
}

}  // namespace

ChildOutcome runInAChild(const ChildLimits& limits, const std::function<std::string()>& work) {
    ChildOutcome outcome;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return outcome;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return outcome;
    }
    if (child == 0) {
        close(pipeEnds[0]);
        runChild(pipeEnds[1], limits, work);
    }
    close(pipeEnds[1]);
    outcome.end = readAnswer(pipeEnds[0], limits, outcome.answer);
    close(pipeEnds[0]);
    const bool killed = outcome.end != ChildEnd::Answered;
    if (killed) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (killed) {
        outcome.answer.clear();
        return outcome;
    }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
        outcome.end = ChildEnd::OutOfProcessorTime;
    } else if (WIFSIGNALED(status)) {
        outcome.end = ChildEnd::Died;
        outcome.signal = WTERMSIG(status);
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || outcome.answer.empty()) {
        outcome.end = ChildEnd::NoAnswer;
    }
    if (outcome.end != ChildEnd::Answered) outcome.answer.clear();
    return outcome;
}
