#include "render/bitmap_font.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "offline/bmp_writer.h"
#include "support/capture_stdout.h"
#include "support/gl_context.h"
#include "support/named_pipe.h"
#include "support/temp_dir.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// The test picture: 256 by 256, so a cell is 16 pixels. In every cell the
// four columns at each side are magenta, so a quad that shows more of its
// cell than its width allows shows magenta; the middle eight columns carry
// the glyph's own colour, one for the top half of the cell and one for the
// bottom half, with the glyph number in red.
constexpr int kPicture = 256;
constexpr int kCellPixels = 16;
const Rgb kMarker{255, 0, 255};
const Rgb kBlack{0, 0, 0};
Rgb top(int glyph) { return {static_cast<uint8_t>(2 * glyph), 200, 40}; }
Rgb bottom(int glyph) { return {static_cast<uint8_t>(2 * glyph), 100, 160}; }

RgbImage testPicture() {
    RgbImage picture(kPicture, kPicture);
    for (int y = 0; y < kPicture; ++y)
        for (int x = 0; x < kPicture; ++x) {
            const int glyph = (y / kCellPixels) * 16 + x / kCellPixels;
            const int column = x % kCellPixels;
            const bool side = column < 4 || column >= 12;
            const Rgb c = side ? kMarker : (y % kCellPixels < 8 ? top(glyph) : bottom(glyph));
            uint8_t* p = picture.at(x, y);
            p[0] = c[0], p[1] = c[1], p[2] = c[2];
        }
    return picture;
}

// Widths for glyphs 0..127, 0 unless given.
std::string widthBytes(std::initializer_list<std::pair<int, int>> widths, size_t length = 128) {
    std::string bytes(length, '\0');
    for (const auto& [glyph, width] : widths) {
        if (glyph < 0 || static_cast<size_t>(glyph) >= length) {
            ADD_FAILURE() << "glyph " << glyph << " is outside a width file of " << length << " bytes";
            continue;
        }
        bytes[glyph] = static_cast<char>(width);
    }
    return bytes;
}

int glyphOf(char c) { return static_cast<unsigned char>(c) - 32; }

class BitmapFontTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (HasFatalFailure()) return;
        overlayProjection();
        // The viewer culls back faces; the glyphs must face the viewer.
        glEnable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        picturePath = dir.file("font.bmp");
        ASSERT_TRUE(writeBmp(picturePath, testPicture()));
    }

    // Pixels, origin at the top-left, y growing downwards.
    static void overlayProjection() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, kWidth, kHeight, 0.0, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }

    bool load(const std::string& widths, const char* name = "Test") {
        const std::string widthPath = dir.write(std::string(name) + ".dat", widths);
        return loadInto(fonts, widthPath, name);
    }

    // The font filters linearly, which blends a quad's edge pixels with the
    // next cell; nearest filtering makes every pixel show exactly one texel,
    // so a texture coordinate off by half a texel shows.
    bool loadInto(FontRegistry& registry, const std::string& widthPath, const char* name) {
        if (!registry.load(picturePath.c_str(), widthPath.c_str(), name, false)) return false;
        glBindTexture(GL_TEXTURE_2D, registry.find(name)->texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

    // The first x from `from` on row y whose colour is c, or -1.
    int findInRow(int y, const Rgb& c, int from = 0) {
        for (int x = from; x < kWidth; ++x)
            if (readPixel(x, y) == c) return x;
        return -1;
    }

    TempDir dir;
    std::string picturePath;
    FontRegistry fonts;
};

TEST_F(BitmapFontTest, AGlyphAsWideAsItsCellIsAUnitSquareOfTheWholeCell) {
    // A width beyond the cell counts as the cell width.
    for (int width : {kCellPixels, 255}) {
        SCOPED_TRACE(::testing::Message() << "width " << width);
        FontRegistry registry;
        const std::string widthPath = dir.write("square.dat", widthBytes({{glyphOf('A'), width}, {glyphOf('B'), 8}}));
        ASSERT_TRUE(loadInto(registry, widthPath, "Square"));
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(100, 100, 0);
        registry.print("Square", 40, false, "AB");
        // 40 by 40 pixels, 2.5 pixels per texel: columns 0-3 are x 100-110.
        EXPECT_EQ(readPixel(103, 103), kMarker);
        EXPECT_EQ(readPixel(120, 103), top(glyphOf('A')));
        EXPECT_EQ(readPixel(120, 136), bottom(glyphOf('A')));
        EXPECT_EQ(readPixel(136, 136), kMarker);
        EXPECT_EQ(readPixel(98, 120), kBlack);
        EXPECT_EQ(readPixel(120, 98), kBlack);
        EXPECT_EQ(readPixel(120, 142), kBlack);
        // B starts exactly one cell further on.
        EXPECT_EQ(findInRow(103, top(glyphOf('B'))), 140);
    }
}

TEST_F(BitmapFontTest, EachGlyphStartsWhereThePreviousEnds) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 8}, {glyphOf('B'), 4}, {glyphOf('C'), 0}})));
    // C has width 0: it draws nothing and does not advance.
    for (const char* text : {"AB", "ACB", "CAB"}) {
        SCOPED_TRACE(text);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(200, 300, 0);
        fonts.print("Test", 32, false, "%s", text);
        // Size 32 on a 16-pixel cell: 2 pixels per texel. A shows columns
        // 4-11 of its cell over x 200-216, B columns 6-9 over x 216-224.
        const int y = 305;
        EXPECT_EQ(findInRow(y, top(glyphOf('A'))), 200);
        EXPECT_EQ(readPixel(215, y), top(glyphOf('A')));
        EXPECT_EQ(findInRow(y, top(glyphOf('B'))), 216);
        EXPECT_EQ(readPixel(223, y), top(glyphOf('B')));
        EXPECT_EQ(readPixel(224, y), kBlack);
        EXPECT_EQ(readPixel(199, y), kBlack);
        EXPECT_EQ(findInRow(y, kMarker), -1);
        EXPECT_EQ(findInRow(y, top(glyphOf('C'))), -1);
        EXPECT_EQ(readPixel(220, 330), bottom(glyphOf('B')));
    }
}

TEST_F(BitmapFontTest, FormatsLikePrintfAndPrintsLiteralTextThroughPercentS) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('%'), 8}, {glyphOf('d'), 8}, {glyphOf('7'), 8}})));
    for (bool literal : {true, false}) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        if (literal) {
            fonts.print("Test", 16, false, "%s", "%d");
        } else {
            fonts.print("Test", 16, false, "%d%c", 7, 'd');
        }
        // 8 pixels per glyph at size 16.
        const char first = literal ? '%' : '7';
        EXPECT_EQ(readPixel(4, 2), top(glyphOf(first))) << literal;
        EXPECT_EQ(readPixel(12, 2), top(glyphOf('d'))) << literal;
        EXPECT_EQ(readPixel(20, 2), kBlack) << literal;
    }
}

// The text is what the formatting produced up to its terminator: a NUL
// written by "%c" ends it, in both sets.
TEST_F(BitmapFontTest, ANulFromTheFormatEndsTheText) {
    // In the alternate set byte b is glyph b + 64: the NUL would be glyph 64
    // and "!" glyph 97, both drawable, so only the end of the text hides them.
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 8}, {glyphOf('B'), 8}, {64, 8}, {'!' + 64, 8}})));
    for (bool alternateSet : {false, true}) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        if (alternateSet)
            fonts.print("Test", 16, true, "%c%c", 0, '!');
        else
            fonts.print("Test", 16, false, "A%cB", 0);
        EXPECT_EQ(readPixel(4, 2), alternateSet ? kBlack : top(glyphOf('A'))) << alternateSet;
        EXPECT_EQ(readPixel(12, 2), kBlack) << alternateSet;
    }
}

TEST_F(BitmapFontTest, TheAlternateSetDrawsTheUpperHalfOfTheGlyphs) {
    // Byte b is glyph b + 64 in the alternate set.
    ASSERT_TRUE(load(widthBytes({{'!' + 64, 8}, {glyphOf('!'), 8}})));
    fonts.print("Test", 16, true, "!");
    EXPECT_EQ(readPixel(4, 2), top('!' + 64));
}

