// Glyph width files: the font loader on a real (offscreen Mesa) OpenGL
// context, then text printed with both glyph sets. The input is the width
// file; whatever follows its first 128 bytes is also printed as text.
#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "offscreen/offscreen_gl.h"
#include "render/bitmap_font.h"

namespace {
OffscreenGl* context = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::initialise();
    fuzz::writeSmallContent();
    context = new OffscreenGl(64, 64);
    if (!context->valid()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::writeFile("input.dat", data, size);
    FontRegistry fonts;
    if (!fonts.load("Tahoma.bmp", "input.dat", "Fuzz", false)) return 0;
    const std::string text = size > 128 ? std::string(reinterpret_cast<const char*>(data) + 128, size - 128)
                                        : std::string("Dravik 1 step_forward");
    glClear(GL_COLOR_BUFFER_BIT);
    fonts.print("Fuzz", 30, false, "%s", text.c_str());
    fonts.print("Fuzz", 7, true, "%s", text.c_str());
    fonts.print("Fuzz", 30, false, "%d fps %c", static_cast<int>(size), text.empty() ? 'x' : text[0]);
    glFinish();
    // Fonts live until the program ends; here each input's font goes with it.
    const BitmapFont* font = fonts.find("Fuzz");
    glDeleteLists(static_cast<GLuint>(font->listBase), 128);
    const GLuint texture = font->texture;
    glDeleteTextures(1, &texture);
    return 0;
}
