// Drives the real viewer end to end: its own virtual X display (Xvfb), the
// `dravik` executable as a child process, input through xdotool, the window
// closed the way a window manager closes it, and screenshots read back as
// pixels.
//
//   ViewerSession session(workingDir, ViewerSession::artifactDirForCurrentTest());
//   ASSERT_TRUE(session.start()) << session.error();
//   ASSERT_TRUE(session.waitForWindow(10)) << session.error();
//   Screenshot shot;
//   ASSERT_TRUE(session.waitForScreenshot("start", hasMarkers, 10, shot)) << session.error();
//   ASSERT_TRUE(session.drag(1, 512, 300, 512, 400));
//   ASSERT_TRUE(session.closeWindow());
//   ExitStatus status;
//   ASSERT_TRUE(session.waitForExit(10, status));
//   EXPECT_EQ(status.code, 0);
//
// Every wait polls a condition up to a timeout; nothing is retried silently.
// The destructor ends the viewer and the display server, whatever state
// they are in. Needs $DRAVIK_BUILD_DIR (set by CTest) to find `dravik` and
// `tools/dravik-xclose`, and Xvfb, xdotool, xwd, ImageMagick's convert and
// coreutils' stdbuf on the PATH.
//
// Logs (viewer stdout/stderr, Xvfb output) and every screenshot (as PNG) are
// kept in the artifact folder so a run can be inspected afterwards.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// An RGB image read from a screenshot; (x, y) with y from the top.
class Screenshot {
public:
    using Pixel = std::array<uint8_t, 3>;

    bool valid() const { return width_ > 0 && height_ > 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    Pixel pixel(int x, int y) const;
    // How many pixels of the rectangle [x0, x1) × [y0, y1) satisfy match.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const Pixel&)>& match) const;
    // Smallest rectangle [x0, x1) × [y0, y1) holding every matching pixel;
    // false when none matches.
    bool bounds(const std::function<bool(const Pixel&)>& match, int& x0, int& y0, int& x1, int& y1) const;
    const std::string& pngPath() const { return pngPath_; }

    // Reads a binary PPM (P6, 8 bits per channel).
    bool readPpm(const std::string& path);

private:
    friend class ViewerSession;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> rgb_;
    std::string pngPath_;
};

// What the viewer prints as it starts, before anything it loads.
constexpr const char* kViewerStartLines = "Created new Camera id 0 \nInitializing SDL.\nSDL initialized.\n";

struct ExitStatus {
    bool exited = false;  // ended through exit() or main's return
    int code = -1;        // its exit status (0..255) when exited
    int signal = 0;       // the signal that ended it, otherwise 0
};

class ViewerSession {
public:
    // workingDirectory: where the viewer runs and looks for its files.
    // artifactDirectory: logs and screenshots; created, and emptied first.
    ViewerSession(std::string workingDirectory, std::string artifactDirectory);
    ~ViewerSession();
    ViewerSession(const ViewerSession&) = delete;
    ViewerSession& operator=(const ViewerSession&) = delete;

    // Command-line arguments for the viewer; none unless set before start.
    void setViewerArguments(std::vector<std::string> arguments) { viewerArguments_ = std::move(arguments); }

    // $DRAVIK_BUILD_DIR/tests/e2e-artifacts/<suite>.<test> for the running
    // GoogleTest test.
    static std::string artifactDirForCurrentTest();

    // Starts Xvfb (waiting until it reports its display number), then the
    // viewer on it with SDL_AUDIODRIVER=dummy and its standard output line
    // buffered into a file. False (see error()) if either cannot start.
    bool start();
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }
    const std::string& artifactDirectory() const { return artifactDirectory_; }

    // Polls condition every pollSeconds until it holds or timeoutSeconds
    // pass. True when it held.
    static bool waitFor(const std::function<bool()>& condition, double timeoutSeconds, double pollSeconds = 0.02);

    // Waits until a window titled "The Dravik" exists; remembers its id.
    bool waitForWindow(double timeoutSeconds);
    const std::string& windowId() const { return windowId_; }

    // What the viewer has written so far.
    std::string stdoutText() const;
    std::string stderrText() const;
    // Waits until the standard output holds text (e.g. a whole line with
    // its "\n").
    bool waitForStdout(const std::string& text, double timeoutSeconds);

    // Input through xdotool on the session's display. Each step is its own
    // X client, so the server has taken it before the call returns; the
    // viewer reads it in its next frame. keysym: xdotool's names ("q", "1").
    bool key(const std::string& keysym);
    bool mouseMove(int x, int y);
    bool mouseDown(int button);
    bool mouseUp(int button);
    // Pointer to (x0, y0), press, move to (x1, y1), release, with a short
    // pause after each step: a drag as a hand makes it.
    bool drag(int button, int x0, int y0, int x1, int y1);
    // A drag by (dx, dy) from (kDragStartX, kDragStartY) of screen_layout.h.
    bool dragBy(int button, int dx, int dy);

    // Sends WM_DELETE_WINDOW to the viewer's window (tools/dravik-xclose).
    bool closeWindow();

    // True while the viewer process has not ended.
    bool running();
    // Waits for the viewer to end and reports how it ended; false (and the
    // viewer left running) when it is still running after the timeout.
    bool waitForExit(double timeoutSeconds, ExitStatus& status);

    // Grabs the whole screen into shot and keeps it as <name>.png in the
    // artifact folder.
    bool screenshot(const std::string& name, Screenshot& shot);
    // Takes screenshots until ready(shot) holds or the timeout passes; the
    // last one is kept as <name>.png either way.
    bool waitForScreenshot(const std::string& name, const std::function<bool(const Screenshot&)>& ready,
                           double timeoutSeconds, Screenshot& shot);

    // Runs a program on the session's display and waits for it (at most
    // timeoutSeconds, then it is killed). Returns its exit status, or -1 when
    // it could not run or timed out; output gets its standard output.
    int runOnDisplay(const std::vector<std::string>& argv, std::string* output, double timeoutSeconds = 10);

private:
    bool startDisplay();
    bool startViewer();
    bool fail(const std::string& message);
    std::vector<std::string> environmentForDisplay() const;

    std::string workingDirectory_;
    std::vector<std::string> viewerArguments_;
    std::string artifactDirectory_;
    std::string buildDirectory_;
    std::string display_;
    std::string windowId_;
    std::string error_;
    pid_t xvfb_ = -1;
    pid_t viewer_ = -1;
    bool viewerReaped_ = false;
    ExitStatus viewerStatus_;
    int screenshotCount_ = 0;
};
