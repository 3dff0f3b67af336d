/*
 * Bakes the overlay font into temporary folders and checks the picture and the width table as file
 * bytes, as decoded pixels and finally as text drawn by OpenGL. bake() gathers one run's output in
 * a BakedFont, which the tests measure with brightness(), ink() and widthOf(). Character code c
 * has its width at index c - 32 and its glyph in the cell of that number, 16 cells to a row. A
 * failed bake leaves the BakedFont empty, so the pixel tests assert the picture's width before
 * they read it.
 */
#include "offline/font_bake.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/bitmap_font.h"
#include "render/surface_to_rgb.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

// The picture holds 16 by 16 cells: 16 * 32 = 512.
constexpr int kPicture = 512;
constexpr int kCell = 32;

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct BakedFont {
    std::string picture;  // file bytes
    std::string widths;
    std::vector<uint8_t> rgb;  // decoded picture, top row first
    int width = 0, height = 0;

    // Reads only the first of a pixel's three channels and checks no bounds, so the caller must
    // keep x and y inside a decoded picture.
    int brightness(int x, int y) const { return rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    // Lit pixels of glyph i's cell in rows [row0, row1).
    int ink(int glyph, int row0 = 0, int row1 = kCell) const {
        int lit = 0;
        for (int y = row0; y < row1; ++y)
            for (int x = 0; x < kCell; ++x)
                if (brightness((glyph % 16) * kCell + x, (glyph / 16) * kCell + y) > 0) ++lit;
        return lit;
    }
};

BakedFont bake(const TempDir& dir) {
    BakedFont font;
    if (!bakeFont(dir.path())) return font;
    font.picture = readBytes(dir.file("Tahoma.bmp"));
    font.widths = readBytes(dir.file("tahoma.dat"));
    if (SDL_Surface* s = IMG_Load(dir.file("Tahoma.bmp").c_str())) {
        font.width = s->w;
        font.height = s->h;
        font.rgb = surfaceToRgb(s, false);
        SDL_FreeSurface(s);
    }
    return font;
}

// The cast keeps widths above 127 from turning negative where char is signed; at() throws for
// codes below 32 or past the end of the table.
int widthOf(const BakedFont& font, int code) { return static_cast<unsigned char>(font.widths.at(code - 32)); }

TEST(FontBake, WritesTheSameFilesOnEveryRun) {
    TempDir first, second;
    const BakedFont a = bake(first);
    const BakedFont b = bake(second);
    // A BMP has 54 bytes of headers, and rows of 512 * 3 = 1536 bytes need no padding because that
    // is already a multiple of 4.
    ASSERT_EQ(a.picture.size(), size_t(54 + kPicture * kPicture * 3));
    ASSERT_EQ(a.widths.size(), 128u);
    EXPECT_TRUE(a.picture == b.picture);
    EXPECT_TRUE(a.widths == b.widths);
}

TEST(FontBake, EveryPrintableCharacterHasAWidthThatFitsItsCell) {
    TempDir dir;
    const BakedFont font = bake(dir);
    ASSERT_EQ(font.widths.size(), 128u);
    for (int code = 32; code <= 126; ++code) {
        const int width = widthOf(font, code);
        EXPECT_GT(width, 0) << "character " << code;
        EXPECT_LE(width, kCell) << "character " << code;
    }
    // The 128 entries cover codes 32 to 159, so the 33 after '~' must be present but zero.
    for (int code = 127; code <= 159; ++code) EXPECT_EQ(widthOf(font, code), 0) << code;
    EXPECT_GT(widthOf(font, 'W'), widthOf(font, 'i'));
    EXPECT_EQ(widthOf(font, '0'), widthOf(font, '9'));  // tabular digits keep the frame rate steady
}

TEST(FontBake, GlyphsStayInsideTheirCells) {
    TempDir dir;
    const BakedFont font = bake(dir);
    ASSERT_EQ(font.width, kPicture);
    ASSERT_EQ(font.height, kPicture);
    for (int glyph = 0; glyph < 256; ++glyph) {
        const int code = glyph + 32;
        // Space has a width but no ink, so the range starts at 33 here; the cells from code 127 on
        // must be blank too.
        const bool printable = code >= 33 && code <= 126;
        EXPECT_EQ(font.ink(glyph) > 0, printable) << "character " << code;
        // Ink on a cell's edge rows or columns would mean a clipped glyph.
        const int x0 = (glyph % 16) * kCell, y0 = (glyph / 16) * kCell;
        for (int i = 0; i < kCell; ++i) {
            EXPECT_EQ(font.brightness(x0 + i, y0), 0) << "top edge of character " << code;
            EXPECT_EQ(font.brightness(x0 + i, y0 + kCell - 1), 0) << "bottom edge of character " << code;
            EXPECT_EQ(font.brightness(x0, y0 + i), 0) << "left edge of character " << code;
            EXPECT_EQ(font.brightness(x0 + kCell - 1, y0 + i), 0) << "right edge of character " << code;
        }
    }
    // One baseline with room below it: descenders reach into the bottom
    // fifth of the cell, capitals do not.
    const int lowRows = kCell * 4 / 5;
    // lowRows is 32 * 4 / 5 = 25 in integers, so these look at rows 25 to 31.
    EXPECT_GT(font.ink('g' - 32, lowRows), 0);
    EXPECT_GT(font.ink('p' - 32, lowRows), 0);
    EXPECT_EQ(font.ink('H' - 32, lowRows), 0);
    EXPECT_EQ(font.ink('x' - 32, lowRows), 0);
}

TEST(FontBake, GlyphInkIsCentredOnItsAdvance) {
    TempDir dir;
    const BakedFont font = bake(dir);
    ASSERT_EQ(font.width, kPicture);
    // A symmetric glyph's ink is centred in its cell within a pixel.
    for (char c : {'H', 'O', 'I', 'o', 'x'}) {
        const int glyph = c - 32;
        long sum = 0, weight = 0;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                const int v = font.brightness((glyph % 16) * kCell + x, (glyph / 16) * kCell + y);
                // 2 * x + 1 is twice the pixel's centre, x + 0.5, which keeps the sum in integers.
                // Equal ink in columns 15 and 16 averages (31 + 33) / 2 = 32, halved below to 16,
                // the middle of the cell.
                sum += static_cast<long>(v) * (2 * x + 1);
                weight += v;
            }
        // Also keeps the division below from dividing by zero.
        ASSERT_GT(weight, 0) << c;
        EXPECT_NEAR(static_cast<double>(sum) / weight / 2.0, kCell / 2.0, 1.0) << c;
    }
}

