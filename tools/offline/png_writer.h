// Writes RGB images as PNG (zlib-compressed; readable by IMG_Load and by any
// viewer), through stb_image_write. Pixels top row first, as RgbImage holds
// them.
#pragma once

#include <string>

#include "offline/bmp_writer.h"

bool writePng(const std::string& path, const RgbImage& image);
