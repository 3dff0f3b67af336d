// The inspection keys and the command line end to end: the real viewer with
// the baked demo content on a virtual display, read back through its
// screenshots, its overlay text and the files it writes.
//
// Pictures are compared below the overlay's top lines (the frame rate and
// the frame time change every frame). Paused, the picture is a function of
// the camera and the playback clock alone, so equal states give equal
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/overlay_reader.h"
#include "support/program_run.h"
#include "support/screen_figure.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

namespace fs = std::filesystem;

std::string buildDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return build ? build : ".";
}
std::string contentDir() { return buildDir() + "/content"; }

const char* const kInspectAlphabet = " abcdefghijklmnopqrstuvwxyz0123456789_.,/|";

bool isBoneYellow(const Screenshot::Pixel& p) { return p[0] > 200 && p[1] > 180 && p[2] < 60; }
bool isJointCyan(const Screenshot::Pixel& p) { return p[0] < 60 && p[1] > 200 && p[2] > 200; }

// Pixels that differ between two shots in rows [y0, y1).
int differingPixels(const Screenshot& a, const Screenshot& b, int y0, int y1 = kScreenHeight) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < kScreenWidth; ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The figures' band starts below the status lines.
constexpr int kFigureTop = 120;
// Pixels of the figures' band that match, both halves or one.
int inFigures(const Screenshot& s, const std::function<bool(const Screenshot::Pixel&)>& match) {
    return s.count(kMarkerMargin, kFigureTop, kScreenWidth - kMarkerMargin, kSceneBottom, match);
}
int inLeftFigure(const Screenshot& s, const std::function<bool(const Screenshot::Pixel&)>& match) {
    return s.count(kMarkerMargin, kFigureTop, kScreenCentreX, kSceneBottom, match);
}
int inRightFigure(const Screenshot& s, const std::function<bool(const Screenshot::Pixel&)>& match) {
    return s.count(kScreenCentreX, kFigureTop, kScreenWidth - kMarkerMargin, kSceneBottom, match);
}

