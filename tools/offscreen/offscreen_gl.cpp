/*
 * Brings up an EGL display, pbuffer and OpenGL context in turn, then reads the rendered pixels
 * back for saving as an image. Construction stops at the first step that fails, leaving valid_
 * false, so callers test valid() before drawing. Reading back acts on whichever context is current
 * on the calling thread.
 */
#include "offscreen/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

OffscreenGl::OffscreenGl(int width, int height) : width_(width), height_(height) {
    // This entry point belongs to an EGL extension, so it is looked up at run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return;
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return;
    // Each handle is stored as soon as it exists, so the destructor can release a partly built
    // object.
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API)) return;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    // eglChooseConfig can succeed with no matching configuration, hence the separate test of
    // count.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return;
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) return;
    surface_ = surface;
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) return;
    context_ = context;
    if (!eglMakeCurrent(display, surface, surface, context)) return;
    glViewport(0, 0, width, height);
    valid_ = true;
}

OffscreenGl::~OffscreenGl() {
    if (!display_) return;
    // The context is unbound first because EGL defers destroying a context or surface while it is
    // current.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    if (surface_) eglDestroySurface(display_, surface_);
    // The display stays initialised: EGL hands every caller the same one, and
    // terminating and re-initialising it for each context costs more than it
    // saves.
}

std::vector<uint8_t> OffscreenGl::readRgb() const {
    glFinish();
    std::vector<uint8_t> bottomUp(static_cast<size_t>(width_) * height_ * 3);
    // The default pack alignment of 4 would pad rows whose byte length is not a multiple of 4: at
    // width 5 each row would take 16 bytes, overrunning a buffer sized for 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> out(bottomUp.size());
    const size_t row = static_cast<size_t>(width_) * 3;
    // OpenGL returns the bottom row first, so rows are copied in reverse: with height 3, output
    // row 0 comes from row 2.
    for (int y = 0; y < height_; ++y)
        std::copy(bottomUp.begin() + (height_ - 1 - y) * row, bottomUp.begin() + (height_ - y) * row,
                  out.begin() + y * row);
    return out;
}

bool OffscreenGl::writePpm(const std::string& path) const {
    const std::vector<uint8_t> rgb = readRgb();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A binary PPM needs only this text header, with 255 as the largest sample value; the tightly
    // packed, top-down rows from readRgb follow unchanged.
    std::fprintf(f, "P6\n%d %d\n255\n", width_, height_);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}
