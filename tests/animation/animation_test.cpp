/*
 * Tests how an animation file becomes tracks and how those tracks are sampled into a pose. A test
 * typically builds an AnimFile in memory, encodes it, writes it to a temporary folder and loads it
 * back, then inspects the tracks or samples them at chosen times. The root is split on loading:
 * its turn about Y goes to a heading track, and the translation keys go to a height and a planar
 * track. Playback state, meaning the current keys, times and pose, lives in an AnimationCursor, so
 * one loaded animation can serve several callers.
 */
#include "animation/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "animation/anim_format.h"
#include "math/matrix4.h"
#include "math/quaternion.h"
#include "math/vec3.h"
#include "offline/anim_writer.h"
#include "support/temp_dir.h"

namespace {

// As a float this is slightly more than π, so its sine comes out near -9e-8 and not 0; checks on
// half turns therefore need a tolerance.
const float kPi = 3.14159265f;

::testing::AssertionResult quatNear(const Quaternion& a, const Quaternion& b, float tolerance) {
    // Compares component by component, so q and -q, which are the same rotation, do not match:
    // callers also pin the sign. A NaN fails, as its comparison with the tolerance is false, and a
    // tolerance of 0 asks for equal values.
    if (std::fabs(a.w - b.w) <= tolerance && std::fabs(a.x - b.x) <= tolerance &&
        std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.w << ", " << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.w << ", " << b.x << ", " << b.y << ", " << b.z << ")";
}

::testing::AssertionResult vecNear(const Vec3& a, const Vec3& b, float tolerance) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

// A key is {time, rx, ry, rz}, with the time in milliseconds and the angles in radians. The list
// may be empty, which gives a bone without keys.
AnimBoneRecord bone(const std::string& name, std::vector<AnimRotationKey> keys) {
    AnimBoneRecord record;
    record.name = name;
    record.keys = std::move(keys);
    return record;
}

class AnimationFile : public ::testing::Test {
protected:
    // Writes file and loads it into anim.
    bool load(const AnimFile& file, Animation& anim) {
        // The counter gives each call a file name of its own, so a second load in the same test
        // does not overwrite the first file.
        return anim.loadFromFile(dir.write("anim" + std::to_string(written++) + ".anim", encodeAnim(file)));
    }

    TempDir dir;
    int written = 0;
};

TEST_F(AnimationFile, MagicBoneCountZeroAndNoTranslationKeysLoads) {
    Animation anim;
    const std::string path = dir.write("empty.anim", encodeAnim(AnimFile()));
    ASSERT_TRUE(anim.loadFromFile(path));
    EXPECT_EQ(anim.boneCount, 0u);
    EXPECT_TRUE(anim.boneTracks.empty());
    EXPECT_EQ(anim.rootHeightTrack.keyCount(), 0u);
    EXPECT_EQ(anim.rootPlanarTrack.keyCount(), 0u);
    EXPECT_EQ(anim.rootHeadingTrack.keyCount(), 0u);
    EXPECT_EQ(anim.duration, 0.0f);
    EXPECT_EQ(anim.sourcePath, path);
    AnimationCursor cursor;
    cursor.reset(anim);
    EXPECT_EQ(cursor.pose.boneCount(), 0u);
    // With no tracks at all, sampling must still work and leave the heading at the identity.
    anim.sample(100.0f, cursor);
    EXPECT_TRUE(quatNear(cursor.sampledPose().rootHeading(), Quaternion(), 0.0f));
}

TEST_F(AnimationFile, NegativeKeyCountsMeanNoKeys) {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.0f, 0.0f, 0.0f}}));
    AnimBoneRecord lying = bone("arm", {});
    // Makes the encoder write the count below in place of the real number of keys, so the file
    // says -3 and no key bytes follow.
    lying.overrideKeyCount = true;
    lying.keyCount = -3;
    file.bones.push_back(lying);
    file.bones.push_back(bone("hand", {{0.0f, 0.5f, 0.0f, 0.0f}, {10.0f, 0.7f, 0.0f, 0.0f}}));
    file.overrideTranslationKeyCount = true;
    file.translationKeyCount = -2;

    Animation anim;
    ASSERT_TRUE(load(file, anim));
    ASSERT_EQ(anim.boneTracks.size(), 3u);
    EXPECT_EQ(anim.boneTracks[0].keyCount(), 1u);
    EXPECT_EQ(anim.boneTracks[1].keyCount(), 0u);
    // The bone after the negative count is the real check: had the loader moved its read position
    // by -3 keys, these times would not come out as 0 and 10.
    EXPECT_EQ(anim.boneTracks[2].times, (std::vector<float>{0.0f, 10.0f}));
    EXPECT_EQ(anim.rootPlanarTrack.keyCount(), 0u);
    // The hand's key at 10 does not count here, since only translation keys set the duration.
    EXPECT_EQ(anim.duration, 0.0f);
}

