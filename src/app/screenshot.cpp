/*
 * Reads the window's pixels back from OpenGL, turns them the right way up and saves them under the
 * first free numbered name. saveScreenshot creates the file and passes its descriptor to writePng,
 * which owns it from then on and has libpng encode the rows. A failure at any step comes back as
 * false, and a file begun by then is removed.
 */
#include "app/screenshot.h"

#include <GL/gl.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxNumber = 9999;

// libpng reports failures by a long jump; nothing with a destructor lives
// in this frame.
bool encode(FILE* file, int width, int height, const uint8_t* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // A libpng error in the calls below jumps back here with a nonzero value, so this one branch
    // frees both structures for all of them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y) png_write_row(png, rows + stride * static_cast<size_t>(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(int fd, int width, int height, const std::vector<uint8_t>& rows) {
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        // Without a stream nothing else would close the descriptor, which this function has taken
        // over.
        close(fd);
        return false;
    }
    // Checked before encoding, which reads height rows of width * 3 bytes from the buffer without
    // a check of its own.
    const bool sizeFits = width > 0 && height > 0 &&
                          rows.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    const bool encoded = sizeFits && encode(file, width, height, rows.data());
    // Closing writes out what is still buffered, so a full disk may show up only here; the stream
    // is closed even when encoding failed.
    const bool closed = std::fclose(file) == 0;
    return encoded && closed;
}

bool saveScreenshot(int width, int height, std::string& name, std::string& error) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // The default alignment of 4 pads rows: 1023 pixels would take 3072 bytes instead of 3069 and
    // overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // OpenGL's rows run bottom-up; a picture's run top-down.
    std::vector<uint8_t> rows(pixels.size());
    const size_t stride = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(&rows[stride * static_cast<size_t>(y)], &pixels[stride * static_cast<size_t>(height - 1 - y)],
                    stride);

    for (int number = 1; number <= kMaxNumber; ++number) {
        char candidate[32];
        std::snprintf(candidate, sizeof(candidate), "dravik-%03d.png", number);
        // O_EXCL makes the test for an existing file and the creation one step, so no other
        // process can take the name in between.
        const int fd = open(candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = std::string(candidate) + ": " + std::strerror(errno);
            return false;
        }
        if (!writePng(fd, width, height, rows)) {
            // Removes the partial picture, which also frees its number for the next attempt.
            unlink(candidate);
            error = std::string(candidate) + ": could not write the picture";
            return false;
        }
        name = candidate;
        return true;
    }
    error = "every name up to dravik-9999.png is taken";
    return false;
}
