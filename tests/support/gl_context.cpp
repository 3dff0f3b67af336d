/*
 * Reads single pixels back from an offscreen context and gives each test its own, created in SetUp
 * and deleted in TearDown.
 */
#include "support/gl_context.h"

#include <GL/gl.h>

std::array<uint8_t, 3> GlContext::readPixel(int x, int y) const {
    glFinish();
    uint8_t rgba[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts rows from the bottom, so y = 0 reads row height() - 1.
    glReadPixels(x, height() - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

void GlTest::SetUp() {
    gl_ = new GlContext(kWidth, kHeight);
    ASSERT_TRUE(gl_->valid()) << "no offscreen OpenGL context (EGL surfaceless on Mesa)";
}

void GlTest::TearDown() {
    delete gl_;
    gl_ = nullptr;
}
