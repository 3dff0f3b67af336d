/*
 * Checks a material from its colours to its texture: what apply sends to GL, how loadTexture turns
 * an image file into a GL texture, and when that texture is released. Small bitmaps with a known
 * colour at each pixel are written in three layouts, loaded, and read back from GL for comparison.
 * A material takes one texture at most, refuses a second, and deletes its own when destroyed. The
 * last test destroys a material after its context is gone.
 */
#include "render/material.h"

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "offline/byte_writer.h"
#include "support/capture_stdout.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

using Colour = std::array<float, 4>;

// Takes the face as a parameter because front and back are checked separately. The -1 fill shows
// up if the query writes nothing.
Colour materialColour(GLenum face, GLenum parameter) {
    Colour c{-1, -1, -1, -1};
    glGetMaterialfv(face, parameter, c.data());
    return c;
}

float materialShininess(GLenum face) {
    float s = -1;
    glGetMaterialfv(face, GL_SHININESS, &s);
    return s;
}

// Leaves every state apply() sets at a value it must overwrite.
void dirtyMaterialState() {
    // No component here matches the value that either tested material expects in its place, so a
    // parameter that apply skips is caught.
    const float junk[4] = {0.3f, 0.6f, 0.9f, 0.5f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, junk);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, junk);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, junk);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, junk);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 77.0f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
}

class MaterialTest : public GlTest {};

TEST_F(MaterialTest, AppliesItsOwnColoursToTheFrontFaceOnly) {
    Material plain;
    Material custom;
    custom.setAmbient(1.0f, 0.5f, 0.25f);
    // The colours differ from one another and have alphas other than 1, so swapping two parameters
    // or forcing a colour opaque would fail the comparison.
    const Colour diffuse{0.1f, 0.2f, 0.3f, 0.4f}, specular{0.5f, 0.6f, 0.7f, 0.8f}, emission{0.9f, 0.8f, 0.7f, 0.6f};
    std::copy(diffuse.begin(), diffuse.end(), custom.diffuse);
    std::copy(specular.begin(), specular.end(), custom.specular);
    std::copy(emission.begin(), emission.end(), custom.emission);
    custom.shininess = 12.0f;

    struct Case {
        const Material* material;
        Colour ambient, diffuse, specular, emission;
        float shininess;
    } cases[] = {
        {&plain, {0.2f, 0.2f, 0.2f, 1}, {0.8f, 0.8f, 0.8f, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.0f},
        {&custom, {1.0f, 0.5f, 0.25f, 1}, diffuse, specular, emission, 12.0f},
    };
    for (const Case& c : cases) {
        // Repeated for each case, since otherwise values sent by the first material could hide
        // something the second fails to send.
        dirtyMaterialState();
        c.material->apply();
        EXPECT_EQ(materialColour(GL_FRONT, GL_AMBIENT), c.ambient);
        EXPECT_EQ(materialColour(GL_FRONT, GL_DIFFUSE), c.diffuse);
        EXPECT_EQ(materialColour(GL_FRONT, GL_SPECULAR), c.specular);
        EXPECT_EQ(materialColour(GL_FRONT, GL_EMISSION), c.emission);
        EXPECT_EQ(materialShininess(GL_FRONT), c.shininess);
        for (GLenum parameter : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION})
            EXPECT_EQ(materialColour(GL_BACK, parameter), (Colour{0.3f, 0.6f, 0.9f, 0.5f}));
        EXPECT_EQ(materialShininess(GL_BACK), 77.0f);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
    }
}

TEST_F(MaterialTest, SetAmbientMakesTheColourOpaque) {
    Material m;
    // An alpha other than 1 beforehand shows that setAmbient writes the fourth component too.
    m.ambient[3] = 0.25f;
    m.setAmbient(0.1f, 0.2f, 0.3f);
    EXPECT_EQ((Colour{m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3]}), (Colour{0.1f, 0.2f, 0.3f, 1.0f}));
}

// --- Textures ----------------------------------------------------------------

struct Pixel {
    uint8_t r, g, b;
};

// Every pixel different, so a lost row, column or channel shows.
Pixel sourcePixel(int x, int y) {
    // Red grows with the column and green with the row. The largest position, (4, 2), gives 180,
    // 150 and 140, so nothing overflows a byte.
    return {static_cast<uint8_t>(20 + 40 * x), static_cast<uint8_t>(30 + 60 * y), static_cast<uint8_t>(200 - 10 * (x + y))};
}

constexpr int kImageW = 5;  // 15 bytes of RGB per row: not a multiple of 4
constexpr int kImageH = 3;

