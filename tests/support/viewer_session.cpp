/*
 * Runs programs as child processes to test the viewer through a real X server. start() brings up
 * Xvfb first, because the display number it reports goes into the environment of the viewer and of
 * the tools run later. Input, closing, window search and screenshots go through runOnDisplay,
 * which starts one tool, collects its output and reaps it. Waiting is built on waitFor, whose
 * conditions look at files, tool results or the viewer's process state. A failed step leaves its
 * reason in error_, and the destructor ends what still runs.
 */
#include "support/viewer_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/screen_layout.h"

// POSIX leaves it to the program to declare environ; the children's environments are copied from
// it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Serves both as a pattern, between ^ and $ in waitForWindow, and as the plain title given to the
// closing helper, so it must hold no character that is special in a regular expression.
const char* const kWindowTitle = "The Dravik";

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Zero or negative once the deadline has passed, so callers compare with <= 0. The steady clock
// keeps a change of the system time from stretching or cutting a wait.
double secondsLeft(Clock::time_point deadline) {
    return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// The cast is needed because a duration in floating-point seconds does not convert by itself to
// the clock's whole ticks.
Clock::time_point deadlineIn(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// A file that cannot be opened reads as an empty string, so polling a log before the child has
// created it just finds nothing yet.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The full path of an executable, looked up on $PATH unless it has a slash.
std::string findProgram(const std::string& name) {
    // A name with a slash is checked where it stands and not searched for; the result is empty
    // when it cannot be executed.
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Shells read an empty $PATH entry as the current directory; here it is passed over.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// What a child gets: argv[0] is resolved on $PATH before forking, so the
// child only calls async-signal-safe functions before exec.
struct Spawn {
    // Must hold at least the program's name, as spawn reads at(0), which throws on an empty list.
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    std::string workingDirectory;  // empty: the parent's
    std::string stdoutPath;        // empty: /dev/null (unless stdoutFd is set)
    std::string stderrPath;        // empty: /dev/null; opened for appending
    // When set, it takes precedence over stdoutPath, which is then not opened.
    int stdoutFd = -1;             // becomes the child's standard output
    int passFd = -1;               // becomes the child's descriptor passAs
    int passAs = -1;
};

// Moves fd onto target in the child, clearing close-on-exec even when they
// are already the same descriptor.
void placeFd(int fd, int target) {
    // dup2 does nothing when both descriptors are equal, so the flag would survive and exec would
    // close the descriptor. In the other case the copy made by dup2 starts without the flag, while
    // the original keeps its own.
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// Returns the child's pid, or -1 with error set when the program is not found or fork fails. Later
// failures happen in the child and show only in its exit status: 126 when its folder, output or
// error file cannot be set up, 127 when execve fails.
pid_t spawn(const Spawn& launch, std::string& error) {
    const std::string program = findProgram(launch.argv.at(0));
    if (program.empty()) {
        error = "cannot find the program " + launch.argv.at(0);
        return -1;
    }
    // Both arrays are filled before fork, since push_back may allocate and the child must not.
    // They point into launch's strings, which therefore have to stay unchanged until execve; the
    // null at the end is how execve finds the end.
    std::vector<char*> argv, envp;
    for (const std::string& a : launch.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : launch.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const char* outPath = launch.stdoutPath.empty() ? "/dev/null" : launch.stdoutPath.c_str();
    const char* errPath = launch.stderrPath.empty() ? "/dev/null" : launch.stderrPath.c_str();
    const char* cwd = launch.workingDirectory.empty() ? nullptr : launch.workingDirectory.c_str();

    const pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork failed: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        // Its own process group, so ending it ends everything it started.
        setpgid(0, 0);
        // _exit skips the exit handlers and stdio buffers copied from the test process, which
        // would otherwise run or be written a second time.
        if (cwd && chdir(cwd) != 0) _exit(126);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in >= 0) placeFd(in, 0);
        if (launch.stdoutFd >= 0) {
            placeFd(launch.stdoutFd, 1);
        } else {
            const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0) _exit(126);
            placeFd(out, 1);
        }
        // Appending lets tools.log gather the messages of successive tool runs, whereas a standard
        // output file is emptied at each launch. For Xvfb both paths are the same file, so the
        // truncating open has to come before this one.
        const int err = open(errPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (err < 0) _exit(126);
        placeFd(err, 2);
        // Comes last: the descriptors opened above are already copied to 0, 1 and 2, so it does no
        // harm if the target number was one of them.
        if (launch.passFd >= 0) placeFd(launch.passFd, launch.passAs);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    // If the child has already reached execve this call fails, and the result is ignored because
    // the child has set its own group by then.
    setpgid(pid, pid);  // also from here, so it holds before either side runs on
    return pid;
}

// Waits for pid to end; false on timeout. status gets waitpid's status.
bool reap(pid_t pid, double timeoutSeconds, int& status) {
    // waitpid is tried before the deadline is looked at, so a child that has already ended is
    // collected even with a timeout of zero.
    const auto deadline = deadlineIn(timeoutSeconds);
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        // ECHILD means there is no such child left to wait for, which counts as ended; other
        // errors count as not ended.
        if (done < 0) return errno == ECHILD;
        if (secondsLeft(deadline) <= 0) return false;
        sleepFor(0.005);
    }
}

// Ends the process group of pid: SIGTERM, then SIGKILL if it lingers.
void stop(pid_t pid) {
    // A child that has already ended is collected here and no signal is sent. Otherwise a negative
    // number addresses the process group, which spawn gave the same number as the pid. The two
    // waits add up to about 8 s at worst.
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return;
    kill(-pid, SIGTERM);
    if (reap(pid, 3.0, status)) return;
    kill(-pid, SIGKILL);
    reap(pid, 5.0, status);
}

// An exit with status 3 gives exited true, code 3 and signal 0; a death by SIGKILL gives exited
// false, code -1 and signal 9.
ExitStatus describe(int status) {
    ExitStatus out;
    if (WIFEXITED(status)) {
        out.exited = true;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

}  // namespace

// --- Screenshot --------------------------------------------------------------

Screenshot::Pixel Screenshot::pixel(int x, int y) const {
    // Points outside the image read as black, and so does each point of an image not yet loaded.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0};
    // Rows follow one another from the top, three bytes to a pixel: at width 1024, pixel (2, 1)
    // starts at (1024 + 2) * 3 = 3078. The cast comes before the multiplication so that it is done
    // in size_t.
    const size_t at = (static_cast<size_t>(y) * width_ + x) * 3;
    return {rgb_[at], rgb_[at + 1], rgb_[at + 2]};
}

int Screenshot::count(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& match) const {
    int n = 0;
    // The rectangle is cut to the image, so pixels outside it do not count as black ones: x from
    // -5 to 10 looks at columns 0 to 9. An empty or reversed rectangle gives 0.
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x)
            if (match(pixel(x, y))) ++n;
    return n;
}

bool Screenshot::bounds(const std::function<bool(const Pixel&)>& match, int& x0, int& y0, int& x1, int& y1) const {
    // Starts from an inside-out rectangle that the first match turns the right way: a single match
    // at (5, 7) gives 5, 7, 6, 8. With no match x1 stays 0 and x0 stays width_, so the final
    // comparison is false.
    x0 = width_;
    y0 = height_;
    x1 = y1 = 0;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (!match(pixel(x, y))) continue;
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x + 1);
            y1 = std::max(y1, y + 1);
        }
    }
    return x1 > x0;
}