TEST_F(AnimationFile, OutOfOrderKeysAreDroppedFromBothTracksOfAPair) {
    AnimFile file;
    // The key at 50 comes after one at 100 and is dropped, while the second key at 100 stays:
    // equal times are allowed, going back is not. A root key feeds both a rotation and a heading
    // track, so dropping it from just one would leave the pair out of step.
    file.bones.push_back(bone("root", {{0.0f, 0.1f, 0.2f, 0.0f},
                                       {100.0f, 0.2f, 0.3f, 0.0f},
                                       {100.0f, 0.3f, 0.4f, 0.0f},
                                       {50.0f, 0.4f, 0.5f, 0.0f}}));
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {60.0f, 1.0f, 2.0f, 0.0f}, {30.0f, 2.0f, 3.0f, 0.0f},
                            {60.0f, 3.0f, 4.0f, 0.0f}};
    Animation anim;
    ASSERT_TRUE(load(file, anim));
    const std::vector<float> rotationTimes = {0.0f, 100.0f, 100.0f};
    EXPECT_EQ(anim.boneTracks[0].times, rotationTimes);
    EXPECT_EQ(anim.rootHeadingTrack.times, rotationTimes);
    ASSERT_EQ(anim.boneTracks[0].values.size(), 3u);
    EXPECT_EQ(anim.rootHeadingTrack.values.size(), 3u);
    const std::vector<float> translationTimes = {0.0f, 60.0f, 60.0f};
    EXPECT_EQ(anim.rootPlanarTrack.times, translationTimes);
    EXPECT_EQ(anim.rootHeightTrack.times, translationTimes);
    // Heights 1, 2 and 4 show that the key at time 30, with height 3, is the one that went, and
    // that the later key at 60 was kept.
    EXPECT_EQ(anim.rootHeightTrack.values, (std::vector<float>{1.0f, 2.0f, 4.0f}));
    EXPECT_EQ(anim.duration, 60.0f);
}

TEST_F(AnimationFile, TranslationKeysSplitIntoHeightAndPlanarMotion) {
    AnimFile file;
    // The second key has three different values, so a mix-up of axes shows: y = 5 goes to the
    // height, and x = 3 and z = 4 stay in the planar track, whose y is 0.
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {40.0f, 3.0f, 5.0f, 4.0f}};
    Animation anim;
    ASSERT_TRUE(load(file, anim));
    EXPECT_EQ(anim.rootHeightTrack.values, (std::vector<float>{0.0f, 5.0f}));
    ASSERT_EQ(anim.rootPlanarTrack.keyCount(), 2u);
    EXPECT_TRUE(vecNear(anim.rootPlanarTrack.values[1], Vec3(3.0f, 0.0f, 4.0f), 0.0f));
}

TEST_F(AnimationFile, RootMotionStartsAtTheOriginFacingForward) {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.0f, kPi / 2, 0.0f}, {100.0f, 0.0f, kPi, 0.0f}}));
    file.translationKeys = {{0.0f, 1.0f, 0.5f, 0.0f}, {100.0f, 1.0f, 0.7f, 2.0f}};
    Animation anim;
    ASSERT_TRUE(load(file, anim));
    ASSERT_EQ(anim.rootPlanarTrack.keyCount(), 2u);
    EXPECT_TRUE(vecNear(anim.rootPlanarTrack.values[0], Vec3(0.0f, 0.0f, 0.0f), 0.0f));
    // Traced: the first planar position (1, 0, 0) is taken off (1, 0, 2), leaving (0, 0, 2).
    // Turning that back by the first heading, π/2 about Y, gives x = 2 * sin(-π/2) = -2 and z = 0.
    EXPECT_TRUE(vecNear(anim.rootPlanarTrack.values[1], Vec3(-2.0f, 0.0f, 0.0f), 1e-6f));
    ASSERT_EQ(anim.rootHeadingTrack.keyCount(), 2u);
    EXPECT_TRUE(quatNear(anim.rootHeadingTrack.values[0], Quaternion(), 1e-7f));
    // The second key turned π about Y; relative to the first it is a quarter turn.
    const float h = std::sqrt(0.5f);
    EXPECT_TRUE(quatNear(anim.rootHeadingTrack.values[1], Quaternion(h, 0.0f, h, 0.0f), 1e-6f));
    // The height is not re-based.
    EXPECT_EQ(anim.rootHeightTrack.values, (std::vector<float>{0.5f, 0.7f}));
}