// SDL_SaveBMP writes 8-bit surfaces with their palette and everything else
// as 24-bit rows padded to 4 bytes.
std::string saveWithSdl(const TempDir& dir, const char* name, int bitsPerPixel) {
    // Eight bits with zero masks makes a palettised surface, while the 24-bit masks put red in the
    // high byte and blue in the low one.
    SDL_Surface* s = bitsPerPixel == 8
                         ? SDL_CreateRGBSurface(SDL_SWSURFACE, kImageW, kImageH, 8, 0, 0, 0, 0)
                         : SDL_CreateRGBSurface(SDL_SWSURFACE, kImageW, kImageH, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!s) return "";
    if (bitsPerPixel == 8) {
        // One palette entry for each of the 15 pixels. Pixel (2, 1) uses index 1 * 5 + 2 = 7, so
        // the image keeps its distinct colours.
        SDL_Color palette[kImageW * kImageH];
        for (int y = 0; y < kImageH; ++y)
            for (int x = 0; x < kImageW; ++x) {
                const Pixel p = sourcePixel(x, y);
                palette[y * kImageW + x] = {p.r, p.g, p.b, 0};
            }
        SDL_SetColors(s, palette, 0, kImageW * kImageH);
    }
    for (int y = 0; y < kImageH; ++y)
        for (int x = 0; x < kImageW; ++x) {
            const Pixel p = sourcePixel(x, y);
            // Rows are stepped by pitch and not by width, because SDL may pad them.
            uint8_t* at = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
            if (bitsPerPixel == 8) {
                *at = static_cast<uint8_t>(y * kImageW + x);
            } else {
                const uint32_t v = SDL_MapRGB(s->format, p.r, p.g, p.b);
                // Stores the value low byte first, so blue leads in memory. Pixel (0, 0) is 20,
                // 30, 200, which maps to 0x141EC8 and is written as C8, 1E, 14.
                at[0] = v & 0xff;
                at[1] = (v >> 8) & 0xff;
                at[2] = (v >> 16) & 0xff;
            }
        }
    const std::string path = dir.file(name);
    // SDL_SaveBMP returns 0 on success. The result is kept so that the surface can be freed before
    // returning, and a failure becomes an empty path that the callers' assertions catch.
    const int saved = SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return saved == 0 ? path : "";
}

// A 32-bit BMP (B, G, R and a junk alpha byte per pixel, bottom row first).
std::string write32BitBmp(const TempDir& dir, const char* name) {
    // Rows of four-byte pixels are already a multiple of 4 bytes, here 20, so they need no padding
    // and the pixel data is 60 bytes.
    const uint32_t pixelBytes = kImageW * kImageH * 4;
    ByteWriter out;
    // The 14-byte file header: signature, total size (14 + 40 + 60 = 114), reserved bytes, and the
    // offset of the pixels just past both headers.
    out.raw("BM", 2);
    out.u32(14 + 40 + pixelBytes);
    out.u32(0);
    out.u32(14 + 40);
    // The 40-byte info header starts with its own size. The positive height tells the reader that
    // the bottom row comes first, which the loop below must match.
    out.u32(40);
    out.i32(kImageW);
    out.i32(kImageH);
    // The plane count and the bits per pixel are 16-bit fields, written here as two bytes each,
    // low byte first.
    out.u8(1), out.u8(0);
    out.u8(32), out.u8(0);
    out.u32(0);
    out.u32(pixelBytes);
    out.i32(2835), out.i32(2835), out.u32(0), out.u32(0);
    // Counts down from the last row to give the bottom-up order.
    for (int y = kImageH - 1; y >= 0; --y)
        for (int x = 0; x < kImageW; ++x) {
            const Pixel p = sourcePixel(x, y);
            out.u8(p.b), out.u8(p.g), out.u8(p.r), out.u8(0x5a);
        }
    return dir.write(name, out.bytes());
}

std::vector<uint8_t> boundTextureRgb(int width, int height) {
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3, 0xde);
    // Rows of 15 bytes are read back without gaps. With GL's default pack alignment of 4 each row
    // would start 16 bytes after the last, and the third would end at byte 47 of a 45-byte buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

