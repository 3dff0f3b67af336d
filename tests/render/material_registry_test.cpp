/*
 * Checks a registry that owns materials by name. Creating a name hands out a new material once and
 * null after that, find returns the existing one, and apply sends the named material to GL or
 * falls back to default values. The free functions do the same on one process-wide registry. Tests
 * that apply a material first fill the GL state with junk, so a value left unset is noticed.
 */
#include "render/material_registry.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>

#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

using Colour = std::array<float, 4>;

// The -1 fill is not a colour used here, so a query that fails cannot match an expected value.
Colour frontColour(GLenum parameter) {
    Colour c{-1, -1, -1, -1};
    glGetMaterialfv(GL_FRONT, parameter, c.data());
    return c;
}

float frontShininess() {
    float s = -1;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &s);
    return s;
}

// No junk component equals a value expected after apply. Texturing and colour material are
// switched on so that apply has to switch them off; colour material would let the current colour
// drive the material.
void dirtyMaterialState() {
    const float junk[4] = {0.3f, 0.6f, 0.9f, 0.5f};
    for (GLenum parameter : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION}) glMaterialfv(GL_FRONT, parameter, junk);
    glMaterialf(GL_FRONT, GL_SHININESS, 77.0f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_COLOR_MATERIAL);
}

// The fixed values are GL's own initial material, which the tested materials keep for all but the
// ambient colour.
void expectDefaultsExceptAmbient(const Colour& ambient) {
    EXPECT_EQ(frontColour(GL_AMBIENT), ambient);
    EXPECT_EQ(frontColour(GL_DIFFUSE), (Colour{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(frontColour(GL_SPECULAR), (Colour{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(frontColour(GL_EMISSION), (Colour{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(frontShininess(), 0.0f);
}

// Writes a small single-coloured bitmap and returns its path, or an empty string if the surface or
// the file could not be made. The surface is freed in either case once it exists.
std::string writeSkin(const TempDir& dir) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    if (!s) return "";
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 200, 100, 50));
    const std::string path = dir.file("skin.bmp");
    const int saved = SDL_SaveBMP(s, path.c_str());
    SDL_FreeSurface(s);
    return saved == 0 ? path : "";
}

class MaterialRegistryTest : public GlTest {};

TEST_F(MaterialRegistryTest, TheFirstMaterialOfANameWins) {
    TempDir dir;
    MaterialRegistry registry;
    Material* skin = registry.create("skin.bmp");
    ASSERT_NE(skin, nullptr);
    skin->setAmbient(1.0f, 1.0f, 1.0f);
    // The temporary path string lives until the end of this full expression, so its c_str stays
    // valid during the call.
    ASSERT_TRUE(skin->loadTexture(writeSkin(dir).c_str(), true));
    const uint32_t texture = skin->textureId;

    // A repeated name gives null, not the existing material, so a caller that wants that one has
    // to use find. The checks below show that its colour and texture were not reset.
    EXPECT_EQ(registry.create("skin.bmp"), nullptr);
    EXPECT_EQ(registry.find("skin.bmp"), skin);
    EXPECT_EQ(skin->ambient[0], 1.0f);
    EXPECT_TRUE(skin->hasTexture);
    EXPECT_EQ(skin->textureId, texture);
    EXPECT_TRUE(glIsTexture(texture));

    // Names are compared byte by byte.
    Material* other = registry.create("Skin.bmp");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, skin);
    EXPECT_FALSE(other->hasTexture);
    EXPECT_EQ(registry.find("skin.bmp"), skin);
}

TEST_F(MaterialRegistryTest, AppliesTheNamedMaterialOrTheDefault) {
    MaterialRegistry registry;
    Material* red = registry.create("red");
    ASSERT_NE(red, nullptr);
    red->setAmbient(1.0f, 0.0f, 0.0f);

    dirtyMaterialState();
    registry.apply("red");
    expectDefaultsExceptAmbient({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));

    dirtyMaterialState();
    // An unknown name is not ignored: it must overwrite the junk with the defaults, or the
    // previous material would stay in force.
    registry.apply("never created");
    expectDefaultsExceptAmbient({0.2f, 0.2f, 0.2f, 1.0f});
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

TEST_F(MaterialRegistryTest, FreeFunctionsUseTheProcessWideRegistry) {
    // This registry outlives the test, and a name already taken in the same process would give
    // null here. The long prefix keeps the name apart from others.
    Material* skin = createMaterial("free functions: skin");
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(materialRegistry.find("free functions: skin"), skin);
    EXPECT_EQ(createMaterial("free functions: skin"), nullptr);
    skin->setAmbient(1.0f, 1.0f, 1.0f);

    dirtyMaterialState();
    applyMaterial("free functions: skin");
    expectDefaultsExceptAmbient({1.0f, 1.0f, 1.0f, 1.0f});

    dirtyMaterialState();
    applyMaterial("free functions: never created");
    expectDefaultsExceptAmbient({0.2f, 0.2f, 0.2f, 1.0f});

    dirtyMaterialState();
    applyDefaultMaterial();
    expectDefaultsExceptAmbient({0.2f, 0.2f, 0.2f, 1.0f});
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_MATERIAL));
}

}  // namespace
