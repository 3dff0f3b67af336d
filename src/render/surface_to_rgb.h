// Image files into surfaces, and surfaces (as IMG_Load returns them) into
// OpenGL textures.
//
// loadImageFile reads what IMG_Load reads, but only from a regular file: a
// named pipe or a device is refused as a file that cannot be opened, with
// the same SDL error text, before anything waits on it.
//
// surfaceToRgb decodes any SDL 1.2 surface - palettised or packed, 1 to 4
// bytes per pixel, rows padded to any pitch - pixel by pixel through
// SDL_GetRGB into tightly packed R, G, B bytes: pixel (x, row) at
// (row * width + x) * 3. With flipVertically the surface's bottom row becomes
// buffer row 0, which OpenGL takes as texture coordinate t = 0.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// IMG_Load(fileName) for a regular file; null with SDL's "Couldn't open
// <fileName>" error for anything else. The caller frees the surface.
SDL_Surface* loadImageFile(const char* fileName);

// Empty for a null surface, a surface without pixels or one whose pitch is
// too small for its width. The surface is neither changed nor freed.
std::vector<uint8_t> surfaceToRgb(SDL_Surface* surface, bool flipVertically);

// Converts the surface and uploads it as a new GL_TEXTURE_2D (level 0,
// internal format 3, GL_RGB bytes, linear min and mag filters, no mipmaps),
// which stays bound. Rows are uploaded with an unpack alignment of 1 so
// images of any width arrive intact; the previous alignment is restored.
// Returns the texture name. Needs a current OpenGL context.
uint32_t uploadRgbTexture(SDL_Surface* surface, bool flipVertically);