TEST_F(MaterialTest, TextureHoldsTheImageForEveryPixelLayout) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        int bytesPerPixel;
    } cases[] = {
        {"palettised", saveWithSdl(dir, "p8.bmp", 8), 1},
        {"24-bit padded rows", saveWithSdl(dir, "p24.bmp", 24), 3},
        {"32-bit", write32BitBmp(dir, "p32.bmp"), 4},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.path.empty()) << c.name;
        // The files must really load in the layout the case is about.
        SDL_Surface* check = IMG_Load(c.path.c_str());
        ASSERT_NE(check, nullptr) << c.name;
        EXPECT_EQ(check->format->BytesPerPixel, c.bytesPerPixel) << c.name;
        if (c.bytesPerPixel == 3) {
            // A pitch above 15 proves that the rows are padded, so a loader that took them as
            // tightly packed would skew the image.
            EXPECT_GT(check->pitch, kImageW * 3);
        }
        SDL_FreeSurface(check);

        for (bool flip : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (flip ? " flipped" : ""));
            // Set to something other than GL's default of 4, so the check below can tell that
            // loadTexture puts back the caller's value and not just the default.
            glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
            Material m;
            ASSERT_TRUE(m.loadTexture(c.path.c_str(), flip));
            EXPECT_TRUE(m.hasTexture);
            EXPECT_EQ(m.textureFile, c.path);
            GLint bound = 0, alignment = 0, minFilter = 0, magFilter = 0, width = 0, height = 0;
            // loadTexture leaves the new texture bound, and the filter, size and pixel queries
            // that follow rely on this.
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            EXPECT_EQ(static_cast<uint32_t>(bound), m.textureId);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
            EXPECT_EQ(alignment, 8);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
            EXPECT_EQ(minFilter, GL_LINEAR);
            EXPECT_EQ(magFilter, GL_LINEAR);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            ASSERT_EQ(width, kImageW);
            ASSERT_EQ(height, kImageH);
            // Loading binds the texture but does not switch texturing on; that is left to apply.
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

            const std::vector<uint8_t> rgb = boundTextureRgb(kImageW, kImageH);
            for (int y = 0; y < kImageH; ++y) {
                // Unflipped, image row y is texture row y. Flipped, with three rows, image row 0
                // is found in texture row 2, and row 1 stays where it is.
                const int row = flip ? kImageH - 1 - y : y;
                for (int x = 0; x < kImageW; ++x) {
                    const Pixel p = sourcePixel(x, y);
                    // Three bytes per pixel in rows without gaps: flipped image pixel (1, 0) is at
                    // (2 * 5 + 1) * 3 = 33.
                    const uint8_t* t = &rgb[(row * kImageW + x) * 3];
                    EXPECT_EQ((std::array<uint8_t, 3>{t[0], t[1], t[2]}), (std::array<uint8_t, 3>{p.r, p.g, p.b}))
                        << "image pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(MaterialTest, AppliedTextureIsEnabledAndBound) {
    TempDir dir;
    Material m;
    ASSERT_TRUE(m.loadTexture(saveWithSdl(dir, "skin.bmp", 24).c_str(), true));
    // Undoes the binding left by loadTexture, so the checks below can pass only if apply binds the
    // texture and enables texturing itself.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
    m.apply();
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), m.textureId);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

TEST_F(MaterialTest, ATextureIsNeverReplaced) {
    TempDir dir;
    const std::string first = saveWithSdl(dir, "first.bmp", 24);
    // A valid image in another layout, so the refusal below comes from the texture already held
    // and not from a bad file.
    const std::string second = saveWithSdl(dir, "second.bmp", 8);
    Material m;
    ASSERT_TRUE(m.loadTexture(first.c_str(), false));
    const uint32_t texture = m.textureId;
    // The second load is refused without a message, unlike a file that cannot be read.
    std::string printed = captureStdout([&] { EXPECT_FALSE(m.loadTexture(second.c_str(), false)); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(m.textureId, texture);
    EXPECT_EQ(m.textureFile, first);
    EXPECT_TRUE(glIsTexture(texture));
}

TEST_F(MaterialTest, RefusedTexturesLeaveTheMaterialUntextured) {
    TempDir dir;
    const std::string missing = dir.file("missing.bmp");
    // One path does not exist and the other holds text that no image loader recognises, so opening
    // and decoding fail separately.
    const std::string garbage = dir.write("garbage.bmp", "this is not an image");
    for (const std::string& path : {missing, garbage}) {
        Material m;
        std::string error;
        const std::string printed = captureStdout([&] {
            EXPECT_FALSE(m.loadTexture(path.c_str(), false));
            // Copied straight after the failed load, because SDL keeps one current error message
            // that a later failure would replace.
            error = SDL_GetError();
        });
        EXPECT_EQ(printed, "IMG_Load: " + error + "\n");
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(m.hasTexture);
        // With no texture loaded, the id is the largest unsigned value. Zero would not do as a
        // marker of its own, since GL uses it for the default texture.
        EXPECT_EQ(m.textureId, ~0u);
        EXPECT_EQ(m.textureFile, "");
    }
    Material m;
    // A null path returns false before any message is printed, whereas a missing file reports the
    // load error.
    const std::string printed = captureStdout([&] { EXPECT_FALSE(m.loadTexture(nullptr, false)); });
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(m.hasTexture);
}

TEST_F(MaterialTest, DestroyingAMaterialDeletesItsTexture) {
    TempDir dir;
    uint32_t texture = 0;
    {
        Material m;
        ASSERT_TRUE(m.loadTexture(saveWithSdl(dir, "skin.bmp", 24).c_str(), false));
        // The id is copied out because the material, and its textureId with it, is gone once the
        // block ends.
        texture = m.textureId;
        ASSERT_TRUE(glIsTexture(texture));
    }
    EXPECT_FALSE(glIsTexture(texture));
}

// The process-wide registry releases its textures after the window and its
// context are gone.
TEST(MaterialWithoutContext, DestroyingATexturedMaterialAfterItsContextIsHarmless) {
    TempDir dir;
    const std::string path = saveWithSdl(dir, "skin.bmp", 24);
    // Allocated by hand, as is the material, so that the context can be destroyed first. Scoped
    // objects declared in this order would be destroyed the other way round.
    auto* context = new GlContext(64, 64);
    ASSERT_TRUE(context->valid());
    auto* m = new Material;
    ASSERT_TRUE(m->loadTexture(path.c_str(), false));
    delete context;  // no context is current from here on
    // The destructor still holds a texture id but has no context to delete it in. The test passes
    // if this line returns without a crash.
    delete m;
}

}  // namespace