class Inspect : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(reader.load(contentDir())) << reader.error() << " (is the content baked?)"; }

    // Starts the viewer in dir with the given arguments and waits until
    // both fighters idle.
    void start(const std::string& dir, const std::vector<std::string>& args = {}) {
        actor2X = args.empty() ? kActor2X : fittedActor2X();
        session = std::make_unique<ViewerSession>(dir, ViewerSession::artifactDirForCurrentTest());
        session->setViewerArguments(args);
        ASSERT_TRUE(session->start()) << session->error();
        ASSERT_TRUE(session->waitForWindow(15)) << session->error();
        Screenshot shot;
        ASSERT_TRUE(waitForText("idle", [&](const Screenshot& s) {
            return line(s, kActor1X, kLineTop[0]) + "|" + line(s, actor2X, kLineTop[0]);
        }, "idle|idle", shot));
    }
    // Given a folder, the second column stands where the demo's longest line
    // it can show ends 4 pixels inside the window.
    float fittedActor2X() const {
        float widest = 0.0f;
        for (const char* text : {"Dravik 2", "idle", "step_forward amateur", "step_forward energetic",
                                 "no animation", "idle.anim", "step_amateur.anim", "step_energetic.anim",
                                 "-180.000000"})
            widest = std::max(widest, reader.textWidth(text));
        return std::min(kActor2X, std::floor(kScreenWidth - widest - 4.0f));
    }
    // Where the second fighter's column stands in this run.
    float actor2X = kActor2X;
    void startInContent() { start(contentDir()); }

    // The alphabet holds every character the lines show, so a '?' is no
    // glyph: the floor behind the end of a line, in a framed view.
    std::string line(const Screenshot& shot, float x, int top) const {
        const std::string text = reader.readLine(shot, x, top, kInspectAlphabet);
        return text.substr(0, text.find('?'));
    }
    std::string status(const Screenshot& shot) const { return line(shot, kStatusX, kStatusTop); }
    std::string clipTimes(const Screenshot& shot) const { return line(shot, kStatusX, kClipTimeTop); }

    // Screenshots until text(shot) is expected; the last one is kept in shot.
    bool waitForText(const std::string& name, const std::function<std::string(const Screenshot&)>& text,
                     const std::string& expected, Screenshot& shot) {
        std::string seen;
        const bool ok = session->waitForScreenshot(
            name,
            [&](const Screenshot& s) {
                seen = text(s);
                return seen == expected;
            },
            15, shot);
        if (!ok) ADD_FAILURE() << name << ": read \"" << seen << "\", expected \"" << expected << "\" "
                               << session->error();
        return ok;
    }
    bool waitForStatus(const std::string& name, const std::string& expected, Screenshot& shot) {
        return waitForText(name, [&](const Screenshot& s) { return status(s); }, expected, shot);
    }
    // The clip times show only while paused, when every frame is the same
    // below the frame rate's line. A screenshot can catch the window while
    // a new frame is being put into it, the top from the new frame and the
    // bottom from the old: a shot counts only when the next one is the same.
    bool waitForClipTimes(const std::string& name, const std::string& expected, Screenshot& shot) {
        Screenshot previous;
        std::string seen;
        const bool ok = session->waitForScreenshot(
            name,
            [&](const Screenshot& s) {
                seen = clipTimes(s);
                const bool still = previous.valid() && differingPixels(previous, s, kStatusTop) == 0;
                previous = s;
                return seen == expected && still;
            },
            15, shot);
        if (!ok) ADD_FAILURE() << name << ": read \"" << seen << "\", expected \"" << expected << "\" and a still frame "
                               << session->error();
        return ok;
    }
    // Two more screenshots after first: how many pixels below the frame
    // rate's line the last differs from first by (0: a still picture).
    int changedSince(const std::string& name, const Screenshot& first) {
        Screenshot later;
        if (!session->screenshot(name + "-2", later) || !session->screenshot(name + "-3", later)) {
            ADD_FAILURE() << session->error();
            return -1;
        }
        return differingPixels(first, later, kStatusTop);
    }
    // Screenshots until the scene below the status lines differs from
    // `from` by more than `pixels`.
    bool waitForChange(const std::string& name, const Screenshot& from, int pixels, Screenshot& shot,
                       int bottom = kSceneBottom) {
        return session->waitForScreenshot(
            name, [&](const Screenshot& s) { return differingPixels(from, s, kBelowStatus, bottom) > pixels; }, 10,
            shot);
    }
    bool key(const std::string& keysym) {
        const bool ok = session->key(keysym);
        if (!ok) ADD_FAILURE() << session->error();
        return ok;
    }

    OverlayReader reader;
    std::unique_ptr<ViewerSession> session;
};

TEST_F(Inspect, PausedTheFightersStandStillWhileTheCameraMoves) {
    startInContent();
    Screenshot running1, running2;
    ASSERT_TRUE(session->screenshot("running-1", running1));
    ASSERT_TRUE(waitForChange("running-2", running1, 0, running2)) << "running, the idle sway moves the fighters";

    ASSERT_TRUE(key("p"));
    Screenshot paused;
    ASSERT_TRUE(waitForStatus("paused-1", "paused", paused));
    EXPECT_EQ(changedSince("paused", paused), 0) << "paused: not a pixel moves";

    // The camera still turns (0.5 rad for 50 pixels); the new view then
    // stands still too.
    ASSERT_TRUE(session->dragBy(1, 50, 0)) << session->error();
    Screenshot turned;
    ASSERT_TRUE(waitForChange("turned-1", paused, 1000, turned)) << "the orbit works while paused";
    EXPECT_EQ(changedSince("turned", turned), 0);
    EXPECT_EQ(status(turned), "paused");

    // Space resumes: the status line goes and the fighters move again.
    ASSERT_TRUE(key("space"));
    Screenshot resumed, moving;
    ASSERT_TRUE(waitForStatus("resumed", "", resumed));
    ASSERT_TRUE(waitForChange("moving", resumed, 0, moving));
    EXPECT_EQ(session->stdoutText(), kViewerStartLines) << "nothing printed";
}