bool Screenshot::readPpm(const std::string& path) {
    // The old image is dropped first and the size set only at the end, so after a failed read
    // valid() is false.
    width_ = height_ = 0;
    rgb_.clear();
    const std::string bytes = readWholeFile(path);
    // The read position is shared with field, which skips whitespace and comments, takes the bytes
    // up to the next whitespace and stops on that byte.
    size_t at = 0;
    // Header fields are separated by whitespace; '#' starts a comment line.
    auto field = [&](std::string& out) {
        out.clear();
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            } else {
                break;
            }
        }
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) out += bytes[at++];
        return !out.empty();
    };
    std::string magic, w, h, maxValue;
    // The || chain reads the fields in file order, each call moving the position on. A maximum of
    // 255 is required because it means one byte per channel.
    if (!field(magic) || magic != "P6" || !field(w) || !field(h) || !field(maxValue) || maxValue != "255") return false;
    // Just one byte is skipped, as a pixel's first byte may itself look like whitespace. With
    // "P6\n1024 768\n255\n" the position stands at 15 after the last field, and the pixels start
    // at 16.
    ++at;  // the single whitespace byte before the pixels
    const int width = std::atoi(w.c_str()), height = std::atoi(h.c_str());
    // atoi gives 0 for text that is no number, which is refused here. The upper limit bounds the
    // memory asked for below to 16384 * 16384 * 3 bytes, about 805 MB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return false;
    const size_t size = static_cast<size_t>(width) * height * 3;
    // A file that ends right after "255" leaves the position one past its end; the first test
    // catches that before the subtraction could wrap around. Bytes after the pixels are ignored.
    if (bytes.size() < at || bytes.size() - at < size) return false;
    rgb_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    width_ = width;
    height_ = height;
    return true;
}

