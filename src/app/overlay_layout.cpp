/*
 * Measures the widest line a fighter's column may show and places the column so that this line
 * fits the window.
 */
#include "app/overlay_layout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "actors/clip_list.h"
#include "actors/fighter.h"
#include "render/bitmap_font.h"

const char* const kOverlayFont = "Tahoma";

float widestColumnLine(const Fighter& fighter, const std::string& label, const char* font, unsigned size) {
    // The bearing is "%f" of an angle within ±180 degrees.
    std::vector<std::string> lines = {label, "idle", "step_forward amateur", "step_forward energetic",
                                      "no animation", "-180.000000"};
    const AnimatedModel& model = fighter.getModel();
    // Without a repertoire only the fixed lines above count.
    if (model.repertoire) {
        for (const Clip& clip : repertoireClips(*model.repertoire)) {
            lines.push_back(clip.action);
            lines.push_back(clip.animation);
        }
    }
    float widest = 0.0f;
    for (const std::string& line : lines) widest = std::max(widest, fontRegistry.textWidth(font, size, line));
    return widest;
}

float fittedColumnX(float fixedX, float screenWidth, float widest) {
    // With fixedX 600, a window 800 wide and a line of 250, the column starts at 546. A line of
    // 900 would give -104, which becomes 0.
    return std::max(0.0f, std::min(fixedX, std::floor(screenWidth - widest - kColumnMargin)));
}
