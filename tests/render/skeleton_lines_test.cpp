#include "render/skeleton_lines.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "render/skinned_mesh.h"
#include "skeleton/skel_fixtures.h"
#include "support/gl_context.h"

namespace {

// Two bones in normalised device coordinates: the root at (-0.5, 0), its
// child 1 to the right at (0.5, 0); a big triangle of skin in front of
// them (nearer the viewer) covering the whole middle.
SkelFile twoBonesBehindSkin() {
    SkelFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[0].rotation = {0.0f, 0.0f, 0.0f};
    file.bones[1].name = "tip";
    file.bones[1].position = {1.0f, 0.0f, 0.0f};
    file.bones[1].parent = 0;
    file.vertices = {{{-1.0f, -1.0f, -0.5f}, {0}, {1.0f}},
                     {{1.0f, -1.0f, -0.5f}, {0}, {1.0f}},
                     {{0.0f, 1.0f, -0.5f}, {0}, {1.0f}}};
    file.normals = {{0.0f, 0.0f, 1.0f}};
    file.texCoords = {{0.0f, 0.0f}};
    file.triangles = {{{0, 1, 2}, {0, 0, 0}, {0, 0, 0}}};
    return file;
}

class SkeletonLinesTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(loadSkel(skeleton, twoBonesBehindSkin()));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The root sits at x = -0.5.
        glTranslatef(-0.5f, 0.0f, 0.0f);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    static int pixelX(float x) { return int((x + 1.0f) * 0.5f * kWidth); }
    static int pixelY(float y) { return int((1.0f - y) * 0.5f * kHeight); }
    static bool yellow(const std::array<uint8_t, 3>& p) { return p[0] > 200 && p[1] > 180 && p[2] < 60; }
    static bool cyan(const std::array<uint8_t, 3>& p) { return p[0] < 60 && p[1] > 200 && p[2] > 200; }

    Skeleton skeleton;
};

TEST_F(SkeletonLinesTest, BonesAndJointsShowThroughTheSkinWithTheStateRestored) {
    SkinnedMesh mesh(&skeleton);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(0.3f, 0.3f, 0.3f);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    mesh.drawTree();  // grey skin in front, depth written
    drawSkeletonLines(mesh);

    EXPECT_TRUE(yellow(readPixel(pixelX(0.0f), pixelY(0.0f)))) << "the bone between the joints, over the skin";
    EXPECT_TRUE(cyan(readPixel(pixelX(-0.5f), pixelY(0.0f)))) << "the root joint";
    EXPECT_TRUE(cyan(readPixel(pixelX(0.5f), pixelY(0.0f)))) << "the tip joint";
    const auto off = readPixel(pixelX(0.0f), pixelY(0.2f));
    EXPECT_FALSE(yellow(off) || cyan(off)) << "nothing off the bone";
    const auto beyond = readPixel(pixelX(0.8f), pixelY(0.0f));
    EXPECT_FALSE(yellow(beyond)) << "no line past the tip";

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    float colour[4];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[0], 0.3f) << "the current colour is restored";
    float width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The joints follow the last deform: a quarter turn of the root about Z
// swings the tip up to (-0.5, 1) - off the top edge - and the line with it.
TEST_F(SkeletonLinesTest, TheLinesFollowThePose) {
    SkinnedMesh mesh(&skeleton);
    Pose pose(2);
    pose.setRotation(0, Quaternion(0.7071068f, 0.0f, 0.0f, 0.7071068f));
    mesh.applyPose(pose);
    mesh.deform();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSkeletonLines(mesh);
    EXPECT_TRUE(yellow(readPixel(pixelX(-0.5f), pixelY(0.5f)))) << "the bone now points up";
    EXPECT_FALSE(yellow(readPixel(pixelX(0.0f), pixelY(0.0f)))) << "not along x any more";
}

}  // namespace