// --- ViewerSession -----------------------------------------------------------

ViewerSession::ViewerSession(std::string workingDirectory, std::string artifactDirectory)
    : workingDirectory_(std::move(workingDirectory)), artifactDirectory_(std::move(artifactDirectory)) {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    // An unset variable is kept as an empty string, so the constructor does not fail and start()
    // can report it.
    buildDirectory_ = build ? build : "";
    std::error_code ignored;
    // Everything in the artifact folder is deleted, so it must be one kept for this purpose. The
    // error_code overloads do not throw on a file system error; a folder that could not be made
    // shows up when the children cannot open their logs and exit with 126.
    std::filesystem::remove_all(artifactDirectory_, ignored);
    std::filesystem::create_directories(artifactDirectory_, ignored);
}

ViewerSession::~ViewerSession() {
    // The viewer goes first, while its display still exists. A reaped pid must not be signalled,
    // as the system may have given it to another process, and -1 must not reach stop, because
    // waitpid reads it as any child.
    if (viewer_ > 0 && !viewerReaped_) stop(viewer_);
    if (xvfb_ > 0) stop(xvfb_);
}

std::string ViewerSession::artifactDirForCurrentTest() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    std::string base = build ? std::string(build) + "/tests/e2e-artifacts" : std::string("/tmp/dravik-e2e-artifacts");
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test info is null and the base folder comes back. Parameterised tests have
    // slashes in their names, so their folders are nested.
    if (info) base += std::string("/") + info->test_suite_name() + "." + info->name();
    return base;
}

// Returns false so that callers can write return fail(...). A new message replaces the old one,
// and a later success does not clear it.
bool ViewerSession::fail(const std::string& message) {
    error_ = message;
    return false;
}

std::vector<std::string> ViewerSession::environmentForDisplay() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Inherited values are left out, not just followed by new ones, because getenv takes the
        // first match. rfind with position 0 tests for a prefix.
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_AUDIODRIVER=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display_);
    // Without a sound device SDL would print ALSA noise on standard error.
    env.push_back("SDL_AUDIODRIVER=dummy");
    return env;
}

bool ViewerSession::start() {
    if (buildDirectory_.empty()) return fail("DRAVIK_BUILD_DIR is not set (CTest sets it)");
    // The order matters: startViewer builds its environment from display_, which startDisplay
    // sets.
    return startDisplay() && startViewer();
}