// Paused and reset, both fighters show their idle at 0 ms; each step moves
// the playback clock by exactly 1/60 s (16.667 ms), and stepping back shows
// the very same pixels again.
TEST_F(Inspect, StepsMoveThePausedFightersByOneFrameEachWay) {
    startInContent();
    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(key("r"));
    Screenshot at0, at1, at2, back1, back0;
    ASSERT_TRUE(waitForClipTimes("at-0", "clip time 0.000 | 0.000 ms", at0));
    ASSERT_TRUE(key("period"));
    ASSERT_TRUE(waitForClipTimes("at-1", "clip time 16.667 | 16.667 ms", at1));
    EXPECT_GT(differingPixels(at0, at1, kBelowStatus, kSceneBottom), 0) << "one frame later the fighters moved";
    ASSERT_TRUE(key("period"));
    ASSERT_TRUE(waitForClipTimes("at-2", "clip time 33.333 | 33.333 ms", at2));
    EXPECT_GT(differingPixels(at1, at2, kBelowStatus, kSceneBottom), 0);
    ASSERT_TRUE(key("comma"));
    ASSERT_TRUE(waitForClipTimes("back-1", "clip time 16.667 | 16.667 ms", back1));
    EXPECT_EQ(differingPixels(at1, back1, kStatusTop), 0) << "the same frame, the same pixels";
    ASSERT_TRUE(key("comma"));
    ASSERT_TRUE(waitForClipTimes("back-0", "clip time 0.000 | 0.000 ms", back0));
    EXPECT_EQ(differingPixels(at0, back0, kStatusTop), 0);
    // Before the start of the clip there is nothing earlier to show.
    ASSERT_TRUE(key("comma"));
    Screenshot before;
    ASSERT_TRUE(waitForClipTimes("before", "clip time 0.000 | 0.000 ms", before));
    EXPECT_EQ(differingPixels(at0, before, kStatusTop), 0);
    EXPECT_EQ(status(before), "paused");
}

TEST_F(Inspect, SpeedHalvesAndDoublesBetweenASixteenthAndFourTimes) {
    startInContent();
    Screenshot shot;
    const char* const slower[] = {"speed 1/2x", "speed 1/4x", "speed 1/8x", "speed 1/16x", "speed 1/16x"};
    for (const char* expected : slower) {
        ASSERT_TRUE(key("bracketleft"));
        ASSERT_TRUE(waitForStatus("slower", expected, shot));
    }
    const char* const faster[] = {"speed 1/8x", "speed 1/4x", "speed 1/2x", "", "speed 2x", "speed 4x", "speed 4x"};
    for (const char* expected : faster) {
        ASSERT_TRUE(key("bracketright"));
        ASSERT_TRUE(waitForStatus("faster", expected, shot));
    }
    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(waitForStatus("paused-fast", "paused, speed 4x", shot));
}

// The demo repertoire's clips by name: idle.anim, step_amateur.anim,
// step_energetic.anim. Paused, so that no clip ends while it is read.
TEST_F(Inspect, ClipKeysPlayEachClipOfTheRepertoireByName) {
    startInContent();
    ASSERT_TRUE(key("p"));
    Screenshot shot;
    ASSERT_TRUE(waitForStatus("paused", "paused", shot));
    const auto firstFighter = [&](const Screenshot& s) {
        return line(s, kActor1X, kLineTop[0]) + " / " + line(s, kActor1X, kLineTop[1]);
    };
    struct Pick {
        const char* key;
        const char* expected;
    };
    const Pick picks[] = {{"x", "step_forward / step_amateur.anim"},
                          {"x", "step_forward / step_energetic.anim"},
                          {"x", "idle / idle.anim"},
                          {"z", "step_forward / step_energetic.anim"},
                          {"z", "step_forward / step_amateur.anim"}};
    for (const Pick& p : picks) {
        ASSERT_TRUE(key(p.key));
        ASSERT_TRUE(waitForText(std::string("fighter-1-") + p.key, firstFighter, p.expected, shot));
        EXPECT_EQ(line(shot, kActor2X, kLineTop[1]), "idle.anim") << "the other fighter goes on idling";
    }

    // The second fighter's column starts at x = 824: long names run off the
    // screen, so only their start is read.
    ASSERT_TRUE(key("m"));
    ASSERT_TRUE(waitForText(
        "fighter-2-next", [&](const Screenshot& s) { return line(s, kActor2X, kLineTop[1]).substr(0, 7); },
        "step_am", shot));
    ASSERT_TRUE(key("n"));
    ASSERT_TRUE(waitForText(
        "fighter-2-previous", [&](const Screenshot& s) { return line(s, kActor2X, kLineTop[1]); }, "idle.anim",
        shot));
    EXPECT_EQ(line(shot, kActor1X, kLineTop[1]), "step_amateur.anim");
}

