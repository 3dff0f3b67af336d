// The runtime below the GL side on its own: this program links only the
// core, math, skeleton and animation libraries and the offline writers, no
// OpenGL, SDL or XML library, and still loads a character, samples an
// animation with its own cursor and skins the character with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "animation/animation_registry.h"
#include "offline/anim_writer.h"
#include "offline/skel_writer.h"
#include "skeleton/skeleton.h"
#include "skeleton/skeleton_registry.h"
#include "skeleton/skin_deformer.h"

namespace {

const float kQuarterTurn = 1.57079633f;

// A folder of its own under the system's temporary folder, removed at the end.
class HeadlessRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("dravik_headless_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::filesystem::path dir;
};

// Two bones along X; one vertex 1 beyond the second bone, bound to it.
SkelFile arm() {
    SkelFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    file.bones[1].position = {1.0f, 0.0f, 0.0f};
    file.bones[1].parent = 0;
    setInverseBindsFromBindPose(file);
    file.vertices = {{{2.0f, 0.0f, 0.0f}, {1}, {1.0f}}};
    file.normals = {{0.0f, 0.0f, 1.0f}};
    file.texCoords = {{0.0f, 0.0f}};
    file.triangles = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    return file;
}

// The arm turns a quarter about Z over 100 ms.
AnimFile raise() {
    AnimFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    file.bones[1].keys = {{0.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f, kQuarterTurn}};
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f, 0.0f}};
    return file;
}

TEST_F(HeadlessRuntime, LoadsSamplesAndSkinsWithoutAWindow) {
    SkeletonRegistry skeletons;
    const std::string skel = write("arm.skel", encodeSkel(arm()));
    ASSERT_TRUE(skeletons.loadSkeleton(skel, skel));
    const int id = skeletons.createInstance(skel);
    ASSERT_GE(id, 0);
    SkinDeformer* skin = skeletons.findInstance(skel, id);
    ASSERT_NE(skin, nullptr);

    AnimationRegistry animations;
    const std::string anim = write("raise.anim", encodeAnim(raise()));
    ASSERT_TRUE(animations.loadAnimation(anim, anim));
    const Animation* raising = animations.findAnimation(anim);
    ASSERT_NE(raising, nullptr);

    AnimationCursor cursor;
    for (const float t : {0.0f, 50.0f, 100.0f}) {
        SCOPED_TRACE(t);
        raising->sample(t, cursor);
        skin->applyPose(cursor.sampledPose());
        skin->deform();
        const float angle = kQuarterTurn * t / 100.0f;
        const Vec3& p = skin->deformedPositions[0];
        EXPECT_NEAR(p.x, 1.0f + std::cos(angle), 1e-5f);
        EXPECT_NEAR(p.y, std::sin(angle), 1e-5f);
        EXPECT_NEAR(p.z, 0.0f, 1e-6f);
    }
    skeletons.destroyInstance(skel, id);
    EXPECT_EQ(skeletons.findInstance(skel, id), nullptr);
}

}  // namespace
