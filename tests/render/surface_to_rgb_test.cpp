/*
 * Checks that surfaceToRgb packs an SDL surface into RGB bytes without row padding, in the
 * surface's row order or flipped. SurfaceFixture writes a known colour pattern into its own memory
 * in a given pixel format, and the parameterised test converts it and looks up each pixel's colour
 * again through colourIndex. Two plain tests add a byte-for-byte flipped result and the inputs
 * that give an empty buffer.
 */
#include "render/surface_to_rgb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Eight colours that every format below, 16-bit 565 included, holds exactly.
const SDL_Color kColours[8] = {{0, 0, 0, 0},     {255, 0, 0, 0},   {0, 255, 0, 0},     {0, 0, 255, 0},
                               {255, 255, 0, 0}, {0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 255, 0}};

// A different colour for every pixel of a row and for rows 0 and 2.
int colourIndex(int x, int y) { return (x + 3 * y) % 8; }

struct Format {
    const char* name;
    int bitsPerPixel;
    uint32_t rMask, gMask, bMask, aMask;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

// Pixels as SDL keeps them: n bytes, low-order first on this little-endian
// machine.
void storePixel(uint8_t* at, uint32_t value, int bytesPerPixel) {
    // For example 0xF800 in two bytes is stored as 00 F8; a palette index is its single byte.
    for (int i = 0; i < bytesPerPixel; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

struct SurfaceFixture {
    // The surface points into this buffer and does not own it, so the buffer must stay in place
    // until the surface is freed.
    std::vector<uint8_t> memory;
    SDL_Surface* surface = nullptr;

    // Rows are padded with junk well past what the width needs.
    SurfaceFixture(const Format& format, int width, int height, int pitchPadding) {
        const int bytesPerPixel = format.bitsPerPixel / 8;
        // Five 24-bit pixels with padding 3 give a pitch of 18. Code that took the pitch as width
        // times pixel size would read the 0xde filler from the second row on.
        const int pitch = width * bytesPerPixel + pitchPadding;
        memory.assign(static_cast<size_t>(pitch) * height, 0xde);
        surface = SDL_CreateRGBSurfaceFrom(memory.data(), width, height, format.bitsPerPixel, pitch, format.rMask,
                                           format.gMask, format.bMask, format.aMask);
        if (!surface) return;
        if (surface->format->palette) SDL_SetColors(surface, const_cast<SDL_Color*>(kColours), 0, 8);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const SDL_Color& c = kColours[colourIndex(x, y)];
                // The colours use only 0 and 255, so an alpha of 0x7f mistaken for a colour
                // channel would show as a mismatch.
                const uint32_t value = surface->format->palette
                                           ? static_cast<uint32_t>(colourIndex(x, y))
                                           : SDL_MapRGBA(surface->format, c.r, c.g, c.b, 0x7f);
                storePixel(&memory[static_cast<size_t>(y) * pitch + x * bytesPerPixel], value, bytesPerPixel);
            }
        }
    }
    ~SurfaceFixture() {
        if (surface) SDL_FreeSurface(surface);
    }
};

// The 24-bit names give the byte order in memory, the 32-bit names the order from the highest byte
// down: argb32 lies in memory as B, G, R, A.
const Format kFormats[] = {
    {"palettised", 8, 0, 0, 0, 0},
    {"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0},
    {"bgr24", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
    {"rgb24", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0},
    {"argb32", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    {"rgba32", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF},
};

class SurfaceToRgbFormats : public ::testing::TestWithParam<Format> {};

TEST_P(SurfaceToRgbFormats, PacksEveryPixelAsRgbInEitherRowOrder) {
    constexpr int kW = 5, kH = 3;
    for (int padding : {0, 3, 9}) {
        SurfaceFixture image(GetParam(), kW, kH, padding);
        ASSERT_NE(image.surface, nullptr) << SDL_GetError();
        for (bool flip : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "padding " << padding << " flip " << flip);
            const std::vector<uint8_t> rgb = surfaceToRgb(image.surface, flip);
            ASSERT_EQ(rgb.size(), size_t(kW * kH * 3));
            for (int y = 0; y < kH; ++y) {
                // Flipped, source row 0 is expected in output row 2, starting at byte 30, while
                // the middle row stays where it is.
                const int row = flip ? kH - 1 - y : y;
                for (int x = 0; x < kW; ++x) {
                    const SDL_Color& c = kColours[colourIndex(x, y)];
                    const uint8_t* p = &rgb[(row * kW + x) * 3];
                    EXPECT_EQ(p[0], c.r) << "x " << x << " y " << y;
                    EXPECT_EQ(p[1], c.g) << "x " << x << " y " << y;
                    EXPECT_EQ(p[2], c.b) << "x " << x << " y " << y;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, SurfaceToRgbFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

TEST(SurfaceToRgb, FlippedPalettisedTwoByTwoSwapsItsRows) {
    // Each row is two indices and two bytes of padding. Flipped, the row 2, 3 comes first, so the
    // output starts with 70, 80, 90.
    std::vector<uint8_t> indices = {0, 1, 0, 0, 2, 3, 0, 0};  // pitch 4
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(indices.data(), 2, 2, 8, 4, 0, 0, 0, 0);
    ASSERT_NE(surface, nullptr);
    SDL_Color palette[4] = {{10, 20, 30, 0}, {40, 50, 60, 0}, {70, 80, 90, 0}, {100, 110, 120, 0}};
    SDL_SetColors(surface, palette, 0, 4);
    const std::vector<uint8_t> rgb = surfaceToRgb(surface, true);
    SDL_FreeSurface(surface);
    const std::vector<uint8_t> expected = {70, 80, 90, 100, 110, 120, 10, 20, 30, 40, 50, 60};
    EXPECT_EQ(rgb, expected);
}

TEST(SurfaceToRgb, NothingToConvertGivesAnEmptyBuffer) {
    EXPECT_TRUE(surfaceToRgb(nullptr, false).empty());
    // A surface with no rows still exists for SDL, so this is a different case from the null
    // pointer above.
    SDL_Surface* flat = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 0, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_TRUE(surfaceToRgb(flat, true).empty());
    SDL_FreeSurface(flat);
}

}  // namespace
