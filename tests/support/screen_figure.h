// The figures of the viewer's screen as the end-to-end tests find them: lit
// pixels in the band between the overlay's rate line and its labels, away
// from the corner markers at the screen's edges.
#pragma once

#include <algorithm>

#include "support/screen_layout.h"
#include "support/viewer_session.h"

constexpr int kSceneTop = 60;
constexpr int kSceneBottom = 640;
constexpr int kMarkerMargin = 130;

inline bool isLit(const Screenshot::Pixel& p) { return p[0] + p[1] + p[2] > 40; }

struct Figure {
    bool found = false;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float centreX() const { return 0.5f * (x0 + x1); }
};

// The bounds of the lit pixels of the scene band between columns fromX and
// toX, from row top down.
inline Figure figureIn(const Screenshot& shot, int fromX, int toX, int top = kSceneTop) {
    Figure f;
    for (int y = top; y < kSceneBottom; ++y)
        for (int x = fromX; x < toX; ++x) {
            if (!isLit(shot.pixel(x, y))) continue;
            if (!f.found) f = {true, x, y, x + 1, y + 1};
            f.x0 = std::min(f.x0, x);
            f.x1 = std::max(f.x1, x + 1);
            f.y0 = std::min(f.y0, y);
            f.y1 = std::max(f.y1, y + 1);
        }
    return f;
}

// The figure of either half of the scene band, between a corner marker and
// the centre line: the first fighter stands left of it, the second right.
inline Figure leftFigure(const Screenshot& shot, int top = kSceneTop) {
    return figureIn(shot, kMarkerMargin, kScreenCentreX, top);
}
inline Figure rightFigure(const Screenshot& shot, int top = kSceneTop) {
    return figureIn(shot, kScreenCentreX, kScreenWidth - kMarkerMargin, top);
}