TEST_F(BitmapFontTest, LeavesTheModelViewMatrixAndTheListBaseAsTheyWere) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 8}})));
    glTranslatef(13, 17, 0);
    glRotatef(10, 0, 0, 1);
    glListBase(7);
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 0, 0);
    glNormal3f(1, 0, 0);
    std::array<float, 16> before{}, after{};
    glGetFloatv(GL_MODELVIEW_MATRIX, before.data());
    fonts.print("Test", 30, false, "AAAA");
    glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
    EXPECT_EQ(after, before);

    GLint listBase = 0, bound = 0;
    glGetIntegerv(GL_LIST_BASE, &listBase);
    EXPECT_EQ(listBase, 7);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), fonts.find("Test")->texture);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    std::array<float, 4> colour{};
    glGetFloatv(GL_CURRENT_COLOR, colour.data());
    EXPECT_EQ(colour, (std::array<float, 4>{1, 1, 1, 1}));
    std::array<float, 3> normal{};
    glGetFloatv(GL_CURRENT_NORMAL, normal.data());
    EXPECT_EQ(normal, (std::array<float, 3>{0, 0, 1}));
}

TEST_F(BitmapFontTest, TextIsCutAfter255Characters) {
    // Size 64 with 1-pixel glyphs: 4 screen pixels each, so 255 glyphs end at
    // x = 1020 and a 256th would still be on screen.
    ASSERT_TRUE(load(widthBytes({{glyphOf('a'), 1}, {glyphOf('b'), 1}, {glyphOf('X'), 1}})));
    const std::string line = std::string(254, 'a') + "b";
    for (const std::string& text : {line, line + std::string(45, 'X')}) {
        SCOPED_TRACE(text.size());
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        fonts.print("Test", 64, false, "%s", text.c_str());
        EXPECT_EQ(readPixel(1, 10), top(glyphOf('a')));
        EXPECT_EQ(readPixel(1014, 10), top(glyphOf('a')));
        EXPECT_EQ(readPixel(1017, 10), top(glyphOf('b')));
        EXPECT_EQ(readPixel(1022, 10), kBlack);
    }
}

TEST_F(BitmapFontTest, BytesThatSelectNoGlyphAreSkipped) {
    // Display lists around the font's, as the rest of the system makes them.
    const GLuint before = glGenLists(64);
    // Normal set: 'A' and 'B'; alternate set: '!' and '"' (glyphs 97 and 98).
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 8}, {glyphOf('B'), 8}, {'!' + 64, 8}, {'"' + 64, 8}})));
    const GLuint after = glGenLists(256);
    const int listBase = fonts.find("Test")->listBase;
    ASSERT_EQ(static_cast<GLuint>(listBase), before + 64);
    ASSERT_EQ(after, before + 64 + 128);

    struct Case {
        bool alternateSet;
        unsigned char stray;
    } cases[] = {{false, '\n'}, {false, 31}, {false, 160}, {false, 200}, {true, '@'}, {true, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "byte " << int(c.stray) << (c.alternateSet ? " alternate" : ""));
        // The list the stray byte would name paints the screen red.
        const GLuint named = (c.alternateSet ? listBase + 64 : listBase - 32) + c.stray;
        ASSERT_TRUE((named >= before && named < before + 64) || (named >= after && named < after + 256));
        glNewList(named, GL_COMPILE);
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 0, 0);
        glRecti(-5000, -5000, 5000, 5000);
        glEndList();

        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        const char first = c.alternateSet ? '!' : 'A';
        const char second = c.alternateSet ? '"' : 'B';
        const char text[] = {first, static_cast<char>(c.stray), second, '\0'};
        fonts.print("Test", 32, c.alternateSet, "%s", text);
        const int firstGlyph = c.alternateSet ? first + 64 : glyphOf(first);
        const int secondGlyph = c.alternateSet ? second + 64 : glyphOf(second);
        EXPECT_EQ(readPixel(8, 5), top(firstGlyph));
        EXPECT_EQ(readPixel(24, 5), top(secondGlyph));
        EXPECT_EQ(readPixel(500, 500), kBlack);
        glDeleteLists(named, 1);
        glNewList(named, GL_COMPILE);
        glEndList();
    }
}

