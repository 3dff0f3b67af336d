// Bakes the overlay font of the demo content from a TrueType font:
// "Tahoma.bmp", a 512 by 512 picture of 16 by 16 cells of 32 pixels, white
// glyphs on black, glyph i (character 32 + i) in cell (i mod 16, i div 16),
// each centred horizontally on its advance, all on one baseline that leaves
// room for descenders; and "tahoma.dat", the 128 advance widths in picture
// pixels (at most 32) as raw bytes. Characters 127 to 159 have no printable
// glyph: their cells stay black and their width is 0. The bottom eight rows
// of cells are unused and black. Output is the same byte for byte on every
// run.
#pragma once

#include <string>

constexpr const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Writes both files into outDir (made if missing). False, with one line on
// standard error, when the font cannot be read or a file cannot be written.
bool bakeFont(const std::string& outDir, const std::string& fontFile = kDejaVuSansFile);
