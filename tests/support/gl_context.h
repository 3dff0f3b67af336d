// The offscreen OpenGL context of the tests (Mesa's software renderer, no
// display needed), with pixel read-back, and a fixture that gives each test a
// fresh one.
//
//   class LightTest : public GlTest {};   // fresh context per test
//   TEST_F(LightTest, ...) { ... readPixel(x, y) ... }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "offscreen/offscreen_gl.h"

class GlContext : public OffscreenGl {
public:
    using OffscreenGl::OffscreenGl;

    // RGB of the pixel at (x, y), y counted from the top row of the window
    // (as a screenshot is), after glFinish.
    std::array<uint8_t, 3> readPixel(int x, int y) const;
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
