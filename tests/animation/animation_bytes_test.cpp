// The animation loader against a tiny ANIM file written out byte by byte
// from the layout in docs/formats.md, not by our writer: a field swapped in
// both the writer and the loader would pass the round trips, not this.
#include "animation/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "support/hex_bytes.h"
#include "support/math_matchers.h"
#include "support/temp_dir.h"

namespace {

// Floats used: 100.0 = 0000c842, 1.0 = 0000803f, 2.0 = 00000040,
// 3.0 = 00004040, 0.5 = 0000003f.
const std::string kTinyAnim = fromHex({
    // "ANIM", a fifth byte of any value, boneCount 2.
    "414e494d 2a 02000000",
    // Bone block 0: name "root" and 17 zero bytes, 2 rotation keys:
    // (time 0, rx 0, ry 0, rz 0) and (time 100, rx 0.5, ry 1, rz 0).
    "726f6f74 0000000000000000000000000000000000",
    "02000000",
    "00000000 00000000 00000000 00000000",
    "0000c842 0000003f 0000803f 00000000",
    // Bone block 1: name "arm" and 18 zero bytes, 1 key (time 0, rz 0.5).
    "61726d 000000000000000000000000000000000000",
    "01000000",
    "00000000 00000000 00000000 0000003f",
    // 2 translation keys: (time 0, x 0, y 1, z 0) and (time 100, x 0, y 2,
    // z 3).
    "02000000",
    "00000000 00000000 0000803f 00000000",
    "0000c842 00000000 00000040 00004040",
});

constexpr size_t kBoneCountAt = 5;
constexpr size_t kRootKeyCountAt = 9 + 21;
constexpr size_t kTranslationCountAt = 9 + (25 + 32) + (25 + 16);

class AnimationBytes : public ::testing::Test {
protected:
    bool load(const std::string& bytes, Animation& anim) {
        return anim.loadFromFile(dir.write("tiny" + std::to_string(written++) + ".anim", bytes));
    }
    TempDir dir;
    int written = 0;
};

TEST_F(AnimationBytes, TheTableIsAsLongAsTheLayoutSays) {
    EXPECT_EQ(kTinyAnim.size(), 9u + (25 + 2 * 16) + (25 + 16) + 4 + 2 * 16);
}

TEST_F(AnimationBytes, EveryFieldLandsWhereTheLayoutPutsIt) {
    Animation anim;
    ASSERT_TRUE(load(kTinyAnim, anim));
    ASSERT_EQ(anim.boneCount, 2u);
    EXPECT_EQ(anim.duration, 100.0f);
    ASSERT_EQ(anim.boneTracks[0].keyCount(), 2u);
    EXPECT_EQ(anim.boneTracks[0].times[1], 100.0f);
    ASSERT_EQ(anim.boneTracks[1].keyCount(), 1u);
    EXPECT_EQ(anim.rootHeightTrack.values, (std::vector<float>{1.0f, 2.0f}));

    // Half-way: the root tilts by half of rx about X and its heading turns by
    // half of ry about Y; the arm holds its one key, rz 0.5 about Z; height
    // and planar motion are half-way too.
    AnimationCursor cursor;
    anim.sample(50.0f, cursor);
    const Pose& pose = cursor.sampledPose();
    EXPECT_QUAT_NEAR(pose.rotation(0), Quaternion(std::cos(0.125f), std::sin(0.125f), 0.0f, 0.0f), 1e-6f);
    EXPECT_QUAT_NEAR(pose.rootHeading(), Quaternion(std::cos(0.25f), 0.0f, std::sin(0.25f), 0.0f), 1e-6f);
    EXPECT_QUAT_NEAR(pose.rotation(1), Quaternion(std::cos(0.25f), 0.0f, 0.0f, std::sin(0.25f)), 1e-6f);
    EXPECT_FLOAT_EQ(pose.rootHeight(), 1.5f);
    EXPECT_VEC3_NEAR(pose.rootTranslation(), Vec3(0.0f, 0.0f, 1.5f), 1e-6f);
}

TEST_F(AnimationBytes, KnownBadCopiesAreRefused) {
    using Change = std::function<void(std::string&)>;
    auto setByte = [](size_t at, uint8_t value) -> Change { return [=](std::string& b) { b[at] = char(value); }; };
    auto keep = [](size_t n) -> Change { return [=](std::string& b) { b.resize(n); }; };
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"third magic byte", setByte(2, 'n')},
        {"bone count cut short", keep(8)},
        {"three bones, two blocks", setByte(kBoneCountAt, 3)},
        {"root claiming three keys", setByte(kRootKeyCountAt, 3)},
        {"three translation keys", setByte(kTranslationCountAt, 3)},
        {"last translation key cut short", keep(kTinyAnim.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = kTinyAnim;
        c.change(bytes);
        Animation anim;
        EXPECT_FALSE(load(bytes, anim));
        EXPECT_EQ(anim.boneCount, 0u);
        EXPECT_TRUE(anim.boneTracks.empty());
    }
}

}  // namespace