TEST(FontBake, AMissingFontIsRefusedWithoutWritingAnything) {
    TempDir dir;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(bakeFont(dir.path(), dir.file("no such font.ttf")));
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("no such font.ttf"), std::string::npos) << message;
    EXPECT_EQ(std::fopen(dir.file("Tahoma.bmp").c_str(), "rb"), nullptr);
    EXPECT_EQ(std::fopen(dir.file("tahoma.dat").c_str(), "rb"), nullptr);
}

// GoogleTest wants one fixture class per suite, so the drawing test needs a suite name apart from
// the plain FontBake tests.
class FontBakeGlTest : public GlTest {};

TEST_F(FontBakeGlTest, TheBakedFontLoadsAndPrintsALine) {
    TempDir dir;
    ASSERT_TRUE(bakeFont(dir.path()));
    FontRegistry fonts;
    ASSERT_TRUE(fonts.load(dir.file("Tahoma.bmp").c_str(), dir.file("tahoma.dat").c_str(), "Tahoma", false));
    const BakedFont font = bake(dir);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Top and bottom are swapped, so y grows downwards as in the picture.
    glOrtho(0.0, kWidth, kHeight, 0.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With culling on, a glyph quad wound the wrong way for this flipped projection would vanish
    // and fail the counts below.
    glEnable(GL_CULL_FACE);
    glClear(GL_COLOR_BUFFER_BIT);
    // Twice the picture's scale: one texel is two pixels.
    glTranslatef(100, 100, 0);
    fonts.print("Tahoma", 64, false, "Hg");

    // Widths are in texels, and size 64 on a 32-texel cell doubles them to pixels.
    const int hEnd = 100 + 2 * widthOf(font, 'H');
    const int gEnd = hEnd + 2 * widthOf(font, 'g');
    auto litIn = [&](int x0, int x1, int y0, int y1) {
        int lit = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (readPixel(x, y)[0] > 128) ++lit;
        return lit;
    };
    // The line covers pixel rows 100 to 163. The checks from row 152 on see cell rows 26 to 31,
    // since (152 - 100) / 2 = 26.
    EXPECT_GT(litIn(100, hEnd, 100, 164), 100);
    EXPECT_GT(litIn(hEnd, gEnd, 100, 164), 100);
    // g's descender below H's lowest ink, nothing outside the line.
    EXPECT_EQ(litIn(100, hEnd, 152, 164), 0);
    EXPECT_GT(litIn(hEnd, gEnd, 152, 164), 0);
    EXPECT_EQ(litIn(gEnd, gEnd + 40, 90, 174) + litIn(60, 100, 90, 174) + litIn(100, gEnd, 164, 174), 0);
    // White on black, as baked.
    int whitest = 0;
    // Row 130 is cell row 15, close to the middle, where it crosses H's strokes.
    for (int x = 100; x < hEnd; ++x) whitest = std::max(whitest, int(readPixel(x, 130)[1]));
    EXPECT_GT(whitest, 240);
}

}  // namespace