// Reset puts both fighters back at their start placement, starting idle in
// the bind pose, and the camera back at its start: paused, two resets give
// the same picture, however the fighters and the camera moved in between.
TEST_F(Inspect, ResetReturnsTheStartPicture) {
    startInContent();
    Screenshot start;
    ASSERT_TRUE(session->screenshot("start", start));
    const Figure left0 = leftFigure(start, kFigureTop), right0 = rightFigure(start, kFigureTop);
    ASSERT_TRUE(left0.found && right0.found);

    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(key("r"));
    Screenshot reset1;
    ASSERT_TRUE(waitForClipTimes("reset-1", "clip time 0.000 | 0.000 ms", reset1));

    // Resume, step the first fighter forward, turn and zoom the camera.
    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(key("2"));
    const auto action = [&](const Screenshot& s) { return line(s, kActor1X, kLineTop[0]); };
    Screenshot stepping, stepped;
    ASSERT_TRUE(waitForText("stepping", action, "step_forward energetic", stepping));
    ASSERT_TRUE(waitForText("stepped", action, "idle", stepped));
    EXPECT_GT(leftFigure(stepped, kFigureTop).x1, left0.x1 + 40) << "the step took the first fighter forward";
    ASSERT_TRUE(session->dragBy(1, 88, 40)) << session->error();
    ASSERT_TRUE(session->dragBy(3, 0, 30)) << session->error();
    Screenshot moved;
    ASSERT_TRUE(waitForChange("moved", reset1, 1000, moved, kScreenHeight));

    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(key("r"));
    Screenshot reset2;
    ASSERT_TRUE(waitForClipTimes("reset-2", "clip time 0.000 | 0.000 ms", reset2));
    EXPECT_EQ(differingPixels(reset1, reset2, kBelowStatus), 0) << "the same start picture";

    // It is the start picture: the fighters stand where they started (the
    // first screenshot caught them in some phase of their idle sway).
    const Figure left1 = leftFigure(reset2, kFigureTop), right1 = rightFigure(reset2, kFigureTop);
    ASSERT_TRUE(left1.found && right1.found);
    EXPECT_NEAR(left1.y1, left0.y1, 4) << "feet on the floor";
    EXPECT_NEAR(left1.centreX(), left0.centreX(), 25);
    EXPECT_NEAR(right1.centreX(), right0.centreX(), 25);
    EXPECT_EQ(line(reset2, kActor1X, kLineTop[0]), "idle");
    EXPECT_EQ(line(reset2, kActor1X, kLineTop[1]), "idle.anim");
}

TEST_F(Inspect, SkeletonOverTheSkinAndTheBindPose) {
    startInContent();
    Screenshot plain;
    ASSERT_TRUE(session->screenshot("plain", plain));
    const int yellowBefore = inFigures(plain, isBoneYellow);
    const int cyanBefore = inFigures(plain, isJointCyan);

    ASSERT_TRUE(key("b"));
    Screenshot bones;
    ASSERT_TRUE(waitForStatus("skeleton", "skeleton", bones));
    EXPECT_GT(inLeftFigure(bones, isBoneYellow), yellowBefore + 50) << "the first fighter's bones";
    EXPECT_GT(inRightFigure(bones, isBoneYellow), 50) << "the second fighter's bones";
    EXPECT_GT(inFigures(bones, isJointCyan), cyanBefore + 50) << "the joints";

    // The bind pose: nothing animates, so two pictures are the same.
    ASSERT_TRUE(key("t"));
    Screenshot rest;
    ASSERT_TRUE(waitForStatus("bind-pose", "skeleton, bind pose", rest));
    EXPECT_EQ(changedSince("bind-pose", rest), 0) << "at rest: nothing moves";
    EXPECT_GT(differingPixels(bones, rest, kBelowStatus, kSceneBottom), 100) << "the rest pose is not the idle";

    // Both off: the plain picture again, with no status line.
    ASSERT_TRUE(key("t"));
    ASSERT_TRUE(key("b"));
    Screenshot back;
    ASSERT_TRUE(waitForStatus("back", "", back));
    EXPECT_EQ(back.count(0, kStatusTop, kScreenWidth, kBelowStatus, isLit), 0) << "no status line";
    EXPECT_LE(inFigures(back, isJointCyan), cyanBefore);
}

