#include "render/surface_to_rgb.h"

#include <GL/gl.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstring>

#include "core/file_bytes.h"

namespace {

// The pixel value as SDL stores it: n bytes in the surface's own byte order
// (on little-endian machines, the low-order bytes of the value).
uint32_t readPixel(const uint8_t* p, int bytesPerPixel) {
    switch (bytesPerPixel) {
    case 1:
        return p[0];
    case 2: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
#else
        return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
#endif
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

}  // namespace

std::vector<uint8_t> surfaceToRgb(SDL_Surface* surface, bool flipVertically) {
    std::vector<uint8_t> rgb;
    if (!surface || !surface->format || surface->w < 0 || surface->h < 0) return rgb;
    const int w = surface->w;
    const int h = surface->h;
    const int n = surface->format->BytesPerPixel;
    const long pitch = surface->pitch;
    if (n < 1 || n > 4 || pitch < static_cast<long>(w) * n) return rgb;
    if (w == 0 || h == 0) return rgb;

    const bool locked = SDL_MUSTLOCK(surface);
    if (locked && SDL_LockSurface(surface) != 0) return rgb;
    if (surface->pixels) {
        rgb.resize(static_cast<size_t>(w) * h * 3);
        const uint8_t* pixels = static_cast<const uint8_t*>(surface->pixels);
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = pixels + y * pitch;
            const int targetRow = flipVertically ? h - 1 - y : y;
            uint8_t* out = &rgb[static_cast<size_t>(targetRow) * w * 3];
            for (int x = 0; x < w; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(readPixel(row + x * n, n), surface->format, &r, &g, &b);
                *out++ = r;
                *out++ = g;
                *out++ = b;
            }
        }
    }
    if (locked) SDL_UnlockSurface(surface);
    return rgb;
}

uint32_t uploadRgbTexture(SDL_Surface* surface, bool flipVertically) {
    const std::vector<uint8_t> rgb = surfaceToRgb(surface, flipVertically);
    // A surface that yields no pixels becomes an empty texture rather than
    // an upload that reads past the buffer.
    const bool whole = !rgb.empty();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, 3, whole ? surface->w : 0, whole ? surface->h : 0, 0, GL_RGB,
                 GL_UNSIGNED_BYTE, whole ? rgb.data() : nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

SDL_Surface* loadImageFile(const char* fileName) {
    if (!fileName) return nullptr;
    std::FILE* file = openRegularFileStream(fileName);
    if (!file) {
        // What IMG_Load reports for a file it cannot open.
        SDL_SetError("Couldn't open %s", fileName);
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromFP(file, 1);
    if (!source) {
        std::fclose(file);
        return nullptr;
    }
    // As IMG_Load does: the extension names the format that has no magic.
    const char* dot = std::strrchr(fileName, '.');
    return IMG_LoadTyped_RW(source, 1, const_cast<char*>(dot ? dot + 1 : nullptr));
}