// Xvfb picks a free display itself and writes its number to the descriptor
// given by -displayfd once it accepts connections. -noreset keeps the server
// up while SDL closes and reopens its connection during start-up.
bool ViewerSession::startDisplay() {
    int fds[2];
    // With close-on-exec on both ends, the programs started inherit neither by accident; placeFd
    // clears the flag on the one handed over.
    if (pipe2(fds, O_CLOEXEC) != 0) return fail("pipe failed");
    Spawn launch;
    // The "3" has to agree with passAs below, and the screen size with kScreenWidth and
    // kScreenHeight in screen_layout.h.
    launch.argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    for (char** e = environ; *e; ++e) launch.environment.push_back(*e);
    launch.stdoutPath = artifactDirectory_ + "/xvfb.log";
    launch.stderrPath = artifactDirectory_ + "/xvfb.log";
    launch.passFd = fds[1];
    launch.passAs = 3;
    std::string error;
    xvfb_ = spawn(launch, error);
    // The parent's copy of the write end must go, or the read below would not see the end of the
    // pipe if Xvfb died.
    close(fds[1]);
    if (xvfb_ < 0) {
        close(fds[0]);
        return fail(error);
    }

    std::string number;
    const auto deadline = deadlineIn(15.0);
    bool done = false;
    while (!done) {
        const double left = secondsLeft(deadline);
        if (left <= 0) break;
        pollfd p{fds[0], POLLIN, 0};
        // Adding 1 rounds up: with 0.0004 s left the product truncates to 0, and without the 1 the
        // loop would spin instead of sleeping. A timeout or an interrupted poll goes back to the
        // deadline test.
        if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        char c = 0;
        const ssize_t n = read(fds[0], &c, 1);
        if (n <= 0) break;  // Xvfb closed it without a number: it failed
        if (c == '\n') done = true;
        else number += c;
    }
    close(fds[0]);
    if (!done || number.empty()) {
        return fail("Xvfb did not report a display: " + readWholeFile(artifactDirectory_ + "/xvfb.log"));
    }
    // Reading "99\n" from the pipe gives the display name ":99".
    display_ = ":" + number;
    return true;
}

bool ViewerSession::startViewer() {
    const std::string viewer = buildDirectory_ + "/dravik";
    // Tested here because spawn looks up only stdbuf; a missing viewer would otherwise show just
    // as an early exit.
    if (access(viewer.c_str(), X_OK) != 0) return fail("no viewer at " + viewer);
    Spawn launch;
    // Standard output is a file here; line buffering makes each line visible
    // as soon as it is printed, as on a terminal.
    launch.argv = {"stdbuf", "-oL", viewer};
    launch.argv.insert(launch.argv.end(), viewerArguments_.begin(), viewerArguments_.end());
    launch.environment = environmentForDisplay();
    launch.workingDirectory = workingDirectory_;
    launch.stdoutPath = artifactDirectory_ + "/stdout.txt";
    launch.stderrPath = artifactDirectory_ + "/stderr.txt";
    std::string error;
    // stdbuf replaces itself with the viewer through exec, so this pid and its exit status are the
    // viewer's own. Success here means only that the child was forked; whether it lives on is for
    // running() to tell.
    viewer_ = spawn(launch, error);
    if (viewer_ < 0) return fail(error);
    return true;
}

bool ViewerSession::waitFor(const std::function<bool()>& condition, double timeoutSeconds, double pollSeconds) {
    const auto deadline = deadlineIn(timeoutSeconds);
    for (;;) {
        // Tested before the deadline, so it runs at least once, and once more after the last
        // pause. A slow condition can overrun the timeout by its own duration.
        if (condition()) return true;
        if (secondsLeft(deadline) <= 0) return false;
        sleepFor(pollSeconds);
    }
}

