/*
 * Turns a glyph picture and a file of widths into one OpenGL display list per glyph, then draws
 * formatted text by calling those lists in a row. Loading uploads the texture, compiles the lists
 * and stores the same clamped widths as advances, so measuring needs no OpenGL calls. Drawing
 * looks the font up by name, formats into a fixed buffer, filters the bytes and lets the list base
 * map each byte to its glyph. The free functions forward to the process-wide registry, so a font
 * must be loaded before its text shows.
 */
#include "render/bitmap_font.h"

#include <GL/gl.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/file_bytes.h"
#include "core/process_order.h"
#include "render/surface_to_rgb.h"

namespace {

// Must not exceed the length of BitmapFont::advance, which load fills with this count.
constexpr int kGlyphCount = 128;
// One cell is 1/16 of the picture in each direction, in texture units.
constexpr float kCell = 0.0625f;
// Formatted text is cut to kTextCapacity - 1 characters.
constexpr int kTextCapacity = 256;

// A lying width must not pull neighbouring cells into the quad.
float clampedGlyphWidth(unsigned width, float texelWidth) { return std::min(width * texelWidth, kCell); }

void compileGlyph(GLuint list, int glyph, unsigned width, float texelWidth) {
    const float glyphWidth = clampedGlyphWidth(width, texelWidth);
    const float pad = (kCell - glyphWidth) / 2.0f;
    const int column = glyph % 16;
    const int row = glyph / 16;
    const float s0 = column * kCell + pad;
    const float s1 = (column + 1) * kCell - pad;
    const float t0 = row * kCell;
    const float t1 = (row + 1) * kCell;
    const float advance = glyphWidth / kCell;

    glNewList(list, GL_COMPILE);
    glBegin(GL_QUADS);
    glColor3f(1.0f, 1.0f, 1.0f);
    glNormal3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(s0, t0);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s0, t1);
    glVertex2f(0.0f, 1.0f);
    glTexCoord2f(s1, t1);
    glVertex2f(advance, 1.0f);
    glTexCoord2f(s1, t0);
    glVertex2f(advance, 0.0f);
    glEnd();
    // Compiled into the list, so each glyph starts where the previous one ended.
    glTranslatef(advance, 0.0f, 0.0f);
    glEndList();
}

}  // namespace

bool FontRegistry::load(const char* imageFile, const char* widthFile, const char* name, bool flipVertically) {
    if (!name) return false;
    // Checked before anything is created: emplace would keep the old entry, and the new texture
    // and lists would have no owner.
    if (fonts_.count(name)) {
        std::printf("font already loaded\n");
        return false;
    }
    SDL_Surface* picture = loadImageFile(imageFile);
    if (!picture) {
        std::printf("IMG_Load: %s\n", SDL_GetError());
        return false;
    }
    // A pipe or a device is refused like a missing file, never waited on.
    FILE* file = widthFile ? openRegularFileStream(widthFile) : nullptr;
    if (!file) {
        SDL_FreeSurface(picture);
        std::printf("width file not found\n");
        return false;
    }
    unsigned char widths[kGlyphCount] = {};
    // Only the first 128 bytes count; a short file leaves the rest at 0.
    std::fread(widths, 1, kGlyphCount, file);
    std::fclose(file);

    BitmapFont font;
    font.texture = uploadRgbTexture(picture, flipVertically);
    // Read before the surface is freed. A zero-width picture gives 0 here, so its glyphs are all
    // zero wide instead of dividing by zero.
    const float texelWidth = picture->w > 0 ? 1.0f / picture->w : 0.0f;
    SDL_FreeSurface(picture);

    font.listBase = static_cast<int32_t>(glGenLists(kGlyphCount));
    // glGenLists returns 0 when it cannot reserve the block; the texture is released because no
    // entry will own it.
    if (font.listBase == 0) {
        const GLuint texture = font.texture;
        glDeleteTextures(1, &texture);
        return false;
    }
    for (int i = 0; i < kGlyphCount; ++i) {
        compileGlyph(font.listBase + i, i, widths[i], texelWidth);
        // Same clamp as in compileGlyph, so textWidth agrees with the movement in the lists.
        font.advance[i] = clampedGlyphWidth(widths[i], texelWidth) / kCell;
    }
    fonts_.emplace(name, font);
    return true;
}

// The pointer stays valid as fonts are added, since std::map does not move its entries.
const BitmapFont* FontRegistry::find(const char* name) const {
    if (!name) return nullptr;
    const auto entry = fonts_.find(name);
    return entry == fonts_.end() ? nullptr : &entry->second;
}

void FontRegistry::print(const char* fontName, unsigned size, bool alternateSet, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    printv(fontName, size, alternateSet, format, args);
    va_end(args);
}

void FontRegistry::printv(const char* fontName, unsigned size, bool alternateSet, const char* format,
                          va_list args) const {
    const BitmapFont* font = find(fontName);
    if (!font || !format) return;
    char text[kTextCapacity];
    // Only a formatting error is negative; overlong text returns its full length and is drawn cut.
    if (std::vsnprintf(text, sizeof text, format, args) < 0) return;
    // The text ends at its first NUL, even one that "%c" wrote.
    const int length = static_cast<int>(std::strlen(text));

    // Bytes that select no glyph would name display lists outside the font,
    // which may belong to someone else: they are dropped.
    const int first = alternateSet ? 0 : 32;
    const int last = alternateSet ? 63 : 159;
    unsigned char glyphs[kTextCapacity];
    int count = 0;
    for (int i = 0; i < std::min(length, kTextCapacity - 1); ++i) {
        const int byte = static_cast<unsigned char>(text[i]);
        if (byte >= first && byte <= last) glyphs[count++] = static_cast<unsigned char>(byte);
    }

    glPushAttrib(GL_LIST_BIT);
    // The base is added to each byte: 'A' (65) calls listBase + 33 in the normal set, byte 5 calls
    // listBase + 69 in the alternate one.
    glListBase(alternateSet ? font->listBase + 64 : font->listBase - 32);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, font->texture);
    // The lists translate the matrix, so it is saved to keep the caller's origin.
    glPushMatrix();
    const float scale = static_cast<float>(size);
    glScalef(scale, scale, scale);
    glCallLists(count, GL_UNSIGNED_BYTE, glyphs);
    glPopMatrix();
    glPopAttrib();
    glDisable(GL_TEXTURE_2D);
}

// Unlike printv, this neither cuts text at 255 characters nor stops at a NUL.
float FontRegistry::textWidth(const char* fontName, unsigned size, const std::string& text) const {
    const BitmapFont* font = find(fontName);
    if (!font) return 0.0f;
    float cells = 0.0f;
    for (const char c : text) {
        const int byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte <= 159) cells += font->advance[byte - 32];
    }
    return cells * static_cast<float>(size);
}

bool loadFont(const char* imageFile, const char* widthFile, const char* name, bool flipVertically) {
    return fontRegistry.load(imageFile, widthFile, name, flipVertically);
}

void printText(const char* fontName, unsigned size, bool alternateSet, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fontRegistry.printv(fontName, size, alternateSet, format, args);
    va_end(args);
}

// The process-wide one; see core/process_order.h.
FontRegistry fontRegistry DRAVIK_PROCESS_OBJECT(DRAVIK_ORDER_FONT_REGISTRY);
