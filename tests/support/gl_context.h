// An offscreen OpenGL compatibility context on Mesa's software renderer, for
// tests that check real GL state and pixels. No display is needed: it uses
// EGL's surfaceless platform with a pbuffer.
//
//   class LightTest : public GlTest {};   // fresh context per test
//   TEST_F(LightTest, ...) { ... readPixel(x, y) ... }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

class GlContext {
public:
    GlContext(int width, int height);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    bool valid() const { return valid_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // RGB of the pixel at (x, y), y counted from the top row of the window
    // (as a screenshot is), after glFinish.
    std::array<uint8_t, 3> readPixel(int x, int y) const;

private:
    int width_;
    int height_;
    bool valid_ = false;
    void* display_ = nullptr;
    void* surface_ = nullptr;
    void* context_ = nullptr;
};

// Fixture: a fresh 1024x768 context for each test, made current.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::array<uint8_t, 3> readPixel(int x, int y) const { return gl_->readPixel(x, y); }
    GlContext& gl() { return *gl_; }

    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

private:
    GlContext* gl_ = nullptr;
};
