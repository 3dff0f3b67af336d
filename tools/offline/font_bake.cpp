#include "offline/font_bake.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <filesystem>

#include "offline/bmp_writer.h"
#include "offline/byte_writer.h"

namespace {

constexpr int kCellSize = 32;
constexpr int kPictureSize = 16 * kCellSize;
constexpr int kGlyphCount = 128;
constexpr int kFirstCode = 32;
constexpr int kLastPrintable = 126;
// Pixels per em: leaves a pixel or two between DejaVu Sans' ascender and
// descender and the cell edges, so no glyph is clipped and neighbouring
// overlay lines (30 pixels apart) do not touch.
constexpr int kPixelsPerEm = 24;

// Copies the rendered glyph's coverage into its cell, clipped to the cell.
void blitGlyph(const FT_GlyphSlot slot, int cellX, int cellY, int baseline, RgbImage& picture) {
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = baseline - slot->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= kCellSize) continue;
        const unsigned char* source = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            const int x = slot->bitmap_left + static_cast<int>(column);
            if (x < 0 || x >= kCellSize) continue;
            uint8_t* pixel = picture.at(cellX + x, cellY + y);
            pixel[0] = pixel[1] = pixel[2] = source[column];
        }
    }
}

class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& fontFile) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        if (FT_New_Face(library_, fontFile.c_str(), 0, &face_) != 0) face_ = nullptr;
    }
    ~FreeTypeFace() {
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    FT_Face face() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

}  // namespace

bool bakeFont(const std::string& outDir, const std::string& fontFile) {
    FreeTypeFace font(fontFile);
    FT_Face face = font.face();
    if (!face || FT_Set_Pixel_Sizes(face, 0, kPixelsPerEm) != 0) {
        std::fprintf(stderr, "cannot load the font %s (Debian package fonts-dejavu-core)\n", fontFile.c_str());
        return false;
    }
    // Scaled metrics are whole pixels: the ascender rounded up, the descender
    // (negative) rounded down.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int descender = static_cast<int>(-(face->size->metrics.descender >> 6));
    const int baseline = (kCellSize - ascender - descender) / 2 + ascender;

    RgbImage picture(kPictureSize, kPictureSize);
    std::string widths(kGlyphCount, '\0');
    for (int glyph = 0; glyph + kFirstCode <= kLastPrintable; ++glyph) {
        const FT_ULong code = static_cast<FT_ULong>(glyph + kFirstCode);
        FT_Set_Transform(face, nullptr, nullptr);
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) continue;
        int width = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        if (width > kCellSize) width = kCellSize;
        if (width < 0) width = 0;
        widths[glyph] = static_cast<char>(width);

        // The viewer shows the middle `width` pixels of the cell, so the pen
        // starts (cell - width) / 2 from the cell's left edge; a half-pixel
        // start is kept exact by shifting the outline before rendering.
        FT_Vector pen;
        pen.x = (kCellSize - width) * 32;  // 26.6 fixed point: half of (cell - width) pixels
        pen.y = 0;
        FT_Set_Transform(face, nullptr, &pen);
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) continue;
        blitGlyph(face->glyph, (glyph % 16) * kCellSize, (glyph / 16) * kCellSize, baseline, picture);
    }
    FT_Set_Transform(face, nullptr, nullptr);

    std::error_code ignored;
    std::filesystem::create_directories(outDir, ignored);
    const std::string picturePath = outDir + "/Tahoma.bmp";
    const std::string widthPath = outDir + "/tahoma.dat";
    if (!writeBmp(picturePath, picture)) {
        std::fprintf(stderr, "cannot write %s\n", picturePath.c_str());
        return false;
    }
    if (!writeFileBytes(widthPath, widths)) {
        std::fprintf(stderr, "cannot write %s\n", widthPath.c_str());
        return false;
    }
    return true;
}