bool ViewerSession::waitForWindow(double timeoutSeconds) {
    std::string found;
    bool broken = false;
    const bool seen = waitFor(
        [&] {
            if (!running()) return true;  // stop waiting; reported below
            std::string output;
            const std::string exact = std::string("^") + kWindowTitle + "$";
            // xdotool search exits with 1 while nothing matches.
            const int status = runOnDisplay({"xdotool", "search", "--name", exact}, &output, 5);
            // -1 means xdotool could not run or hung, which more waiting would not cure, so true
            // is returned to leave the loop and broken records why.
            if (status < 0) return broken = true;
            if (status != 0) return false;
            std::istringstream lines(output);
            // One id per line; the first is taken when several windows match.
            std::getline(lines, found);
            return !found.empty();
        },
        timeoutSeconds, 0.05);
    // The old error_ is copied into the new message before fail replaces it. The tests here sort
    // out why the loop ended, as its true alone does not mean that a window was found.
    if (broken) return fail("xdotool search could not run: " + error_);
    if (!running()) return fail("the viewer ended before its window appeared; stderr: " + stderrText());
    if (!seen || found.empty()) return fail("no window titled \"The Dravik\" appeared");
    windowId_ = found;
    return true;
}

std::string ViewerSession::stdoutText() const { return readWholeFile(artifactDirectory_ + "/stdout.txt"); }
std::string ViewerSession::stderrText() const { return readWholeFile(artifactDirectory_ + "/stderr.txt"); }

bool ViewerSession::waitForStdout(const std::string& text, double timeoutSeconds) {
    // Each poll reads the whole file from the start, so text printed earlier matches at once.
    if (waitFor([&] { return stdoutText().find(text) != std::string::npos; }, timeoutSeconds)) return true;
    return fail("standard output never showed \"" + text + "\"; it holds: \"" + stdoutText() + "\"");
}

int ViewerSession::runOnDisplay(const std::vector<std::string>& argv, std::string* output, double timeoutSeconds) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    Spawn launch;
    launch.argv = argv;
    launch.environment = environmentForDisplay();
    launch.stdoutFd = fds[1];
    launch.stderrPath = artifactDirectory_ + "/tools.log";
    std::string error;
    const pid_t pid = spawn(launch, error);
    // Only the child may hold the write end now, otherwise the loop below would not meet the end
    // of its output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        error_ = error;
        return -1;
    }
    // The output is drained before the child is reaped; a tool that prints more than a pipe holds
    // would otherwise block and not end.
    std::string text;
    const auto deadline = deadlineIn(timeoutSeconds);
    bool timedOut = false;
    for (;;) {
        const double left = secondsLeft(deadline);
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        // End of the pipe: the tool has closed its standard output, normally by ending, though it
        // still has to be reaped.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaping gets at least half a second, even if the output used up nearly the whole timeout.
    // After a timeout reap is skipped and stop ends the process group.
    if (timedOut || !reap(pid, std::max(secondsLeft(deadline), 0.5), status)) {
        stop(pid);
        error_ = argv.at(0) + " did not finish within " + std::to_string(timeoutSeconds) + " s";
        return -1;
    }
    if (output) *output = text;
    // A tool killed by a signal also gives -1, while 126 and 127 from spawn's child come back as
    // ordinary exit statuses.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ViewerSession::key(const std::string& keysym) {
    if (runOnDisplay({"xdotool", "key", keysym}, nullptr) == 0) return true;
    return fail("xdotool key " + keysym + " failed");
}

// Never --sync: moving with --sync to where the pointer already is waits
// about 15 s for a motion that never comes.
bool ViewerSession::mouseMove(int x, int y) {
    if (runOnDisplay({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}, nullptr) == 0) return true;
    return fail("xdotool mousemove failed");
}

// Buttons are numbered as in X: 1 left, 2 middle, 3 right. The button stays down until mouseUp.
bool ViewerSession::mouseDown(int button) {
    if (runOnDisplay({"xdotool", "mousedown", std::to_string(button)}, nullptr) == 0) return true;
    return fail("xdotool mousedown failed");
}

bool ViewerSession::mouseUp(int button) {
    if (runOnDisplay({"xdotool", "mouseup", std::to_string(button)}, nullptr) == 0) return true;
    return fail("xdotool mouseup failed");
}