TEST_F(BitmapFontTest, GlyphsAreCulledUnderAYUpProjection) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 16}})));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, kWidth, 0.0, kHeight, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(100, 100, 0);
    fonts.print("Test", 40, false, "A");
    EXPECT_EQ(readPixel(120, kHeight - 1 - 120), kBlack);
}

TEST_F(BitmapFontTest, AShortWidthFileLeavesTheLaterGlyphsAtWidthZero) {
    // 40 bytes: glyph 39 ('G') has a width, glyph 40 ('H') and later have none.
    ASSERT_TRUE(load(std::string(40, '\x08')));
    fonts.print("Test", 32, false, "HGHzH");
    EXPECT_EQ(findInRow(5, top(glyphOf('G'))), 0);
    EXPECT_EQ(readPixel(15, 5), top(glyphOf('G')));
    EXPECT_EQ(readPixel(17, 5), kBlack);
    EXPECT_EQ(findInRow(5, top(glyphOf('H'))), -1);
}

TEST_F(BitmapFontTest, NothingIsDrawnForAnUnknownFontOrANullFormat) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 16}})));
    const char* noFormat = nullptr;
    fonts.print("Unknown", 40, false, "A");
    fonts.print(nullptr, 40, false, "A");
    // A null format on purpose, which clang would flag as an insecure one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
    fonts.print("Test", 40, false, noFormat);
#pragma GCC diagnostic pop
    EXPECT_EQ(findInRow(20, top(glyphOf('A'))), -1);
}

// The measured width is where the printed text ends, so a column of text
// can be placed to end inside the window before it is drawn.
TEST_F(BitmapFontTest, TextWidthIsWherePrintedTextEnds) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 8}, {glyphOf('B'), 4}, {glyphOf('C'), 0}, {glyphOf('W'), 255},
                                 {glyphOf('~') + 3, 6}})));
    struct Case {
        const char* text;
        float width;  // pixels at size 32: 2 per texel
    };
    const Case cases[] = {
        {"AB", 24.0f},
        {"ACB", 24.0f},           // a glyph of width 0 does not advance
        {"WA", 48.0f},            // a width beyond the cell counts as the cell
        {"A\x01\x7f\x80" "B", 24.0f},  // 1 selects no glyph; 127 and 128 have no width
        {"A\x81", 28.0f},               // 129 has a width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(fonts.textWidth("Test", 32, c.text), c.width);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(200, 300, 0);
        fonts.print("Test", 32, false, "%s", c.text);
        int end = 200;
        for (int x = 200; x < kWidth; ++x)
            if (readPixel(x, 305) != kBlack) end = x + 1;
        EXPECT_EQ(end, 200 + static_cast<int>(c.width));
    }
    EXPECT_EQ(fonts.textWidth("Unknown", 32, "AB"), 0.0f);
}

// --- Loading failures ---------------------------------------------------------

TEST_F(BitmapFontTest, ASecondFontUnderATakenNameIsRefusedAndTheFirstKept) {
    ASSERT_TRUE(load(widthBytes({{glyphOf('A'), 16}}), "Tahoma"));
    const BitmapFont first = *fonts.find("Tahoma");
    const std::string otherWidths = dir.write("other.dat", widthBytes({}));
    const std::string printed = captureStdout(
        [&] { EXPECT_FALSE(fonts.load(picturePath.c_str(), otherWidths.c_str(), "Tahoma", false)); });
    EXPECT_EQ(printed, "font already loaded\n");
    EXPECT_EQ(fonts.find("Tahoma")->listBase, first.listBase);
    EXPECT_EQ(fonts.find("Tahoma")->texture, first.texture);
    fonts.print("Tahoma", 40, false, "A");
    EXPECT_EQ(readPixel(20, 5), top(glyphOf('A')));
}