TEST_F(AnimationFile, DurationIsTheLastTranslationKeyTime) {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.0f, 0.0f, 0.0f}, {500.0f, 0.0f, 0.0f, 0.0f}}));
    // The first key lies at -20, yet the duration is 300 and not the span of 320. The rotation key
    // at 500 has no say either.
    file.translationKeys = {{-20.0f, 0.0f, 0.0f, 0.0f}, {300.0f, 0.0f, 0.0f, 0.0f}};
    Animation withTranslation;
    ASSERT_TRUE(load(file, withTranslation));
    EXPECT_EQ(withTranslation.duration, 300.0f);

    file.translationKeys.clear();
    Animation rotationsOnly;
    ASSERT_TRUE(load(file, rotationsOnly));
    EXPECT_EQ(rotationsOnly.duration, 0.0f);

    // When the last key lies before 0, the duration is held at 0 and does not go negative.
    file.translationKeys = {{-50.0f, 0.0f, 0.0f, 0.0f}, {-10.0f, 0.0f, 0.0f, 0.0f}};
    Animation beforeTheStart;
    ASSERT_TRUE(load(file, beforeTheStart));
    EXPECT_EQ(beforeTheStart.duration, 0.0f);
}

// Rotates v by RotZ(rz), then RotX(rx), then RotY(ry), written out by hand.
Vec3 rotateZThenXThenY(const Vec3& v, float rx, float ry, float rz) {
    // Uses no Matrix4 or Quaternion, so it can check both from outside. Example with three quarter
    // turns: (1, 0, 0) goes to (0, 1, 0) about Z, to (0, 0, 1) about X, and back to (1, 0, 0)
    // about Y.
    const Vec3 z(v.x * std::cos(rz) - v.y * std::sin(rz), v.x * std::sin(rz) + v.y * std::cos(rz), v.z);
    const Vec3 x(z.x, z.y * std::cos(rx) - z.z * std::sin(rx), z.y * std::sin(rx) + z.z * std::cos(rx));
    return Vec3(x.x * std::cos(ry) + x.z * std::sin(ry), x.y, -x.x * std::sin(ry) + x.z * std::cos(ry));
}

// The axis setFromMatrix picks: -1 when the trace is positive, else the
// index of the largest diagonal element.
int conversionBranch(const Matrix4& m) {
    if (m.m[0] + m.m[5] + m.m[10] > 0.0f) return -1;
    int i = 0;
    if (m.m[5] > m.m[0]) i = 1;
    // 5 * i is the place of diagonal element i in the 16 values: 0, 5 or 10. The comparison is
    // strict, so on a tie the lower index stays.
    if (m.m[10] > m.m[5 * i]) i = 2;
    return i;
}