// The server keeps the steps in order either way; the pauses let the viewer
// run frames in between, so the drag arrives spread over several frames as
// a hand would make it, and the pointer position SDL reports with a key
// press (its state after the whole queue) has settled.
bool ViewerSession::drag(int button, int x0, int y0, int x1, int y1) {
    // In seconds; with four pauses a full drag takes at least 0.4 s.
    const double step = 0.1;
    if (!mouseMove(x0, y0)) return false;
    sleepFor(step);
    if (!mouseDown(button)) return false;
    sleepFor(step);
    if (!mouseMove(x1, y1)) return false;
    sleepFor(step);
    if (!mouseUp(button)) return false;
    sleepFor(step);
    return true;
}

bool ViewerSession::dragBy(int button, int dx, int dy) {
    // dragBy(1, 0, 100) drags with the left button from (512, 300) to (512, 400).
    return drag(button, kDragStartX, kDragStartY, kDragStartX + dx, kDragStartY + dy);
}

bool ViewerSession::closeWindow() {
    // The slash in the path makes findProgram take the helper as it is, without $PATH. Success
    // means the helper ended with 0, not that the viewer has left; waitForExit tells that.
    const std::string helper = buildDirectory_ + "/tools/dravik-xclose";
    if (runOnDisplay({helper, kWindowTitle}, nullptr) == 0) return true;
    return fail("dravik-xclose could not close the window (see tools.log)");
}

bool ViewerSession::running() {
    if (viewer_ <= 0 || viewerReaped_) return false;
    int status = 0;
    const pid_t done = waitpid(viewer_, &status, WNOHANG);
    if (done == 0) return true;
    // waitpid hands out a child's status once, so it is stored here and later calls answer from
    // viewerReaped_. If waitpid failed, viewerStatus_ keeps its defaults: not exited, code -1.
    viewerReaped_ = true;
    if (done == viewer_) viewerStatus_ = describe(status);
    return false;
}

bool ViewerSession::waitForExit(double timeoutSeconds, ExitStatus& status) {
    if (viewer_ <= 0) return fail("the viewer was never started");
    if (!waitFor([&] { return !running(); }, timeoutSeconds, 0.005)) {
        return fail("the viewer was still running after " + std::to_string(timeoutSeconds) + " s");
    }
    // The status was stored by running(), so a second call after the exit returns the same result
    // at once.
    status = viewerStatus_;
    return true;
}

bool ViewerSession::screenshot(const std::string& name, Screenshot& shot) {
    const std::string base = artifactDirectory_ + "/" + name;
    const std::string xwd = base + ".xwd", png = base + ".png", ppm = base + ".ppm";
    if (runOnDisplay({"xwd", "-root", "-silent", "-out", xwd}, nullptr) != 0) return fail("xwd failed");
    // One run of convert writes both files: -write saves the PNG on the way, and the PPM is the
    // final output. The prefixes fix the formats regardless of file names.
    const int converted = runOnDisplay({"convert", "xwd:" + xwd, "-write", "png:" + png, "ppm:" + ppm}, nullptr, 20);
    std::remove(xwd.c_str());
    if (converted != 0) return fail("convert could not read the screenshot (see tools.log)");
    const bool read = shot.readPpm(ppm);
    std::remove(ppm.c_str());
    if (!read) return fail("the converted screenshot is not a readable PPM");
    // Set only after a good read. Using a name again overwrites its earlier PNG.
    shot.pngPath_ = png;
    ++screenshotCount_;
    return true;
}

bool ViewerSession::waitForScreenshot(const std::string& name, const std::function<bool(const Screenshot&)>& ready,
                                      double timeoutSeconds, Screenshot& shot) {
    bool failed = false, ended = false;
    const bool held = waitFor(
        [&] {
            if (!screenshot(name, shot)) return failed = true;
            if (ready(shot)) return true;
            // The screen is judged before the process, so a screenshot that satisfies ready counts
            // even if the viewer has just ended. The flags record which of the three reasons
            // stopped the loop.
            return ended = !running();
        },
        timeoutSeconds, 0.05);
    if (failed) return false;  // error() says why
    if (ended) return fail("the viewer ended while the screen was awaited; last screenshot: " + shot.pngPath());
    if (held) return true;
    return fail("the screen never showed what was awaited; last screenshot: " + shot.pngPath());
}
