// Screenshots of the window: the colour buffer of the current OpenGL context
// read back and saved as an 8-bit RGB PNG in the working directory, under the
// first free name of "dravik-001.png", "dravik-002.png", ... An existing file
// is never replaced: the name is taken with an exclusive create.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes rows (top row first, 3 bytes per pixel, width × height pixels) as a
// PNG to the descriptor fd, which it closes. False on a write error.
bool writePng(int fd, int width, int height, const std::vector<uint8_t>& rows);

// Reads the current read buffer of width × height pixels and saves it. True
// with name set to the file's name; false with error saying why.
bool saveScreenshot(int width, int height, std::string& name, std::string& error);