// The help panel and the frame time appear on "h" and go again; "i" shows
// the frame time alone. Beforehand neither is drawn.
TEST_F(Inspect, HelpPanelAndFrameTime) {
    startInContent();
    const auto panelPixels = [](const Screenshot& s) {
        return s.count(kHelpPanel.x0, kHelpPanel.y0, kHelpPanel.x1, kHelpPanel.y1, isLit);
    };
    const auto frameTimePixels = [](const Screenshot& s) {
        return s.count(kFrameTimeBox.x0, kFrameTimeBox.y0, kFrameTimeBox.x1, kFrameTimeBox.y1, isLit);
    };
    const std::regex frameTime("[0-9]+\\.[0-9][0-9] ms");
    Screenshot before, help, after, timeOnly;
    ASSERT_TRUE(session->screenshot("before", before));
    EXPECT_EQ(panelPixels(before), 0);
    EXPECT_EQ(frameTimePixels(before), 0);

    ASSERT_TRUE(key("h"));
    ASSERT_TRUE(session->waitForScreenshot(
        "help", [&](const Screenshot& s) { return panelPixels(s) > 2000; }, 10, help));
    const std::string ms = line(help, kFrameTimeX, kRateTop);
    EXPECT_TRUE(std::regex_match(ms, frameTime)) << ms;
    EXPECT_EQ(status(help), "") << "the help is no status";

    ASSERT_TRUE(key("h"));
    ASSERT_TRUE(session->waitForScreenshot(
        "after", [&](const Screenshot& s) { return panelPixels(s) == 0 && frameTimePixels(s) == 0; }, 10, after));

    ASSERT_TRUE(key("i"));
    ASSERT_TRUE(session->waitForScreenshot(
        "frame-time", [&](const Screenshot& s) { return frameTimePixels(s) > 0; }, 10, timeOnly));
    EXPECT_TRUE(std::regex_match(line(timeOnly, kFrameTimeX, kRateTop), frameTime))
        << line(timeOnly, kFrameTimeX, kRateTop);
    EXPECT_EQ(panelPixels(timeOnly), 0);
}

