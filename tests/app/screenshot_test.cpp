/*
 * Saves the OpenGL window as a PNG and reads the file back to compare it with what was drawn. The
 * fixture moves into a temporary folder because saveScreenshot picks its numbered name in the
 * working directory. The tests cover the row order, the choice of the next free number, a link in
 * the way, a folder that cannot be written to, and writePng called on its own with rows it must
 * refuse or accept.
 */
#include "app/screenshot.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <iterator>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

// A decoded image, top row first, three bytes per pixel without padding. The pixels count only
// when read is true, which readPng sets after the whole decode has succeeded.
struct Picture {
    bool read = false;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Does no bounds check, so x and y must lie inside the picture. In a picture 2 wide, (1, 0)
    // starts at byte (0 · 2 + 1) · 3 = 3.
    std::array<uint8_t, 3> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture readPng(const std::string& path) {
    Picture picture;
    png_image image{};
    // libpng checks the version before it reads anything, so it must be set first.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    // Set between begin and finish: begin fills in the file's own format, and both PNG_IMAGE_SIZE
    // and the conversion in finish go by this field.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, as at() expects.
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) return picture;
    picture.read = true;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Runs in a temporary working directory, back where it was afterwards.
class ScreenshotTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The old directory has to be noted before chdir, or TearDown could not find its way back.
        ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        // Leaves the temporary folder while dir still exists; the member is destroyed only after
        // TearDown.
        EXPECT_EQ(chdir(previous), 0);
        GlTest::TearDown();
    }
    // Dark blue, with a red square in the top-left quarter of the window.
    void drawScene() {
        glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom is kHeight and top is 0, so y grows downwards and one unit is one pixel.
        glOrtho(0, kWidth, kHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glColor3f(1.0f, 0.0f, 0.0f);
        glBegin(GL_QUADS);
        // Down, right, then up: counter-clockwise on screen, so the square would survive back-face
        // culling too.
        glVertex2f(0, 0);
        glVertex2f(0, 384);
        glVertex2f(512, 384);
        glVertex2f(512, 0);
        glEnd();
        glFinish();
    }

    TempDir dir;
    char previous[PATH_MAX] = {};
};

TEST_F(ScreenshotTest, SavesTheWindowTopRowFirstUnderTheFirstFreeNumber) {
    drawScene();
    // A file already there keeps its bytes: the next number is taken.
    dir.write("dravik-001.png", "mine");
    std::string name, error;
    ASSERT_TRUE(saveScreenshot(kWidth, kHeight, name, error)) << error;
    EXPECT_EQ(name, "dravik-002.png");
    std::ifstream mine(dir.file("dravik-001.png"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");

    const Picture picture = readPng(dir.file(name));
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
    // OpenGL returns the bottom row first. Without a flip, row 10 would hold window row 757, which
    // is blue.
    EXPECT_EQ(picture.at(10, 10), (std::array<uint8_t, 3>{255, 0, 0})) << "the square at the top left";
    EXPECT_EQ(picture.at(500, 370), (std::array<uint8_t, 3>{255, 0, 0}));
    // The clear colour's blue is 0.5, and 0.5 · 255 = 127.5 is stored as 128.
    EXPECT_EQ(picture.at(10, 760), (std::array<uint8_t, 3>{0, 0, 128})) << "blue below it";
    EXPECT_EQ(picture.at(1000, 10), (std::array<uint8_t, 3>{0, 0, 128}));
    // Takes the window's corners and both sides of the square's edges: 383 and 511 are its last
    // row and column, 384 and 512 the first ones outside. A shift by one pixel would show here.
    for (int y : {0, 383, 384, 767})
        for (int x : {0, 511, 512, 1023}) EXPECT_EQ(picture.at(x, y), readPixel(x, y)) << x << "," << y;

    // Both 001 and 002 are taken by now, and name is overwritten with the new one.
    ASSERT_TRUE(saveScreenshot(kWidth, kHeight, name, error)) << error;
    EXPECT_EQ(name, "dravik-003.png");
}

// A link under the first name is not followed: what it points at keeps its
// bytes, and the picture takes the next name.
TEST_F(ScreenshotTest, NeverWritesThroughALinkUnderItsName) {
    dir.write("victim.txt", "keep");
    ASSERT_EQ(symlink(dir.file("victim.txt").c_str(), "dravik-001.png"), 0);
    drawScene();
    std::string name, error;
    ASSERT_TRUE(saveScreenshot(kWidth, kHeight, name, error)) << error;
    EXPECT_EQ(name, "dravik-002.png");
    std::ifstream victim(dir.file("victim.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
}

// A working directory that is gone: one clear reason, no file, no name.
TEST_F(ScreenshotTest, AFolderItCannotWriteInIsReported) {
    const std::string gone = dir.file("gone");
    ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
    ASSERT_EQ(chdir(gone.c_str()), 0);
    // The process is still standing in the folder it removes, so no file can be created under a
    // relative name.
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    drawScene();
    std::string name, error;
    EXPECT_FALSE(saveScreenshot(kWidth, kHeight, name, error));
    // rfind with position 0 matches only at the start, so this asks whether the message begins
    // with the first name tried.
    EXPECT_EQ(error.rfind("dravik-001.png: ", 0), 0u) << error;
    EXPECT_TRUE(name.empty());
}

TEST(WritePng, RefusesRowsThatDoNotMatchTheSize) {
    TempDir dir;
    const std::string path = dir.file("bad.png");
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // 4 × 4 pixels need 48 bytes and get 10. The function is handed a duplicate descriptor, so the
    // fclose below still has its own to close.
    EXPECT_FALSE(writePng(dup(fileno(file)), 4, 4, std::vector<uint8_t>(10)));
    std::fclose(file);

    file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // 2 × 1 pixels are exactly 6 bytes; the second pixel is the 4, 5, 6 checked below.
    EXPECT_TRUE(writePng(dup(fileno(file)), 2, 1, {1, 2, 3, 4, 5, 6}));
    std::fclose(file);
    const Picture picture = readPng(path);
    ASSERT_TRUE(picture.read);
    EXPECT_EQ(picture.at(1, 0), (std::array<uint8_t, 3>{4, 5, 6}));
}

}  // namespace
