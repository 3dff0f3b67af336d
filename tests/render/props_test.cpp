#include "render/props.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "app/frame.h"
#include "support/gl_context.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Display list names belong to a context; every test has a fresh one, so the
// process-wide list name starts again from "not built".
class Props : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        axisArrowList = 0;
        initGl();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1.5, 1.5, -1.5, 1.5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        axisArrowList = 0;
        GlTest::TearDown();
    }
    // Pixel of the model point (x, y) under the -1.5..1.5 orthographic view.
    Rgb at(float x, float y) const {
        return readPixel(static_cast<int>((x + 1.5f) / 3.0f * kWidth), static_cast<int>((1.5f - y) / 3.0f * kHeight));
    }
};

void expectColour(const Rgb& pixel, int r, int g, int b, const char* where) {
    EXPECT_NEAR(pixel[0], r, 1) << where;
    EXPECT_NEAR(pixel[1], g, 1) << where;
    EXPECT_NEAR(pixel[2], b, 1) << where;
}

TEST_F(Props, TheArrowListIsBuiltOnceOnTheFirstMarker) {
    ASSERT_EQ(axisArrowList, 0u);
    drawAxisMarker();
    const GLuint built = axisArrowList;
    ASSERT_NE(built, 0u);
    EXPECT_TRUE(glIsList(built));
    drawAxisMarker();
    drawAxisMarker();
    EXPECT_EQ(axisArrowList, built);
    // Only one name was ever taken: the next free one follows it.
    EXPECT_EQ(glGenLists(1), built + 1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Props, TheArrowListHoldsNoColourAndTheMarkerLeavesColourMaterialOn) {
    glDisable(GL_COLOR_MATERIAL);
    drawAxisMarker();
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));

    glColor3f(0.2f, 0.4f, 0.6f);
    glCallList(axisArrowList);
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.2f);
    EXPECT_FLOAT_EQ(colour[1], 0.4f);
    EXPECT_FLOAT_EQ(colour[2], 0.6f);
}

// Seen along -Z (unlit): red points right, green up; the blue arrow points
// at the viewer. Shafts are 0.025 wide each side of the axis, heads 0.125.
TEST_F(Props, MarkerArrowsSeenFromTheFront) {
    drawAxisMarker();
    expectColour(at(0.3f, 0.0f), 255, 0, 0, "red shaft");
    expectColour(at(0.8f, 0.0f), 255, 0, 0, "red head");
    expectColour(at(0.7f, 0.08f), 255, 0, 0, "red head, off axis (half-width 0.094 there)");
    expectColour(at(0.3f, 0.035f), 0, 0, 0, "beside the red shaft");
    expectColour(at(0.62f, 0.135f), 0, 0, 0, "beside the red head (half-width 0.119 there)");
    expectColour(at(1.05f, 0.0f), 0, 0, 0, "beyond the red tip");
    expectColour(at(0.0f, 0.3f), 0, 255, 0, "green shaft");
    expectColour(at(0.0f, 0.8f), 0, 255, 0, "green head");
    expectColour(at(-0.06f, 0.3f), 0, 0, 0, "beside the green shaft");
    expectColour(at(-0.5f, -0.5f), 0, 0, 0, "nothing in the lower left");
}

TEST_F(Props, MarkerBlueArrowSeenFromTheSide) {
    glRotatef(90, 0, 1, 0);  // +Z now points right
    drawAxisMarker();
    expectColour(at(0.3f, 0.0f), 0, 0, 255, "blue shaft");
    expectColour(at(0.8f, 0.0f), 0, 0, 255, "blue head");
    expectColour(at(0.0f, 0.8f), 0, 255, 0, "green still up");
}

// Seen from above the floor faces the viewer in its grey; from below it is
// culled.
TEST_F(Props, FloorIsAGreyQuadFacingUp) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-15, 15, -15, 15, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(90, 1, 0, 0);  // +Y towards the viewer
    drawFloor();
    const int grey = 77;  // 0.3 of 255
    expectColour(readPixel(512, 384), grey, grey, grey, "centre");
    // Floor corners at ±10 of ±15: pixels 171..853 across, 128..640 down.
    expectColour(readPixel(180, 140), grey, grey, grey, "near a corner");
    expectColour(readPixel(160, 384), 0, 0, 0, "outside the left edge");
    expectColour(readPixel(512, 120), 0, 0, 0, "outside the far edge");

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glRotatef(-90, 1, 0, 0);  // now seen from below
    drawFloor();
    expectColour(readPixel(512, 384), 0, 0, 0, "back face culled");
}

}  // namespace
