// Bitmap fonts: a picture of 16 by 16 glyph cells plus a file of 128 glyph
// widths, drawn with one display list per glyph.
//
// Picture: cell (column c, row r) from the top-left holds glyph 16 r + c;
// glyph i is the character 32 + i, and only the top eight rows (glyphs 0 to
// 127, characters 32 to 159) are used. Each glyph is centred horizontally in
// its cell. Width file: 128 raw bytes, the width of glyph i in picture
// pixels, meaningful up to the cell width (picture width / 16).
//
// Units: a glyph is 1 high and (width / cell width) wide, y growing down from
// the top of its cell; printText scales that by size, so under the overlay's
// pixel projection a cell covers size by size pixels. Text hangs down from
// the current origin, which does not move: callers translate between lines.
//
// Everything needs the current OpenGL context, on the main thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>

struct BitmapFont {
    // First of 128 consecutive display lists; list listBase + i draws glyph
    // i, then moves right by its width.
    int32_t listBase = 0;
    uint32_t texture = 0;
    // How far glyph i moves right, in cells (a cell is size pixels wide).
    float advance[128] = {};
};

// Fonts by name (compared byte by byte). Entries are never removed or
// replaced; fonts, their textures and lists live until the program ends.
class FontRegistry {
public:
    FontRegistry() = default;
    FontRegistry(const FontRegistry&) = delete;
    FontRegistry& operator=(const FontRegistry&) = delete;

    // Loads the picture and the width file and registers the font under
    // name. False, after one line on standard output, when the name is taken
    // ("font already loaded\n"), the picture cannot be loaded ("IMG_Load:
    // %s\n") or the width file cannot be opened ("width file not found\n").
    // A null name is refused silently. Glyphs past the end of a short width
    // file get width 0; widths beyond the cell width count as the cell width.
    bool load(const char* imageFile, const char* widthFile, const char* name, bool flipVertically);
    // Null when absent.
    const BitmapFont* find(const char* name) const;

    // Formats (printf rules, at most 255 characters; the rest is cut) and
    // draws at the current model-view matrix, scaled by size. The normal set
    // draws byte b as glyph b - 32 (b from 32 to 159), the alternate set as
    // glyph b + 64 (b up to 63); other bytes are skipped. Nothing happens for
    // an unknown font or a null format. Leaves texturing disabled, the
    // font's texture bound, the current colour white, the current normal
    // (0, 0, 1) and the list base as it was.
    void print(const char* fontName, unsigned size, bool alternateSet, const char* format, ...) const
        __attribute__((format(printf, 5, 6)));
    void printv(const char* fontName, unsigned size, bool alternateSet, const char* format, va_list args) const
        __attribute__((format(printf, 5, 0)));
    // How far print moves right for text in the normal set, literally (no
    // formatting): size times the sum of the glyphs' advances. 0 for an
    // unknown font.
    float textWidth(const char* fontName, unsigned size, const std::string& text) const;

private:
    std::map<std::string, BitmapFont> fonts_;
};

// The process-wide registry; its place in the order of construction is in
// core/process_order.h.
extern FontRegistry fontRegistry;

bool loadFont(const char* imageFile, const char* widthFile, const char* name, bool flipVertically);
// Text that must appear literally (it may hold '%') goes through "%s".
void printText(const char* fontName, unsigned size, bool alternateSet, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
