/*
 * Recovers a line of text from a screenshot by rendering guesses and scoring them against it. load
 * has to run first: it fills the glyph widths and the picture width, then sets up the GL context
 * and the font. readLine walks a fractional pen along the line, taking each candidate's columns
 * from advance and its pixel error from difference, which redraws the one shared context for every
 * guess. textWidth needs only the widths and draws nothing.
 */
#include "support/overlay_reader.h"

#include <GL/gl.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/bitmap_font.h"
#include "support/gl_context.h"

namespace {

constexpr unsigned kSize = 30;
constexpr int kContextWidth = 1024;
// Tall enough for the one line drawn: rows 16 to 45 of 64.
constexpr int kContextHeight = 64;
// The line's top in the offscreen context; an integer, as on screen, so the
// glyphs fall on the same pixel grid.
constexpr int kTop = 16;
const char* const kFontName = "overlay";

}  // namespace

// The blank comes first, and readLine keeps the earlier of two equal scores, so a tie with it goes
// to the blank.
const char* const OverlayReader::kStatusAlphabet =
    " abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-:%";
const char* const OverlayReader::kNumberAlphabet = " 0123456789.-";

OverlayReader::OverlayReader() = default;
// Defined here, where GlContext and FontRegistry are complete types. Members are destroyed in
// reverse order, so the fonts go before their context.
OverlayReader::~OverlayReader() = default;

bool OverlayReader::load(const std::string& contentDir) {
    const std::string picture = contentDir + "/Tahoma.bmp";
    const std::string widthFile = contentDir + "/tahoma.dat";
    FILE* f = std::fopen(widthFile.c_str(), "rb");
    if (!f) {
        error_ = "cannot open " + widthFile;
        return false;
    }
    const size_t got = std::fread(widths_, 1, sizeof(widths_), f);
    std::fclose(f);
    if (got != sizeof(widths_)) {
        error_ = "short width file " + widthFile;
        return false;
    }
    // Loaded only for its width, from which advance derives the cell size.
    SDL_Surface* surface = IMG_Load(picture.c_str());
    if (!surface) {
        error_ = "cannot load " + picture;
        return false;
    }
    pictureWidth_ = surface->w;
    SDL_FreeSurface(surface);

    context_ = std::make_unique<GlContext>(kContextWidth, kContextHeight);
    if (!context_->valid()) {
        error_ = "no offscreen OpenGL context";
        return false;
    }
    fonts_ = std::make_unique<FontRegistry>();
    if (!fonts_->load(picture.c_str(), widthFile.c_str(), kFontName, false)) {
        error_ = "the font does not load";
        return false;
    }
    // The viewer's overlay state: depth test on, culling on, no lighting.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    // One unit is one pixel with y growing downwards, as in the screenshot's rows.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kContextWidth, kContextHeight, 0.0, -1.0, 1.0);
    // Left selected because difference resets and moves the current matrix without choosing one.
    glMatrixMode(GL_MODELVIEW);
    return true;
}

// With a picture 256 wide a cell is 16, so a stored width of 8 advances 15 pixels and one of 20 is
// cut to 16, giving 30. Characters outside the 128 glyphs from the space on advance 0.
float OverlayReader::advance(char c) const {
    const int glyph = static_cast<unsigned char>(c) - 32;
    if (glyph < 0 || glyph >= 128 || pictureWidth_ <= 0) return 0.0f;
    const float cell = pictureWidth_ / 16.0f;
    const float width = widths_[glyph] < cell ? widths_[glyph] : cell;
    return width / cell * static_cast<float>(kSize);
}

float OverlayReader::textWidth(const std::string& text) const {
    float width = 0.0f;
    for (const char c : text) width += advance(c);
    return width;
}

long OverlayReader::difference(const Screenshot& shot, float x, int top, const std::string& text, int x0,
                               int x1) const {
    // GL calls act on the current context, so the one load created must still be current here.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glTranslatef(x, static_cast<float>(kTop), 0.0f);
    // The whole line is drawn, so the last glyph lands at the same fractional position as on
    // screen. The "%s" keeps a '%' in the text from being taken as a format.
    fonts_->print(kFontName, kSize, false, "%s", text.c_str());
    glFinish();

    if (x0 < 0) x0 = 0;
    if (x1 > kContextWidth) x1 = kContextWidth;
    if (x1 <= x0) return 0;
    const int columns = x1 - x0;
    std::vector<unsigned char> rgba(static_cast<size_t>(columns) * kSize * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so the line's lowest row is 64 - 16 - 30 = 18.
    glReadPixels(x0, kContextHeight - kTop - static_cast<int>(kSize), columns, kSize, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    long sum = 0;
    for (unsigned row = 0; row < kSize; ++row) {
        // glReadPixels rows run bottom-up.
        const unsigned char* line = &rgba[static_cast<size_t>(kSize - 1 - row) * columns * 4];
        for (int i = 0; i < columns; ++i) {
            const Screenshot::Pixel p = shot.pixel(x0 + i, top + static_cast<int>(row));
            for (int ch = 0; ch < 3; ++ch) sum += std::abs(static_cast<int>(p[ch]) - line[i * 4 + ch]);
        }
    }
    return sum;
}

std::string OverlayReader::readLine(const Screenshot& shot, float x, int top, const std::string& alphabet,
                                    int maxChars) const {
    std::string text;
    if (!fonts_) return text;
    float pen = 0.0f;
    for (int guard = 0; guard < std::min(maxChars, 255); ++guard) {
        long best = -1;
        char bestChar = '?';
        int bestX0 = 0, bestX1 = 0;
        for (char c : alphabet) {
            const float a = advance(c);
            if (a <= 0.0f) continue;
            const int x0 = static_cast<int>(std::floor(x + pen));
            const int x1 = static_cast<int>(std::ceil(x + pen + a));
            const long d = difference(shot, x, top, text + c, x0, x1);
            // Per pixel, so wide and narrow glyphs compare fairly.
            const long perPixel = d * 1000 / ((x1 - x0) * static_cast<long>(kSize));
            if (best < 0 || perPixel < best) {
                best = perPixel;
                bestChar = c;
                bestX0 = x0;
                bestX1 = x1;
            }
        }
        // No candidate has a width, as with an empty alphabet, so the pen could not move.
        if (best < 0) break;
        // A blank cell and the end of the line look alike: the line has
        // ended when nothing lit follows.
        if (bestChar == ' ') {
            const int restStart = bestX0;
            // Looks three 'm' widths ahead, so a wider gap ends the line; the blank that ends it
            // is not added.
            const int restEnd = static_cast<int>(std::ceil(x + pen + 3 * advance('m')));
            if (shot.count(restStart, top, restEnd < shot.width() ? restEnd : shot.width(), top + static_cast<int>(kSize),
                           [](const Screenshot::Pixel& p) { return p[0] + p[1] + p[2] > 60; }) == 0)
                break;
        }
        // Up to an average of 24 per channel per pixel is filtering noise;
        // beyond it, the glyph is not one of the candidates.
        if (best > 72 * 1000) bestChar = '?';
        (void)bestX1;
        text += bestChar;
        // An unrecognised glyph has no known width, so the pen moves by a blank's.
        pen += advance(bestChar == '?' ? ' ' : bestChar);
        if (x + pen >= shot.width()) break;
    }
    return text;
}