TEST_F(AnimationFile, RotationKeysAreYAfterXAfterZ) {
    // The angles are chosen to reach each of the four outcomes of conversionBranch. A half turn
    // about X has the diagonal 1, -1, -1, so its trace is -1 and index 0 wins; three turns of 2
    // rad still have a positive trace, about 1.27.
    const struct {
        float rx, ry, rz;
        int branch;
    } cases[] = {
        {0.3f, -0.4f, 0.5f, -1}, {0.0f, 0.0f, 0.0f, -1}, {kPi, 0.0f, 0.0f, 0},   {2.9f, 0.2f, -0.1f, 0},
        {0.0f, kPi, 0.0f, 1},    {0.1f, 3.0f, -0.2f, 1}, {0.0f, 0.0f, kPi, 2},   {-0.2f, 0.1f, 3.0f, 2},
        {1.2f, -2.5f, 0.9f, 1}, {2.0f, 2.0f, 2.0f, -1},
    };
    AnimFile file;
    // The tested keys go on the child, because the root would give up its Y turn to the heading
    // track. The root is left empty just to take the first place.
    file.bones.push_back(bone("root", {}));
    std::vector<AnimRotationKey> keys;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        keys.push_back({10.0f * i, cases[i].rx, cases[i].ry, cases[i].rz});
    file.bones.push_back(bone("child", keys));
    Animation anim;
    ASSERT_TRUE(load(file, anim));
    ASSERT_EQ(anim.boneTracks[1].keyCount(), keys.size());

    // Three different components that are not 0, so a swapped axis or a wrong sign moves the
    // result.
    const Vec3 probe(0.3f, -0.5f, 0.8f);
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& c = cases[i];
        Matrix4 rx, ry, rz, xz, expected;
        rx.setRotationX(c.rx);
        ry.setRotationY(c.ry);
        rz.setRotationZ(c.rz);
        // In a product the right-hand matrix acts first, so this is Z and then X; the next product
        // puts Y on the left, to act last.
        xz.setProduct(rx, rz);
        expected.setProduct(ry, xz);
        // Guards the table itself: if someone edits the angles, a case that no longer reaches its
        // branch fails here and coverage is not lost unseen.
        ASSERT_EQ(conversionBranch(expected), c.branch) << "case " << i;
        Quaternion q;
        q.setFromMatrix(expected);
        const Quaternion& loaded = anim.boneTracks[1].values[i];
        EXPECT_TRUE(quatNear(loaded, q, 1e-6f)) << "case " << i;
        Matrix4 turned;
        loaded.toMatrix(turned);
        // The check above would pass if the loader and the matrices shared a mistake in the order
        // of turns. This one compares against the rotation written out by hand.
        EXPECT_TRUE(vecNear(transformVector(turned, probe), rotateZThenXThenY(probe, c.rx, c.ry, c.rz), 2e-6f))
            << "case " << i;
    }
}

TEST_F(AnimationFile, TheRootTurnAboutYBecomesItsHeading) {
    const struct {
        float rx, ry, rz;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {0.3f, -0.4f, 0.5f}, {kPi, 1.0f, 0.0f}, {0.1f, 2.5f, kPi}, {-1.0f, -3.0f, 0.4f}};
    AnimFile file;
    std::vector<AnimRotationKey> keys;
    // The first key faces forward, so re-basing leaves the headings as read.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        keys.push_back({10.0f * i, cases[i].rx, cases[i].ry, cases[i].rz});
    file.bones.push_back(bone("root", keys));
    Animation anim;
    ASSERT_TRUE(load(file, anim));
    ASSERT_EQ(anim.rootHeadingTrack.keyCount(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& c = cases[i];
        // The heading is a pure Y turn by the key's own ry, even where rx or rz is π. For ry = 1
        // it is (cos 0.5, 0, sin 0.5, 0).
        EXPECT_TRUE(quatNear(anim.rootHeadingTrack.values[i],
                             Quaternion(std::cos(c.ry / 2), 0.0f, std::sin(c.ry / 2), 0.0f), 1e-7f))
            << "case " << i;
        // What stays in the root's bone track is X after Z, without ry. Putting the heading in
        // front of it gives back the full Y, X, Z rotation, so leaving ry in both places would
        // turn the root twice.
        Matrix4 rx, rz, xz;
        rx.setRotationX(c.rx);
        rz.setRotationZ(c.rz);
        xz.setProduct(rx, rz);
        Quaternion q;
        q.setFromMatrix(xz);
        EXPECT_TRUE(quatNear(anim.boneTracks[0].values[i], q, 1e-6f)) << "case " << i;
    }
}

TEST_F(AnimationFile, TrailingBytesAreIgnored) {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.1f, 0.0f, 0.0f}}));
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {80.0f, 1.0f, 0.0f, 0.0f}};
    Animation anim;
    // The counts say where the data ends; the loader needs at least that many bytes and does not
    // ask for the end of the file there.
    ASSERT_TRUE(anim.loadFromFile(dir.write("tail.anim", encodeAnim(file) + std::string("junk after the keys"))));
    EXPECT_EQ(anim.duration, 80.0f);
}

