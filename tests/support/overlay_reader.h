// Reads the viewer's overlay text back from a screenshot. The overlay is drawn
// with the bitmap font at 30 pixels per cell; this reader loads the same font
// files into its own offscreen context and recognises one character at a
// time: at the current pen position it draws the line read so far plus each
// candidate character exactly as the viewer does, and keeps the candidate
// whose pixels match the screenshot best. The pen then moves by that glyph's
// advance. Rendering is deterministic on Mesa, so a line reads back exactly.
//
//   OverlayReader reader;
//   ASSERT_TRUE(reader.load(contentDir)) << reader.error();
//   EXPECT_EQ(reader.readLine(shot, 0, 678, OverlayReader::kStatusAlphabet), "idle");
#pragma once

#include <memory>
#include <string>

#include "support/viewer_session.h"

class GlContext;
class FontRegistry;

class OverlayReader {
public:
    OverlayReader();
    ~OverlayReader();

    // Loads "Tahoma.bmp" and "tahoma.dat" from contentDir.
    bool load(const std::string& contentDir);
    const std::string& error() const { return error_; }

    // The text whose cells hang down from (x, top) in shot, made of
    // characters from alphabet. Reading stops where the line turns black
    // for good; a character that matches no candidate well reads as '?'.
    // At most maxChars characters are read: over a lit background (the
    // floor of a framed view) a line does not turn black where it ends.
    std::string readLine(const Screenshot& shot, float x, int top, const std::string& alphabet,
                         int maxChars = 255) const;

    // How far the viewer's pen moves over text, in pixels at the overlay's
    // size, from the width file alone.
    float textWidth(const std::string& text) const;

    // Everything the status lines and labels can hold.
    static const char* const kStatusAlphabet;
    // A number printed with "%f" or "%3.2f".
    static const char* const kNumberAlphabet;

private:
    float advance(char c) const;
    // Sum of absolute channel differences between the screenshot and the
    // offscreen rendering of text over columns [x0, x1) of the line.
    long difference(const Screenshot& shot, float x, int top, const std::string& text, int x0, int x1) const;

    std::unique_ptr<GlContext> context_;
    std::unique_ptr<FontRegistry> fonts_;
    unsigned char widths_[128] = {};
    int pictureWidth_ = 0;
    std::string error_;
};
