#include "app/frame.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>

#include "app/application.h"
#include "support/gl_context.h"

namespace {

// Puts every piece of state initGl sets to a value it does not set, so each
// check below can see initGl's own work.
void scrambleState() {
    glClearColor(0.5f, 0.25f, 0.75f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const float ambient[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glColorMaterial(GL_BACK, GL_EMISSION);
    glDisable(GL_COLOR_MATERIAL);
    glClearDepth(0.25);
    glDepthFunc(GL_GREATER);
    glShadeModel(GL_FLAT);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_TEXTURE);
}

GLint getInt(GLenum what) {
    GLint value = -1;
    glGetIntegerv(what, &value);
    return value;
}

class InitGl : public GlTest {};

TEST_F(InitGl, SetsTheFixedDefaults) {
    scrambleState();
    initGl();

    float clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[1], 0.0f);
    EXPECT_EQ(clear[2], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(getInt(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_EQ(getInt(GL_FRONT_FACE), GL_CCW);

    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(ambient[i], 0.25f) << i;
    EXPECT_FLOAT_EQ(ambient[3], 1.0f);

    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(getInt(GL_COLOR_MATERIAL_FACE), GL_FRONT);
    EXPECT_EQ(getInt(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);

    float clearDepth = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_EQ(clearDepth, 1.0f);
    EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(getInt(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(getInt(GL_PERSPECTIVE_CORRECTION_HINT), GL_FASTEST);
    EXPECT_EQ(getInt(GL_MATRIX_MODE), GL_MODELVIEW);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Lighting, blending and texturing belong to the passes, not to the defaults.
TEST_F(InitGl, LeavesLightingBlendingAndTexturingOff) {
    initGl();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// Records the matrices each pass is called under, and draws what the
// depth-sharing test needs.
class PassProbe : public Application {
public:
    bool init() override { return true; }
    void draw3D() override {
        ++draw3DCalls;
        glGetIntegerv(GL_MATRIX_MODE, &modeIn3D);
        glGetFloatv(GL_PROJECTION_MATRIX, projectionIn3D);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelViewIn3D);
        if (drawDepthQuads) {
            // Two red quads filling the left and the right half of the view,
            // 0.15 and 0.5 units in front of the eye.
            glColor3f(1, 0, 0);
            glBegin(GL_QUADS);
            glVertex3f(-1, -1, -0.15f); glVertex3f(0, -1, -0.15f); glVertex3f(0, 1, -0.15f); glVertex3f(-1, 1, -0.15f);
            glVertex3f(0, -1, -0.5f); glVertex3f(1, -1, -0.5f); glVertex3f(1, 1, -0.5f); glVertex3f(0, 1, -0.5f);
            glEnd();
        }
        glTranslatef(5, 6, 7);  // the overlay must start from identity again
    }
    void drawOverlay() override {
        ++overlayCalls;
        glGetIntegerv(GL_MATRIX_MODE, &modeInOverlay);
        glGetFloatv(GL_PROJECTION_MATRIX, projectionInOverlay);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelViewInOverlay);
        if (drawDepthQuads) {
            // A white quad over the whole window at z = 0 (depth 0.5),
            // wound counter-clockwise as seen on screen (y grows down).
            glColor3f(1, 1, 1);
            glBegin(GL_QUADS);
            glVertex3f(0, 0, 0); glVertex3f(0, 768, 0); glVertex3f(1024, 768, 0); glVertex3f(1024, 0, 0);
            glEnd();
        }
    }
    void update() override {}

    bool drawDepthQuads = false;
    int draw3DCalls = 0, overlayCalls = 0;
    GLint modeIn3D = 0, modeInOverlay = 0;
    float projectionIn3D[16], modelViewIn3D[16];
    float projectionInOverlay[16], modelViewInOverlay[16];
};

void expectColumnMajor(const float* actual, const float (&expected)[16], float tolerance, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class RenderPasses : public GlTest {};

TEST_F(RenderPasses, PerspectiveFor3DAndPixelsForTheOverlayEachWithIdentityModelView) {
    initGl();
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(1, 2, 3);
    glMatrixMode(GL_PROJECTION);
    glScalef(2, 2, 2);

    PassProbe probe;
    probe.setScreenSize(640, 480);  // the overlay projection ignores it
    renderPasses(probe);
    ASSERT_EQ(probe.draw3DCalls, 1);
    ASSERT_EQ(probe.overlayCalls, 1);

    // gluPerspective(45°, 4/3, 0.1, 1000), column-major.
    const double f = 1.0 / std::tan(22.5 * 3.14159265358979323846 / 180.0);
    const double aspect = 4.0f / 3.0f;
    const double n = 0.1, fa = 1000.0;
    const float perspective[16] = {float(f / aspect), 0, 0, 0,  //
                                   0, float(f), 0, 0,           //
                                   0, 0, float((fa + n) / (n - fa)), -1,
                                   0, 0, float(2 * fa * n / (n - fa)), 0};
    expectColumnMajor(probe.projectionIn3D, perspective, 1e-5f, "3D projection");
    expectColumnMajor(probe.modelViewIn3D, kIdentity, 0.0f, "3D model-view");
    EXPECT_EQ(probe.modeIn3D, GL_MODELVIEW);

    // glOrtho(0, 1024, 768, 0, -1, 1): one unit per pixel, origin top-left.
    const float pixels[16] = {2.0f / 1024, 0, 0, 0, 0, -2.0f / 768, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    expectColumnMajor(probe.projectionInOverlay, pixels, 1e-7f, "overlay projection");
    expectColumnMajor(probe.modelViewInOverlay, kIdentity, 0.0f, "overlay model-view");
    EXPECT_EQ(probe.modeInOverlay, GL_MODELVIEW);
}

TEST_F(RenderPasses, ClearsTheColourFirst) {
    initGl();
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 1);
    ASSERT_EQ(readPixel(10, 10)[1], 255);
    PassProbe probe;
    renderPasses(probe);
    const auto pixel = readPixel(10, 10);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
}

// The depth buffer is shared by both passes: overlay geometry at z = 0 is
// hidden only where the 3D pass drew closer than about 0.2 units to the eye.
TEST_F(RenderPasses, TheOverlayIsHiddenOnlyBehindVeryNear3DSurfaces) {
    initGl();
    // A stale depth of 0 would hide everything unless the frame clears it.
    glClearDepth(0.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    PassProbe probe;
    probe.drawDepthQuads = true;
    renderPasses(probe);
    const auto nearSide = readPixel(256, 384);
    EXPECT_EQ(nearSide[0], 255);
    EXPECT_EQ(nearSide[1], 0) << "the quad 0.15 units away stays in front of the overlay";
    const auto farSide = readPixel(768, 384);
    EXPECT_EQ(farSide[0], 255);
    EXPECT_EQ(farSide[1], 255) << "the overlay covers the quad 0.5 units away";
    EXPECT_EQ(farSide[2], 255);
}

}  // namespace