// A valid two-bone file, cut short or given counts it cannot hold.
TEST_F(AnimationFile, TruncatedOrLyingFilesAreRefused) {
    AnimFile good;
    good.bones.push_back(bone("root", {{0.0f, 0.1f, 0.2f, 0.3f}, {10.0f, 0.2f, 0.3f, 0.4f}}));
    good.bones.push_back(bone("arm", {{0.0f, 0.5f, 0.0f, 0.0f}}));
    good.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {10.0f, 1.0f, 1.0f, 0.0f}};
    const std::string bytes = encodeAnim(good);
    // Header, root block with two keys, arm block with one, the translation
    // count and two keys.
    using namespace anim_format;
    const size_t rootBlock = kBoneBlockFixedSize + 2 * kKeySize, armBlock = kBoneBlockFixedSize + kKeySize;
    // Comes to 9 + 57 + 41 + 4 + 32 = 143 bytes. The cuts below rely on these offsets, so a change
    // in the layout should stop the test here and not let the cases cut at the wrong places.
    ASSERT_EQ(bytes.size(), kHeaderSize + rootBlock + armBlock + kCountSize + 2 * kKeySize);

    // Writes n with its lowest byte first: 4000000000 becomes 00 28 6b ee. With n = 3 the third
    // block starts on the translation data at byte 107, where the four bytes in the place of its
    // key count read as 4268032, while only 11 bytes are left after them.
    auto withBoneCount = [&](uint32_t n) {
        std::string b = bytes;
        for (int i = 0; i < 4; ++i) b[kBoneCountOffset + i] = static_cast<char>(n >> (8 * i));
        return b;
    };
    // Only the count changes; the root still carries its two keys, so the file keeps its length. A
    // count of 2^31 - 1 times 16 bytes does not fit in 32 bits and would wrap to -16, so it also
    // tests how the size is worked out.
    auto lyingRoot = [&](int32_t count) {
        AnimFile f = good;
        f.bones[0].overrideKeyCount = true;
        f.bones[0].keyCount = count;
        return encodeAnim(f);
    };
    auto lyingTranslations = [&](int32_t count) {
        AnimFile f = good;
        f.overrideTranslationKeyCount = true;
        f.translationKeyCount = count;
        return encodeAnim(f);
    };
    std::string badMagic = bytes;
    // The last of the four magic bytes that matter; the fifth byte of that field may hold any
    // value.
    badMagic[3] = 'X';

    // The cases follow the file from front to back. Seven root keys is the closest miss for its
    // count: they need 112 bytes, and 109 are left after the count, whereas six would fit by size.
    // Three translation keys need 48 bytes where 32 remain.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"magic cut short", bytes.substr(0, kMagicSize)},
        {"wrong magic", badMagic},
        {"no bone count", bytes.substr(0, kMagicFieldSize)},
        {"bone count cut short", bytes.substr(0, kHeaderSize - 2)},
        {"4 billion bones", withBoneCount(4000000000u)},
        {"more bones than blocks", withBoneCount(3)},
        {"bone name cut short", bytes.substr(0, kHeaderSize + 10)},
        {"key count cut short", bytes.substr(0, kHeaderSize + kBoneNameSize + 2)},
        {"2^31 - 1 rotation keys", lyingRoot(2147483647)},
        {"rotation keys past the end", lyingRoot(7)},
        {"rotation key cut short", bytes.substr(0, kHeaderSize + kBoneBlockFixedSize + kKeySize + 4)},
        {"no translation key count", bytes.substr(0, kHeaderSize + rootBlock + armBlock)},
        {"2^31 - 1 translation keys", lyingTranslations(2147483647)},
        {"one translation key too many", lyingTranslations(3)},
        {"last translation key cut short", bytes.substr(0, bytes.size() - 1)},
    };
    for (const auto& c : cases) {
        // A new animation per case, so nothing from an earlier one can be taken for the result of
        // this load. A refused load must leave it empty enough that a cursor can still be reset to
        // it.
        Animation anim;
        EXPECT_FALSE(anim.loadFromFile(dir.write("bad.anim", c.bytes))) << c.what;
        EXPECT_EQ(anim.boneCount, 0u) << c.what;
        EXPECT_TRUE(anim.boneTracks.empty()) << c.what;
        AnimationCursor cursor;
        cursor.reset(anim);
        EXPECT_EQ(cursor.pose.boneCount(), 0u) << c.what;
    }
    Animation anim;
    // The unchanged bytes must load, which shows that the refusals above come from the damage and
    // not from the base file.
    EXPECT_TRUE(anim.loadFromFile(dir.write("good.anim", bytes)));
}

