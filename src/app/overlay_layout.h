// Where the overlay's second column of text stands when the viewer fits it
// to the content: far enough left that its longest line ends inside the
// window, never right of the fixed place (200 pixels from the right edge).
#pragma once

#include <string>

class Fighter;

// The overlay's font and text size.
extern const char* const kOverlayFont;
constexpr unsigned kOverlayTextSize = 30;

// The width in pixels of the longest line a fighter's column can show: its
// label, each action line it can write ("idle", the two step lines, the
// action of each clip of its repertoire), each clip's name, "no animation",
// and the widest bearing. 0 when the font is not loaded.
float widestColumnLine(const Fighter& fighter, const std::string& label, const char* font, unsigned size);

// The column's left edge: fixedX, or further left so that a line widest
// pixels wide ends kColumnMargin inside a window screenWidth wide; never left
// of the window's edge.
constexpr float kColumnMargin = 4.0f;
float fittedColumnX(float fixedX, float screenWidth, float widest);
