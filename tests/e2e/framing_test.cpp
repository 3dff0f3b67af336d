// Framing end to end: content folders of one magenta box per fighter, a long
// one and a small one, in the real viewer. After "f" both fighters together
// span between a quarter and three quarters of the window's width, however
// far they ran past it or how small they were before; given the folder on
// the command line, the view starts that way.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "offline/anim_writer.h"
#include "offline/bmp_writer.h"
#include "offline/skel_writer.h"
#include "support/screen_layout.h"
#include "support/temp_dir.h"
#include "support/viewer_exit.h"
#include "support/viewer_session.h"

namespace {

namespace fs = std::filesystem;

std::string buildDir() {
    const char* build = std::getenv("DRAVIK_BUILD_DIR");
    return build ? build : ".";
}

// The skin: magenta, a colour no marker, floor or text of the scene has.
bool isSkin(const Screenshot::Pixel& p) { return p[0] > 50 && p[2] > 50 && p[1] * 2 < std::min(p[0], p[2]); }

// A box width × height × length (x, y, z) standing on y = 0, all on one bone
// "pelvis", each face its own four corners wound counter-clockwise from
// outside.
SkelFile boxSkeleton(float width, float height, float length) {
    SkelFile file;
    SkelBoneRecord pelvis;
    pelvis.name = "pelvis";
    file.bones = {pelvis};
    file.texCoords = {{0.5f, 0.5f}};
    // Normal axis, then u and v with u × v = the normal.
    struct Face {
        int n, u, v;
        float sign;
    };
    const Face faces[] = {{0, 1, 2, 1}, {0, 2, 1, -1}, {1, 2, 0, 1}, {1, 0, 2, -1}, {2, 0, 1, 1}, {2, 1, 0, -1}};
    const float centreOf[3] = {0, 0.5f * height, 0}, halfOf[3] = {0.5f * width, 0.5f * height, 0.5f * length};
    for (const Face& f : faces) {
        std::array<float, 3> normal{};
        normal[f.n] = f.sign;
        file.normals.push_back(normal);
        const uint32_t first = static_cast<uint32_t>(file.vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            SkelVertexRecord vertex;
            for (int axis = 0; axis < 3; ++axis) vertex.position[axis] = centreOf[axis];
            vertex.position[f.n] += f.sign * halfOf[f.n];
            vertex.position[f.u] += c[0] * halfOf[f.u];
            vertex.position[f.v] += c[1] * halfOf[f.v];
            vertex.bones = {0};
            vertex.weights = {1.0f};
            file.vertices.push_back(vertex);
        }
        const uint32_t n = static_cast<uint32_t>(file.normals.size() - 1);
        for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{0, 1, 2}, std::array<uint32_t, 3>{0, 2, 3}}) {
            SkelTriangleRecord triangle;
            triangle.vertices = {first + t[0], first + t[1], first + t[2]};
            triangle.normals = {n, n, n};
            triangle.texCoords = {0, 0, 0};
            file.triangles.push_back(triangle);
        }
    }
    return file;
}

// A content folder whose fighters are such boxes, standing still, with the
// demo's font.
void writeBoxContent(const std::string& dir, float width, float height, float length) {
    ASSERT_TRUE(writeSkel(dir + "/box.skel", boxSkeleton(width, height, length)));
    AnimFile idle;
    idle.bones.resize(1);
    idle.bones[0].name = "pelvis";
    idle.bones[0].keys = {AnimRotationKey{0, 0, 0, 0}, AnimRotationKey{1000, 0, 0, 0}};
    idle.translationKeys = {AnimTranslationKey{0, 0, 0, 0}, AnimTranslationKey{1000, 0, 0, 0}};
    ASSERT_TRUE(writeAnim(dir + "/idle.anim", idle));
    RgbImage skin(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint8_t* p = skin.at(x, y);
            p[0] = 255, p[1] = 0, p[2] = 255;
        }
    ASSERT_TRUE(writeBmp(dir + "/box_skin.bmp", skin));
    TempDir writer;
    const auto put = [&](const std::string& name, const std::string& text) {
        std::error_code ec;
        fs::copy_file(writer.write(name, text), dir + "/" + name, ec);
        ASSERT_FALSE(ec) << ec.message();
    };
    put("box.rep.xml", "<repetoire><animations><anim name=\"idle.anim\"><action s=\"idle\"/></anim></animations>"
                       "</repetoire>\n");
    put("dravik.xml", "<actor><skeleton name=\"box.skel\"/><repetoire name=\"box.rep.xml\"/>"
                      "<skin name=\"box_skin.bmp\"/></actor>\n");
    for (const char* font : {"Tahoma.bmp", "tahoma.dat"}) {
        std::error_code ec;
        fs::copy_file(buildDir() + "/content/" + font, dir + "/" + font, ec);
        ASSERT_FALSE(ec) << font << ": " << ec.message() << " (is the content baked?)";
    }
}