TEST_F(AnimationFile, ARefusedFileLeavesTheAnimationAsItWasApartFromDuration) {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.1f, 0.0f, 0.0f}}));
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {80.0f, 1.0f, 0.0f, 0.0f}};
    const std::string path = dir.write("good.anim", encodeAnim(file));
    Animation anim;
    ASSERT_TRUE(anim.loadFromFile(path));

    EXPECT_FALSE(anim.loadFromFile(dir.file("missing.anim")));
    EXPECT_EQ(anim.duration, 80.0f);  // not even opened

    const std::string bytes = encodeAnim(file);
    // Three bytes less cuts into the last translation key, so the loader has been through the
    // bones before it finds the fault. The duration is already back at 0 by then, but the tracks,
    // bone count and path must still be those of the first load.
    EXPECT_FALSE(anim.loadFromFile(dir.write("cut.anim", bytes.substr(0, bytes.size() - 3))));
    EXPECT_EQ(anim.duration, 0.0f);
    EXPECT_EQ(anim.sourcePath, path);
    EXPECT_EQ(anim.boneCount, 1u);
    EXPECT_EQ(anim.boneTracks[0].keyCount(), 1u);
    EXPECT_EQ(anim.rootPlanarTrack.keyCount(), 2u);
}

TEST_F(AnimationFile, AFolderIsRefused) {
    Animation anim;
    // On some systems a folder can be opened for reading and only the read fails, so a check on
    // the open alone would not refuse it.
    EXPECT_FALSE(anim.loadFromFile(dir.path()));
}

// Root: keys at 0 and 100. Bone 1: no keys. Bone 2: keys at 0, 50, 100.
AnimFile threeBoneWalk() {
    AnimFile file;
    file.bones.push_back(bone("root", {{0.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 0.4f, 1.0f, 0.0f}}));
    file.bones.push_back(bone("spine", {}));
    file.bones.push_back(
        bone("arm", {{0.0f, 0.0f, 0.0f, 0.2f}, {50.0f, 0.0f, 0.0f, 0.8f}, {100.0f, 0.0f, 0.0f, 0.4f}}));
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {100.0f, 2.0f, 3.0f, 0.0f}};
    return file;
}

TEST_F(AnimationFile, SamplingFillsThePoseFromEveryTrack) {
    Animation anim;
    ASSERT_TRUE(load(threeBoneWalk(), anim));
    AnimationCursor cursor;
    cursor.reset(anim);
    ASSERT_EQ(cursor.pose.boneCount(), 3u);
    // A quarter of the way from 0 to 100 for the root and its motion, but half-way between the
    // arm's keys at 0 and 50. Height is 1 + 0.25 * 2 = 1.5, and x is 0.25 * 2 = 0.5.
    anim.sample(25.0f, cursor);
    const Pose pose = cursor.currentPose();
    ASSERT_EQ(pose.boneCount(), 3u);
    // The spine has no keys and must come out as the identity.
    EXPECT_TRUE(quatNear(pose.rotation(1), Quaternion(), 0.0f));
    // Bone 2 turns about Z from 0.2 to 0.8 rad between 0 and 50 ms.
    EXPECT_TRUE(quatNear(pose.rotation(2), Quaternion(std::cos(0.25f), 0.0f, 0.0f, std::sin(0.25f)), 1e-6f));
    // Root: about X by a quarter of 0.4 rad, heading a quarter of 1 rad.
    EXPECT_TRUE(quatNear(pose.rotation(0), Quaternion(std::cos(0.05f), std::sin(0.05f), 0.0f, 0.0f), 1e-6f));
    EXPECT_TRUE(quatNear(pose.rootHeading(), Quaternion(std::cos(0.125f), 0.0f, std::sin(0.125f), 0.0f), 1e-6f));
    EXPECT_FLOAT_EQ(pose.rootHeight(), 1.5f);
    EXPECT_TRUE(vecNear(pose.rootTranslation(), Vec3(0.5f, 0.0f, 0.0f), 1e-6f));

    // The reference to the buffer sees the same pose.
    const Pose& buffer = cursor.sampledPose();
    EXPECT_TRUE(quatNear(buffer.rotation(2), pose.rotation(2), 0.0f));
    EXPECT_EQ(buffer.rootHeight(), pose.rootHeight());
}

