// Where the viewer draws what the end-to-end tests read back, on its 1024 by
// 768 window: x from the left, y from the top, in pixels. The overlay's text
// hangs down from the top row of its line, in cells 30 pixels high.
#pragma once

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScreenCentreX = kScreenWidth / 2;
// From the start camera the floor is seen edge-on: its line, the horizon,
// is level with the eye, at the middle row.
constexpr int kHorizonY = kScreenHeight / 2;

// The top left: the frame rate ("FPS:..."), and beside it the frame time
// while "h" or "i" shows it.
constexpr int kRateX = 10;
constexpr int kRateTop = 24;
constexpr int kFrameTimeX = 260;
// A rectangle [x0, x1) × [y0, y1) of the screen.
struct ScreenRect {
    int x0, y0, x1, y1;
};
// Where "h" and "i" draw the frame time, and where "h" draws its panel of
// the inspection keys.
constexpr ScreenRect kFrameTimeBox{250, kRateTop, 600, 54};
constexpr ScreenRect kHelpPanel{290, 410, 660, 745};

// Below the rate: the inspection status ("paused", "speed 1/2x", ...) and,
// while paused, the clip times; the rows after them belong to the scene.
constexpr int kStatusX = 10;
constexpr int kStatusTop = 54;
constexpr int kClipTimeTop = 84;
constexpr int kBelowStatus = 114;

// The bottom: a column per fighter, its label and under it three status
// lines: the action, the animation, the bearing. The second column starts
// at kActor2X, so its long lines run off the screen.
constexpr int kLabelTop = 648;
constexpr int kLineTop[3] = {678, 708, 738};
constexpr float kActor1X = 0.0f;
constexpr float kActor2X = 824.0f;

// Where the tests' drags start: on the centre line, above the horizon,
// clear of the overlay's lines.
constexpr int kDragStartX = kScreenCentreX;
constexpr int kDragStartY = 300;
