#include "render/skinned_mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "skeleton/skel_fixtures.h"
#include "support/gl_context.h"

namespace {

// One bone and one triangle in normalised device coordinates (identity
// projection and model-view), facing the viewer.
SkelFile flatTriangle() {
    SkelFile file;
    file.bones.resize(1);
    file.bones[0].name = "root";
    file.vertices = {{{-0.5f, -0.8f, 0.0f}, {0}, {1.0f}},
                     {{0.5f, -0.8f, 0.0f}, {0}, {1.0f}},
                     {{0.0f, -0.2f, 0.0f}, {0}, {1.0f}}};
    // Corner normals facing the light, away from it, and half towards it.
    file.normals = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, 0.5f}};
    file.texCoords = {{0.25f, 0.75f}, {1.0f, 0.5f}, {0.0f, 0.125f}};
    file.triangles = {{{0, 1, 2}, {0, 1, 2}, {2, 0, 1}}};
    return file;
}

class SkinnedMeshDrawTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(loadSkel(skeleton, flatTriangle()));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_CULL_FACE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    // Window pixel (y from the top) of a point in device coordinates.
    static int pixelX(float x) { return int((x + 1.0f) * 0.5f * kWidth); }
    static int pixelY(float y) { return int((1.0f - y) * 0.5f * kHeight); }

    Skeleton skeleton;
};

TEST_F(SkinnedMeshDrawTest, TriangleShowsWhereTheDeformedSkinIs) {
    SkinnedMesh mesh(&skeleton);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 1.0f, 1.0f);
    mesh.drawTree();
    EXPECT_EQ(255, readPixel(pixelX(0.0f), pixelY(-0.6f))[0]);
    EXPECT_EQ(0, readPixel(pixelX(0.0f), pixelY(0.3f))[0]);
    EXPECT_EQ(0, readPixel(pixelX(0.8f), pixelY(-0.6f))[0]);

    // Lifted by 0.9 the triangle spans y 0.1 to 0.7.
    Pose pose(1);
    pose.setRootHeight(0.9f);
    mesh.applyPose(pose);
    mesh.deform();
    glClear(GL_COLOR_BUFFER_BIT);
    mesh.drawTree();
    EXPECT_EQ(255, readPixel(pixelX(0.0f), pixelY(0.3f))[0]);
    EXPECT_EQ(0, readPixel(pixelX(0.0f), pixelY(-0.6f))[0]);
}

TEST_F(SkinnedMeshDrawTest, EachCornerSendsItsNormalTexCoordAndVertex) {
    // Lit by the default light along +Z: a corner's colour tells which
    // normal was current when its vertex was sent (0.04 ambient + 0.8 N·L).
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    SkinnedMesh mesh(&skeleton);
    std::vector<GLfloat> feedback(256, -1.0f);
    glFeedbackBuffer(GLsizei(feedback.size()), GL_3D_COLOR_TEXTURE, feedback.data());
    glRenderMode(GL_FEEDBACK);
    mesh.draw();
    const GLint used = glRenderMode(GL_RENDER);
    // Token, corner count, then per corner x, y, z, r, g, b, a, s, t, r, q.
    ASSERT_EQ(2 + 3 * 11, used);
    EXPECT_EQ(GLfloat(GL_POLYGON_TOKEN), feedback[0]);
    ASSERT_EQ(3.0f, feedback[1]);
    const SkelFile file = flatTriangle();
    const float red[3] = {0.84f, 0.04f, 0.44f};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        const GLfloat* corner = &feedback[2 + 11 * c];
        const auto& position = file.vertices[c].position;
        EXPECT_NEAR(pixelX(position[0]), corner[0], 1.0f);
        EXPECT_NEAR(kHeight - pixelY(position[1]), corner[1], 1.0f);
        EXPECT_NEAR(red[c], corner[3], 0.01f);
        const auto& uv = file.texCoords[file.triangles[0].texCoords[c]];
        EXPECT_FLOAT_EQ(uv[0], corner[7]);
        EXPECT_FLOAT_EQ(uv[1], corner[8]);
    }
}

// The mesh as a scene node: where its bones are in the world.
class SkinnedMeshNodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(loadSkel(skeleton, smallFigure())); }
    static Quaternion turn(float ax, float ay, float az) {
        Quaternion q;
        q.setEuler(ax, ay, az);
        return q;
    }
    Skeleton skeleton;
};

TEST_F(SkinnedMeshNodeTest, BoneMatrixIsTheBoneInWorldSpace) {
    SceneNode model;
    model.setPosition(2.0f, 0.0f, -1.0f);
    model.setOrientation(0.0f, 1.2f, 0.0f);
    SkinnedMesh mesh(&skeleton);
    model.addChild(&mesh);
    Pose pose(4);
    pose.setRotation(1, turn(0.4f, 0.0f, 0.0f));
    mesh.applyPose(pose);
    mesh.deform();

    Matrix4 out;
    out.m[5] = 42.0f;
    const Matrix4 untouched = out;
    mesh.boneMatrix("pelvis", out);
    EXPECT_TRUE(sameBits(untouched, out));
    mesh.boneMatrix(nullptr, out);
    EXPECT_TRUE(sameBits(untouched, out));

    mesh.boneMatrix("head", out);
    Matrix4 world, expected;
    model.worldMatrix(world);
    expected.setProduct(world, mesh.boneStates[2].modelMatrix);
    EXPECT_TRUE(matricesNear(expected, out));
    const Vec3 headInWorld = transformPoint(world, transformPoint(mesh.boneStates[2].modelMatrix, Vec3()));
    EXPECT_TRUE(vecNear(headInWorld, transformPoint(out, Vec3())));
    model.removeChild(mesh.id);
}

}  // namespace