TEST_F(AnimationFile, CallersAtDifferentTimesEachGetTheirOwnPose) {
    Animation loaded;
    ASSERT_TRUE(load(threeBoneWalk(), loaded));
    const Animation& shared = loaded;
    // Two actors playing the one animation, one 70 ms behind the other, each
    // with its own cursor; each gets what a caller alone would get.
    AnimationCursor callers[2];
    // The keys run from 0 to 100, so the first caller goes past the end and the second starts at
    // -70, before the beginning. The pair thus covers both ends as well as the times between.
    for (float t = 0.0f; t <= 130.0f; t += 7.5f) {
        const float times[2] = {t, t - 70.0f};
        shared.sample(times[0], callers[0]);
        shared.sample(times[1], callers[1]);
        for (int c = 0; c < 2; ++c) {
            const float callerTime = times[c];
            const Pose got = callers[c].currentPose();
            AnimationCursor fresh;
            // This cursor was never reset, so sample has to size it for the animation itself. The
            // tolerances of 0 below mean that where a cursor has been before must not change the
            // result.
            shared.sample(callerTime, fresh);
            const Pose& want = fresh.sampledPose();
            for (uint32_t i = 0; i < 3; ++i)
                EXPECT_TRUE(quatNear(got.rotation(i), want.rotation(i), 0.0f)) << callerTime << " bone " << i;
            EXPECT_TRUE(quatNear(got.rootHeading(), want.rootHeading(), 0.0f)) << callerTime;
            EXPECT_TRUE(vecNear(got.rootTranslation(), want.rootTranslation(), 0.0f)) << callerTime;
            EXPECT_EQ(got.rootHeight(), want.rootHeight()) << callerTime;
        }
    }
}

TEST_F(AnimationFile, ACopiedCursorSamplesOnItsOwn) {
    Animation anim;
    ASSERT_TRUE(load(threeBoneWalk(), anim));
    AnimationCursor original;
    // The arm's keys are at 0, 50 and 100, so time 90 puts it on key 1. Sampling the copy at 10
    // moves that to key 0, and the original must keep both its key and its time.
    anim.sample(90.0f, original);
    AnimationCursor copy = original;
    EXPECT_EQ(copy.bones[2].key, original.bones[2].key);
    anim.sample(10.0f, copy);
    EXPECT_EQ(copy.bones[2].key, 0u);
    EXPECT_EQ(original.bones[2].key, 1u);
    EXPECT_EQ(original.bones[2].time, 90.0f);
}

}  // namespace

