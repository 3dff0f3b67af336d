// An offscreen OpenGL compatibility context on Mesa (EGL's surfaceless
// platform with a pbuffer): rendering without any display, for the preview
// tool and for tests that check real GL state and pixels. The context is
// current from construction until destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OffscreenGl {
public:
    OffscreenGl(int width, int height);
    ~OffscreenGl();
    OffscreenGl(const OffscreenGl&) = delete;
    OffscreenGl& operator=(const OffscreenGl&) = delete;

    bool valid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The current picture, top row first, packed RGB.
    std::vector<uint8_t> readRgb() const;
    // Writes the current picture as a binary PPM.
    bool writePpm(const std::string& path) const;

private:
    int width_, height_;
    bool valid_ = false;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
};