struct Span {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int leftPixels = 0, rightPixels = 0;
    double widthFraction() const { return (x1 - x0) / static_cast<double>(kScreenWidth); }
};

Span skinSpan(const Screenshot& shot) {
    Span s;
    if (!shot.bounds(isSkin, s.x0, s.y0, s.x1, s.y1)) return s;
    s.leftPixels = shot.count(0, 0, kScreenCentreX, kScreenHeight, isSkin);
    s.rightPixels = shot.count(kScreenCentreX, 0, kScreenWidth, kScreenHeight, isSkin);
    return s;
}

bool framed(const Span& s) {
    return s.widthFraction() >= 0.25 && s.widthFraction() <= 0.75 && s.leftPixels > 0 && s.rightPixels > 0;
}

std::string describe(const Span& s) {
    return "x " + std::to_string(s.x0) + ".." + std::to_string(s.x1) + ", y " + std::to_string(s.y0) + ".." +
           std::to_string(s.y1) + " (" + std::to_string(s.widthFraction()) + " of the width), " +
           std::to_string(s.leftPixels) + " | " + std::to_string(s.rightPixels) + " skin pixels left | right";
}

struct Model {
    const char* name;
    float width, height, length;
};
// A tube 20 units long (so the fighters overlap nose to nose and run past
// the start view) and a box 0.1 units in size.
void PrintTo(const Model& model, std::ostream* out) { *out << model.name; }
const Model kModels[] = {{"long", 0.4f, 0.4f, 20.0f}, {"small", 0.1f, 0.1f, 0.1f}};

class Framing : public ::testing::TestWithParam<Model> {
protected:
    void SetUp() override { writeBoxContent(content.path(), GetParam().width, GetParam().height, GetParam().length); }

    void start(const std::string& dir, const std::vector<std::string>& args) {
        session = std::make_unique<ViewerSession>(dir, ViewerSession::artifactDirForCurrentTest());
        session->setViewerArguments(args);
        ASSERT_TRUE(session->start()) << session->error();
        ASSERT_TRUE(session->waitForWindow(15)) << session->error();
    }

    Span waitForSkin(const std::string& name, const std::function<bool(const Span&)>& ready) {
        Screenshot shot;
        Span span;
        const bool held = session->waitForScreenshot(
            name, [&](const Screenshot& s) { return ready(span = skinSpan(s)); }, 15, shot);
        EXPECT_TRUE(held) << name << ": " << describe(span) << "; " << session->error();
        return span;
    }

    TempDir content;
    std::unique_ptr<ViewerSession> session;
};

// Started in the folder, without arguments, the view is the fixed start:
// the long tube runs past both sides, the small boxes are specks on the
// horizon. "f" frames them; framed after an orbit, they fit again.
TEST_P(Framing, TheFrameKeyFitsBothFightersIntoTheWindow) {
    start(content.path(), {});
    const Span before = waitForSkin("start", [](const Span& s) { return s.leftPixels > 0 && s.rightPixels > 0; });
    if (std::string(GetParam().name) == "long") {
        EXPECT_GT(before.widthFraction(), 0.9) << "runs past the start view: " << describe(before);
    } else {
        EXPECT_LT(before.y1 - before.y0, 12) << "specks: " << describe(before);
    }

    ASSERT_TRUE(session->key("f")) << session->error();
    const Span after = waitForSkin("framed", framed);
    // The target is the boxes' centre: it stands at the window's centre.
    EXPECT_NEAR(0.5 * (after.x0 + after.x1), kScreenCentreX, 12) << describe(after);
    EXPECT_NEAR(0.5 * (after.y0 + after.y1), kHorizonY, 12) << describe(after);

    // Orbit round and up, then frame again from there.
    ASSERT_TRUE(session->dragBy(1, 50, 60)) << session->error();
    const Span orbited = waitForSkin("orbited", [&](const Span& s) { return s.y0 != after.y0 || s.x0 != after.x0; });
    ASSERT_TRUE(session->key("f")) << session->error();
    const Span reframed = waitForSkin("reframed", [&](const Span& s) {
        return framed(s) && (s.x0 != orbited.x0 || s.y0 != orbited.y0 || s.x1 != orbited.x1);
    });
    EXPECT_NEAR(0.5 * (reframed.y0 + reframed.y1), kHorizonY, 60) << describe(reframed);

    expectClosesNormally(*session);
}

// Given the folder, the viewer starts framed, without a key.
TEST_P(Framing, GivenTheFolderTheViewStartsFramed) {
    TempDir elsewhere;
    start(elsewhere.path(), {content.path()});
    const Span span = waitForSkin("start", framed);
    EXPECT_NEAR(0.5 * (span.x0 + span.x1), kScreenCentreX, 12) << describe(span);
    expectClosesNormally(*session);
}

INSTANTIATE_TEST_SUITE_P(Boxes, Framing, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