TEST_F(BitmapFontTest, APictureThatDoesNotLoadIsReportedWithSdlsError) {
    const std::string widths = dir.write("w.dat", widthBytes({}));
    for (const std::string& picture : {dir.file("missing.bmp"), dir.write("garbage.bmp", "not a picture")}) {
        std::string error;
        const std::string printed = captureStdout([&] {
            EXPECT_FALSE(fonts.load(picture.c_str(), widths.c_str(), "Test", false));
            error = SDL_GetError();
        });
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(printed, "IMG_Load: " + error + "\n");
        EXPECT_EQ(fonts.find("Test"), nullptr);
    }
}

TEST_F(BitmapFontTest, AMissingWidthFileIsRefusedBeforeAnyGlObjectIsMade) {
    const std::string printed = captureStdout([&] {
        EXPECT_FALSE(fonts.load(picturePath.c_str(), dir.file("missing.dat").c_str(), "Test", false));
        EXPECT_FALSE(fonts.load(picturePath.c_str(), nullptr, "Test", false));
    });
    EXPECT_EQ(printed, "width file not found\nwidth file not found\n");
    EXPECT_EQ(fonts.find("Test"), nullptr);
    // A fresh context: no names were taken.
    EXPECT_EQ(glGenLists(1), 1u);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    EXPECT_EQ(texture, 1u);
}

// A named pipe as the picture or as the width file is refused at once,
// printing what a missing file prints; nothing waits for a writer.
TEST_F(BitmapFontTest, APipeInPlaceOfEitherFileIsRefusedLikeAMissingFile) {
    const std::string widths = dir.write("w.dat", widthBytes({}));
    NamedPipe picturePipe(dir.file("picture.bmp"));
    NamedPipe widthPipe(dir.file("widths.dat"));
    ASSERT_TRUE(picturePipe.valid() && widthPipe.valid());
    struct Case {
        std::string picture, widths, missingPicture, missingWidths;
    };
    const Case cases[] = {
        {picturePipe.path(), widths, dir.file("absent.bmp"), widths},
        {picturePath, widthPipe.path(), picturePath, dir.file("absent.dat")},
    };
    for (const Case& c : cases) {
        auto printedBy = [&](const std::string& picture, const std::string& widthFile) {
            std::string printed;
            // The refusal comes before any OpenGL call, so another thread
            // (without the context) may run it.
            EXPECT_TRUE(finishesWithin(
                std::chrono::milliseconds(5000),
                [&] {
                    printed = captureStdout(
                        [&] { EXPECT_FALSE(fonts.load(picture.c_str(), widthFile.c_str(), "Test", false)); });
                },
                {&picturePipe, &widthPipe}))
                << picture << " " << widthFile;
            return printed;
        };
        std::string missing = printedBy(c.missingPicture, c.missingWidths);
        const size_t at = missing.find(c.missingPicture);
        if (c.picture != c.missingPicture && at != std::string::npos)
            missing.replace(at, c.missingPicture.size(), c.picture);
        EXPECT_EQ(printedBy(c.picture, c.widths), missing);
        EXPECT_EQ(fonts.find("Test"), nullptr);
    }
}

TEST_F(BitmapFontTest, FreeFunctionsUseTheProcessWideRegistry) {
    const std::string widths = dir.write("free.dat", widthBytes({{glyphOf('A'), 16}}));
    ASSERT_TRUE(loadFont(picturePath.c_str(), widths.c_str(), "free functions: font", false));
    EXPECT_NE(fontRegistry.find("free functions: font"), nullptr);
    const std::string printed =
        captureStdout([&] { EXPECT_FALSE(loadFont(picturePath.c_str(), widths.c_str(), "free functions: font", false)); });
    EXPECT_EQ(printed, "font already loaded\n");
    printText("free functions: font", 40, false, "%c", 'A');
    // Linear filtering blends only towards the quad's edges.
    EXPECT_EQ(readPixel(20, 5), top(glyphOf('A')));

    GLint minFilter = 0, magFilter = 0, width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, fontRegistry.find("free functions: font")->texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(minFilter, GL_LINEAR);
    EXPECT_EQ(magFilter, GL_LINEAR);
    EXPECT_EQ(width, kPicture);
    EXPECT_EQ(height, kPicture);
}

}  // namespace