namespace {

// Stricter than ==: 0 and -0 differ here, and a NaN matches another with the same bits.
bool sameBits(const Quaternion& a, const Quaternion& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A pose whose every value is junk, so an entry sample leaves unwritten
// shows.
void fillWithJunk(Pose& pose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (uint32_t i = 0; i < pose.boneCount(); ++i) pose.rotations()[i] = Quaternion(nan, -nan, 1e30f, nan);
    pose.setRootHeading(Quaternion(nan, nan, nan, nan));
    pose.setRootHeight(nan);
    pose.setRootTranslation(Vec3(nan, nan, nan));
}

::testing::AssertionResult samePose(const Pose& got, const Pose& want) {
    // Must come first, since the loop below reads both poses up to got's bone count.
    if (got.boneCount() != want.boneCount()) return ::testing::AssertionFailure() << "bone counts differ";
    for (uint32_t i = 0; i < got.boneCount(); ++i)
        if (!sameBits(got.rotation(i), want.rotation(i))) return ::testing::AssertionFailure() << "bone " << i;
    if (!sameBits(got.rootHeading(), want.rootHeading())) return ::testing::AssertionFailure() << "heading";
    // Copied into locals so that memcmp has addresses to read from.
    const float gh = got.rootHeight(), wh = want.rootHeight();
    const Vec3 gp = got.rootTranslation(), wp = want.rootTranslation();
    if (std::memcmp(&gh, &wh, sizeof gh) != 0 || std::memcmp(&gp, &wp, sizeof gp) != 0)
        return ::testing::AssertionFailure() << "root motion";
    return ::testing::AssertionSuccess();
}

// Many bones (more than a batch), turning far and near between keys, keys
// at equal times, nearly equal and opposite neighbours, tracks of 0 and 1
// key: sampled steadily, at random, on keys and off both ends, sample gives
// the bits of sampling every track on its own, and moves the cursors alike.
TEST_F(AnimationFile, SamplingGivesTheBitsOfSamplingEachTrackOnItsOwn) {
    // A fixed seed repeats the same keys and times on each run with the same standard library, so
    // a failure can be reproduced.
    std::mt19937 random(41);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), nudge(-0.01f, 0.01f);
    AnimFile file;
    for (int b = 0; b < 37; ++b) {
        std::vector<AnimRotationKey> keys;
        // Bone 3 has no keys and bone 4 has one; the others have 2 to 10, for example 2 + 8 = 10
        // for bone 8.
        const int count = b == 3 ? 0 : b == 4 ? 1 : 2 + b % 9;
        // Start times of 0, 10, 20 or 30 mean that at one early time some bones are between keys
        // and others still before their first.
        float t = float(b % 4) * 10.0f, rx = angle(random), ry = angle(random), rz = angle(random);
        for (int k = 0; k < count; ++k) {
            keys.push_back({t, rx, ry, rz});
            if (k % 5 != 2) t += 30.0f;                      // some keys share a time
            const bool far = (b + k) % 3 == 0;
            rx += far ? angle(random) : (b % 5 == 1 ? 0.0f : nudge(random));  // some repeat their rotation
            ry += far ? angle(random) : nudge(random) * float(b % 2);
            rz += far ? angle(random) : nudge(random);
        }
        file.bones.push_back(bone("b" + std::to_string(b), keys));
    }
    file.translationKeys = {{0.0f, 0.0f, 1.0f, 0.0f}, {100.0f, 2.0f, 3.0f, 1.0f}, {250.0f, 2.5f, 2.0f, -1.0f}};
    Animation anim;
    ASSERT_TRUE(load(file, anim));

    std::vector<float> times;
    // Steady steps at 60 frames a second, from before the first key to past the last translation
    // key at 250.
    for (float t = -20.0f; t < 320.0f; t += 1000.0f / 60.0f) times.push_back(t);
    std::uniform_real_distribution<float> anywhere(-50.0f, 350.0f);
    for (int i = 0; i < 200; ++i) times.push_back(anywhere(random));
    // Times exactly on keys: 240 is the last key of bone 35, which starts at 30 and takes seven
    // steps of 30 over its ten keys. The two large values lie far off either end, and the jumps
    // between them make the cursors search both ways.
    for (float t : {0.0f, 30.0f, 60.0f, 90.0f, 240.0f, 1e9f, -1e9f}) times.push_back(t);

    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // Keys added after the load: those tracks no longer match their
            // arcs and are sampled without them, with the same bits.
            anim.boneTracks[5].addKey(1000.0f, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
            anim.rootHeadingTrack.addKey(1000.0f, Quaternion(0.0f, 0.0f, 1.0f, 0.0f));
            // Falls between the loaded keys and the new ones at 1000, so the changed tracks have
            // to blend towards an added key.
            times.push_back(600.0f);
        }
        AnimationCursor fast, plain;
        // Needed before the junk goes in: fillWithJunk writes as many rotations as the pose has
        // bones, and reset gives the pose its size.
        fast.reset(anim);
        plain.reset(anim);
        for (float t : times) {
            // Done again for each time, as a good value left from the time before could hide an
            // entry that was not written.
            fillWithJunk(fast.pose);
            fillWithJunk(plain.pose);
            anim.sample(t, fast);
            anim.sampleOneByOne(t, plain);
            ASSERT_TRUE(samePose(fast.sampledPose(), plain.sampledPose())) << "pass " << pass << " time " << t;
            for (uint32_t i = 0; i < anim.boneCount; ++i) {
                // The cursors must agree as well as the poses, because the next sample carries on
                // from them and a difference might show only later.
                ASSERT_EQ(fast.bones[i].key, plain.bones[i].key) << "time " << t << " bone " << i;
                ASSERT_EQ(fast.bones[i].time, plain.bones[i].time) << "time " << t << " bone " << i;
            }
            ASSERT_EQ(fast.rootHeading.key, plain.rootHeading.key);
        }
    }
}

}  // namespace
