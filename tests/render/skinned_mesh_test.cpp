#include "render/skinned_mesh.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

// A scale that mirrors the skin turns its triangles' winding round; the mesh
// sends them the other way round, so with back faces culled a triangle
// mirrored across the view still shows. A half turn made of two mirrors is no
// mirror and is sent as it is. Mirrored along the view, the triangle keeps
// its place but its front (and its normal) now face away: it is culled.
TEST_F(SkinnedMeshDrawTest, AMirroringScaleKeepsTheSkinFacingFront) {
    SkelFile file = flatTriangle();
    file.bones.resize(2);
    file.bones[1].name = "mirror";
    file.bones[1].parent = 0;
    for (SkelVertexRecord& vertex : file.vertices) vertex.bones = {1};
    Skeleton mirrorable;
    ASSERT_TRUE(loadSkel(mirrorable, file));
    const struct {
        const char* what;
        Vec3 scale;
        bool mirrored;
        float insideY;  // a point inside the scaled triangle
        bool shows;
    } cases[] = {
        {"no scale", {1.0f, 1.0f, 1.0f}, false, -0.6f, true},
        {"mirrored in x", {-1.0f, 1.0f, 1.0f}, true, -0.6f, true},
        {"mirrored in x and y, a half turn", {-1.0f, -1.0f, 1.0f}, false, 0.6f, true},
        {"mirrored in y, stretched in x", {2.0f, -1.0f, 1.0f}, true, 0.6f, true},
        {"mirrored in z", {1.0f, 1.0f, -1.0f}, true, -0.6f, false},
    };
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SkinnedMesh mesh(&mirrorable);
        Pose pose(2);
        pose.setBoneScale(1, c.scale);
        mesh.applyPose(pose);
        mesh.deform();
        EXPECT_EQ(c.mirrored, mesh.mirroredVertices() != nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1.0f, 1.0f, 1.0f);
        mesh.drawTree();
        EXPECT_EQ(c.shows ? 255 : 0, readPixel(pixelX(0.0f), pixelY(c.insideY))[0]);
        EXPECT_EQ(0, readPixel(pixelX(0.0f), pixelY(-c.insideY))[0]);
        // The normal of the front the triangle shows faces the viewer.
        EXPECT_EQ(c.shows, mesh.deformedNormals[0].z > 0.0f);
    }
    glDisable(GL_CULL_FACE);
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

// A lit, textured sheet of quads in device coordinates on two bones, with
// a turned tip. seams: corners of one vertex name different normals and
// texture coordinates (vertices that need extra array entries) and normals
// are not numbered as their vertices; otherwise vertex k has normal k and
// one texture coordinate, the case drawn from the deformed lists directly.
SkelFile sheet(bool seams) {
    SkelFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "tip";
    file.bones[1].parent = 0;
    file.bones[1].position = {0.0f, 0.3f, 0.0f};
    setInverseBindsFromBindPose(file);
    const uint32_t columns = 24, rows = 20;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
            const float x = -0.9f + 1.8f * float(c) / float(columns - 1);
            const float y = -0.9f + 1.6f * float(r) / float(rows - 1);
            const float w = float(r) / float(rows - 1);
            file.vertices.push_back({{x, y, 0.1f * std::sin(5.0f * x)}, {0, 1}, {1.0f - w, w}});
            file.normals.push_back({0.3f * std::sin(7.0f * y), 0.2f * std::cos(3.0f * x), 1.0f});
            file.texCoords.push_back({float(c) / float(columns - 1), float(r) / float(rows - 1)});
        }
    const uint32_t n = uint32_t(file.normals.size());
    if (seams) {
        // A second set of normals and texture coordinates, taken by every
        // third quad, and the normals listed in reverse.
        for (uint32_t k = 0; k < n; ++k) file.normals.push_back({0.0f, 0.5f, 0.6f});
        for (uint32_t k = 0; k < n; ++k) file.texCoords.push_back({0.5f, 1.0f - file.texCoords[k][1]});
    }
    auto normalOf = [&](uint32_t v, bool second) { return second ? n + v : seams ? n - 1 - v : v; };
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c + 1 < columns; ++c) {
            const uint32_t a = r * columns + c, b = a + 1, d = a + columns, e = d + 1;
            const bool second = seams && (r * columns + c) % 3 == 0;
            const uint32_t t = second ? n : 0;
            file.triangles.push_back({{a, b, d}, {normalOf(a, second), normalOf(b, second), normalOf(d, second)},
                                      {a + t, b + t, d + t}});
            file.triangles.push_back({{b, e, d}, {normalOf(b, second), normalOf(e, second), normalOf(d, second)},
                                      {b + t, e + t, d + t}});
        }
    return file;
}

// The vertex arrays send what immediate mode sends: the same pixels, lit
// and textured, for a posed skin with and without seams.
TEST_F(SkinnedMeshDrawTest, VertexArraysDrawTheSamePixelsAsImmediateMode) {
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_TEXTURE_2D);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> checker(64 * 64 * 3);
    for (int i = 0; i < 64 * 64; ++i)
        for (int k = 0; k < 3; ++k) checker[3 * i + k] = uint8_t(((i % 64) / 8 + (i / 64) / 8) % 2 ? 230 : 40 + 60 * k);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, checker.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (bool seams : {false, true}) {
        SCOPED_TRACE(seams);
        Skeleton figure;
        ASSERT_TRUE(loadSkel(figure, sheet(seams)));
        SkinnedMesh mesh(&figure);
        if (seams) {
            EXPECT_GT(mesh.cornerCount(), figure.vertexCount);
        } else {
            EXPECT_EQ(mesh.cornerCount(), figure.vertexCount);
        }
        Pose pose(2);
        Quaternion bend;
        bend.setEuler(0.4f, 0.2f, 0.3f);
        pose.setRotation(1, bend);
        pose.setRootHeight(0.05f);
        mesh.applyPose(pose);
        mesh.deform();
        glClear(GL_COLOR_BUFFER_BIT);
        mesh.drawImmediate();
        const std::vector<uint8_t> immediate = gl().readRgb();
        glClear(GL_COLOR_BUFFER_BIT);
        mesh.draw();
        const std::vector<uint8_t> arrays = gl().readRgb();
        ASSERT_EQ(immediate.size(), arrays.size());
        size_t lit = 0, different = 0;
        for (size_t i = 0; i < immediate.size(); ++i) {
            lit += immediate[i] != 0;
            different += immediate[i] != arrays[i];
        }
        EXPECT_GT(lit, immediate.size() / 4);
        EXPECT_EQ(0u, different);
        // The client arrays are off again for whoever draws next.
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    }
    glDeleteTextures(1, &texture);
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