// "s" saves the frame as dravik-001.png, then dravik-002.png, in the folder
// the viewer runs in, and prints each name. Paused, the file holds what the
// window shows.
TEST_F(Inspect, ScreenshotsArePngPicturesOfTheWindow) {
    TempDir content;
    std::error_code ec;
    fs::copy(contentDir(), content.path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    TempDir elsewhere;
    start(elsewhere.path(), {content.path()});

    ASSERT_TRUE(key("p"));
    Screenshot window;
    ASSERT_TRUE(waitForStatus("paused", "paused", window));
    ASSERT_TRUE(key("s"));
    ASSERT_TRUE(session->waitForStdout("Saved screenshot dravik-001.png\n", 10))
        << session->stdoutText();
    const std::string saved = content.file("dravik-001.png");
    ASSERT_TRUE(fs::exists(saved)) << "saved in the folder it runs in";
    EXPECT_FALSE(fs::exists(elsewhere.file("dravik-001.png")));

    std::ifstream in(saved, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Decoded, it is the 1024 by 768 window, pixel for pixel below the
    // frame rate's line.
    const std::string ppm = session->artifactDirectory() + "/saved.ppm";
    ASSERT_EQ(session->runOnDisplay({"convert", saved, ppm}, nullptr), 0);
    Screenshot file;
    ASSERT_TRUE(file.readPpm(ppm));
    EXPECT_EQ(file.width(), kScreenWidth);
    EXPECT_EQ(file.height(), kScreenHeight);
    Screenshot now;
    ASSERT_TRUE(session->screenshot("window", now));
    EXPECT_EQ(differingPixels(file, now, kStatusTop), 0);
    EXPECT_EQ(status(file), "paused");

    ASSERT_TRUE(key("s"));
    ASSERT_TRUE(session->waitForStdout("Saved screenshot dravik-002.png\n", 10)) << session->stdoutText();
    EXPECT_TRUE(fs::exists(content.file("dravik-002.png")));
    EXPECT_EQ(session->stdoutText(),
              std::string(kViewerStartLines) + "Saved screenshot dravik-001.png\nSaved screenshot dravik-002.png\n");
}

// With a folder the viewer runs there: the content loads as if started in it.
TEST_F(Inspect, RunsInTheFolderItIsGiven) {
    TempDir elsewhere;
    start(elsewhere.path(), {contentDir()});
    EXPECT_EQ(session->stdoutText(), kViewerStartLines) << "everything loaded";
    // The second column stands left of its fixed place, so that its longest
    // line reads whole inside the window.
    EXPECT_LT(actor2X, kActor2X);
    // Paused, the step waits at its first frame, so its line stays.
    ASSERT_TRUE(key("p"));
    ASSERT_TRUE(key("4"));
    Screenshot shot;
    const std::string longest = "step_forward energetic";
    EXPECT_TRUE(waitForText(
        "energetic", [&](const Screenshot& s) { return line(s, actor2X, kLineTop[0]).substr(0, longest.size()); },
        longest, shot));
    EXPECT_LE(actor2X + reader.textWidth(longest), kScreenWidth - 4.0f);
    // The glyphs' black cells end before the window's last four columns,
    // where the floor shows.
    EXPECT_EQ(shot.count(kScreenWidth - 4, kLabelTop, kScreenWidth, kScreenHeight,
                         [](const Screenshot::Pixel& p) { return p[0] + p[1] + p[2] < 30; }),
              0);
    expectClosesNormally(*session);
    EXPECT_EQ(session->stderrText(), "");
}

// A folder without "dravik.xml": the usual messages on standard output, and
// on standard error where the viewer looked and how to get content.
TEST(InspectWithoutContent, AFolderWithoutTheActorFileSaysWhereItLookedAndHowToGetContent) {
    TempDir empty, elsewhere;
    ViewerSession session(elsewhere.path(), ViewerSession::artifactDirForCurrentTest());
    session.setViewerArguments({empty.path()});
    ASSERT_TRUE(session.start()) << session.error();
    ASSERT_TRUE(session.waitForWindow(15)) << session.error();
    ASSERT_TRUE(session.waitForStdout("Error loading actor file: dravik.xml\n", 10)) << session.stdoutText();
    const std::string err = session.stderrText();
    EXPECT_NE(err.find("no dravik.xml in " + fs::canonical(empty.path()).string() + "\n"), std::string::npos) << err;
    EXPECT_NE(err.find("scripts/run.sh"), std::string::npos) << err;
    EXPECT_NE(err.find("dravik-bake OUTDIR"), std::string::npos) << err;
    EXPECT_NE(err.find("dravik-import FILE -o OUTDIR"), std::string::npos) << err;
    expectClosesNormally(session);
}

// The command line alone: these end before SDL starts, so no display.
TEST(ViewerCommandLine, HelpVersionAndRefusals) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* inStdout;
        const char* inStderr;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: dravik [FOLDER]\n", nullptr},
        {{"-h"}, 0, "usage: dravik [FOLDER]\n", nullptr},
        {{"--version"}, 0, "dravik ", nullptr},
        {{"--bogus"}, 2, nullptr, "dravik: unknown option --bogus\nusage: dravik [FOLDER]\n"},
        {{"one", "two"}, 2, nullptr, "dravik: one folder at most, not two\nusage: dravik [FOLDER]\n"},
        {{"/no/such/folder"}, 2, nullptr, "dravik: cannot run in /no/such/folder: "},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.argv = {buildDir() + "/dravik"};
        run.argv.insert(run.argv.end(), c.args.begin(), c.args.end());
        run.unsetVariables = {"DISPLAY"};
        run.timeoutSeconds = 20;
        const ProgramResult result = runProgram(run);
        ASSERT_TRUE(result.exited) << c.args[0] << ": " << result.describe();
        EXPECT_EQ(result.code, c.code) << c.args[0] << ": " << result.describe();
        // The camera's line comes from before main, as always; SDL never
        // starts.
        EXPECT_EQ(result.stdoutText.rfind("Created new Camera id 0 \n", 0), 0u) << result.stdoutText;
        EXPECT_EQ(result.stdoutText.find("Initializing SDL."), std::string::npos) << result.stdoutText;
        if (c.inStdout) {
            EXPECT_NE(result.stdoutText.find(c.inStdout), std::string::npos) << result.stdoutText;
        }
        if (c.inStderr) {
            EXPECT_NE(result.stderrText.find(c.inStderr), std::string::npos) << result.stderrText;
        } else {
            EXPECT_EQ(result.stderrText, "") << c.args[0];
        }
    }
}

}  // namespace
