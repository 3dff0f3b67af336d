// The ANIM extension: translation and scale tracks in "TRAN" and "SCAL"
// chunks behind the last translation key. Spelled out byte by byte once,
// from the layout in docs/formats.md; then the writer's files, and copies
// with one lie each, which are refused with one line saying why.
#include "animation/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "math/vec3.h"
#include "offline/anim_writer.h"
#include "offline/byte_writer.h"
#include "support/hex_bytes.h"

namespace {

::testing::AssertionResult vecNear(const Vec3& a, const Vec3& b) {
    // The tolerance is per component. A NaN on either side makes its comparison false, so it ends
    // in the failure below instead of slipping through.
    if (std::fabs(a.x - b.x) <= 1e-5f && std::fabs(a.y - b.y) <= 1e-5f && std::fabs(a.z - b.z) <= 1e-5f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y
                                         << ", " << b.z << ")";
}

// The size travels with the pointer because the bytes are full of zeros: nothing here may treat
// the string as zero-terminated.
bool loadBytes(Animation& anim, const std::string& bytes) {
    return anim.loadFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Overwrites four bytes in place, low byte first as the file stores them: 4 becomes 04 00 00 00.
// The length stays the same, so the offsets of later fields keep their meaning; at + 3 must lie
// inside the string.
void setU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Floats used: 100.0 = 0000c842, 1.0 = 0000803f, 2.0 = 00000040,
// 3.0 = 00004040, 0.5 = 0000003f.
const std::string kSections = fromHex({
    // "ANIM", a fifth byte, boneCount 2; bone block 0 "root" without keys,
    // bone block 1 "arm" without keys; no translation keys.
    "414e494d 00 02000000",
    "726f6f74 0000000000000000000000000000000000 00000000",
    "61726d 000000000000000000000000000000000000 00000000",
    "00000000",
});
// The two kinds of length count differently. The extension's 72 leaves out its own 12-byte header
// but includes the chunk headers: (8 + 44) + (8 + 12). A chunk's length covers its payload alone:
// 44 is the track count (4), bone and key count (8) and two keys of 16 bytes.
const std::string kExtension = fromHex({
    // "DRVX", version 1, 72 bytes of chunks.
    "44525658 01000000 48000000",
    // "TRAN", 44 bytes: 1 track, bone 1, 2 keys (time 0: 1, 2, 3) and
    // (time 100: 3, 2, 1).
    "5452414e 2c000000 01000000 01000000 02000000",
    "00000000 0000803f 00000040 00004040",
    "0000c842 00004040 00000040 0000803f",
    // "SCAL", 12 bytes: 1 track, bone 1, no keys.
    "5343414c 0c000000 01000000 01000000 00000000",
});

TEST(AnimExtension, EveryFieldLandsWhereTheLayoutPutsIt) {
    // Checks the table itself first, so a slip in the hex digits is not mistaken for a loader
    // error.
    ASSERT_EQ(kExtension.size(), 12u + 8 + 44 + 8 + 12);
    Animation anim;
    ASSERT_TRUE(loadBytes(anim, kSections + kExtension)) << anim.refusal;
    // An assertion, not an expectation, because the next lines index into the list.
    ASSERT_EQ(anim.translationTracks.size(), 1u);
    EXPECT_EQ(anim.translationTracks[0].bone, 1u);
    const KeyTrack<Vec3>& track = anim.translationTracks[0].track;
    ASSERT_EQ(track.keyCount(), 2u);
    EXPECT_EQ(track.times[1], 100.0f);
    EXPECT_EQ(track.values[0].x, 1.0f);
    EXPECT_EQ(track.values[0].z, 3.0f);
    EXPECT_EQ(track.values[1].x, 3.0f);
    ASSERT_EQ(anim.scaleTracks.size(), 1u);
    // A track without keys is kept as an entry with an empty track; the loader neither drops nor
    // refuses it.
    EXPECT_EQ(anim.scaleTracks[0].track.keyCount(), 0u);
}

TEST(AnimExtension, TheWriterLaysOutTheSameBytes) {
    AnimFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    // Each key is time, x, y, z, in the order the bytes of kExtension hold them.
    file.translationTracks.push_back({1, {{0.0f, 1.0f, 2.0f, 3.0f}, {100.0f, 3.0f, 2.0f, 1.0f}}});
    file.scaleTracks.push_back({1, {}});
    // Comparing whole strings also pins what the loader test cannot see: the fifth byte is 0 and
    // the names are padded with zeros.
    EXPECT_EQ(encodeAnim(file), kSections + kExtension);
    // Without tracks nothing follows the sections: the file is what it was
    // before the extension existed.
    file.translationTracks.clear();
    file.scaleTracks.clear();
    EXPECT_EQ(encodeAnim(file), kSections);
}

// A file with rotation keys, root motion and both kinds of tracks.
AnimFile trackedFile() {
    AnimFile file;
    file.bones.resize(4);
    const char* names[] = {"root", "spine", "head", "arm"};
    for (int i = 0; i < 4; ++i) {
        file.bones[i].name = names[i];
        // The angles depend on i, so rotations that end up on the wrong bone differ from the
        // expected ones.
        file.bones[i].keys = {{0.0f, 0.1f * i, 0.2f, 0.0f}, {200.0f, 0.0f, 0.3f, 0.1f * i}};
    }
    file.translationKeys = {{0.0f, 0.0f, 0.9f, 0.0f}, {200.0f, 0.5f, 1.0f, 1.0f}};
    // Bone 3 comes before bone 1 on purpose: the tests expect the tracks in file order, not sorted
    // by bone. Bone 1 has two keys at time 50, which makes a step from height 1 to 1.2.
    file.translationTracks = {{3, {{0.0f, 0.4f, 0.8f, 0.0f}, {100.0f, 0.5f, 0.8f, 0.0f}}},
                              {1, {{50.0f, 0.0f, 1.0f, 0.0f}, {50.0f, 0.0f, 1.2f, 0.0f}}}};
    // The z scale runs from 1 to -1, so it passes through zero and a mirrored scale has to survive
    // loading and sampling.
    file.scaleTracks = {{2, {{0.0f, 1.0f, 1.0f, 1.0f}, {200.0f, 2.0f, 0.5f, -1.0f}}}};
    return file;
}

TEST(AnimExtension, AFileWithTracksPlaysItsRotationsAsTheSameFileWithout) {
    AnimFile file = trackedFile();
    Animation with, without;
    const std::string withBytes = encodeAnim(file);
    ASSERT_TRUE(loadBytes(with, withBytes));
    file.translationTracks.clear();
    file.scaleTracks.clear();
    const std::string withoutBytes = encodeAnim(file);
    ASSERT_TRUE(loadBytes(without, withoutBytes));
    // A reader that stops after the last translation key reads the same
    // sections from either file.
    ASSERT_GT(withBytes.size(), withoutBytes.size());
    // The extension is purely appended: nothing in the sections, such as a count or a flag, may
    // change when tracks are present.
    EXPECT_EQ(withBytes.compare(0, withoutBytes.size(), withoutBytes), 0);
    ASSERT_EQ(with.boneTracks.size(), without.boneTracks.size());
    for (size_t i = 0; i < with.boneTracks.size(); ++i) {
        EXPECT_EQ(with.boneTracks[i].times, without.boneTracks[i].times);
        // Compared bit for bit, without a tolerance, since the tracks must not touch the rotations
        // at all.
        EXPECT_EQ(0, std::memcmp(with.boneTracks[i].values.data(), without.boneTracks[i].values.data(),
                                 with.boneTracks[i].values.size() * sizeof(Quaternion)));
    }
    // Holds for this data because no track has a key later than 200, where the rotation and
    // translation keys end.
    EXPECT_EQ(with.duration, without.duration);
    EXPECT_EQ(with.rootPlanarTrack.values.size(), without.rootPlanarTrack.values.size());
    EXPECT_TRUE(without.translationTracks.empty());
    ASSERT_EQ(with.translationTracks.size(), 2u);
    EXPECT_EQ(with.translationTracks[0].bone, 3u);
    EXPECT_EQ(with.translationTracks[1].bone, 1u);
    ASSERT_EQ(with.scaleTracks.size(), 1u);
    EXPECT_EQ(with.scaleTracks[0].bone, 2u);
}

TEST(AnimExtension, TracksSampleIntoTheBoneChannels) {
    AnimFile file = trackedFile();
    // The empty track must not raise the scale flag: bone 1 is expected below with
    // kPoseTranslation alone.
    file.scaleTracks.push_back({1, {}});  // no keys: bone 1 keeps its bind scale
    Animation anim, plain;
    ASSERT_TRUE(loadBytes(anim, encodeAnim(file)));
    file.translationTracks.clear();
    file.scaleTracks.clear();
    ASSERT_TRUE(loadBytes(plain, encodeAnim(file)));
    // At 25 the arm is a quarter of the way, 0.4 + 0.25 * 0.1 = 0.425, and the head an eighth, 1 +
    // 0.125 * 1 = 1.125. Time -10 holds the first keys, 150 holds the arm's last key from 100, and
    // 49 and 51 lie on either side of the spine's step.
    const struct {
        float t;
        Vec3 arm;    // bone 3, linear from (0.4, 0.8, 0) at 0 to (0.5, 0.8, 0) at 100
        Vec3 spine;  // bone 1, a step at 50 from (0, 1, 0) to (0, 1.2, 0)
        Vec3 head;   // bone 2's scale, linear from (1, 1, 1) at 0 to (2, 0.5, -1) at 200
    } cases[] = {
        {-10.0f, {0.4f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
        {25.0f, {0.425f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.125f, 0.9375f, 0.75f}},
        {49.0f, {0.449f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.245f, 0.8775f, 0.51f}},
        {51.0f, {0.451f, 0.8f, 0.0f}, {0.0f, 1.2f, 0.0f}, {1.255f, 0.8725f, 0.49f}},
        {150.0f, {0.5f, 0.8f, 0.0f}, {0.0f, 1.2f, 0.0f}, {1.75f, 0.625f, -0.5f}},
        {20.0f, {0.42f, 0.8f, 0.0f}, {0.0f, 1.0f, 0.0f}, {1.1f, 0.95f, 0.8f}},  // back in time
    };
    // Both cursors live through all the cases, so the last one makes them go back from 150 to 20
    // with whatever position they remember.
    AnimationCursor cursor, walking;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        anim.sample(c.t, cursor);
        anim.sampleOneByOne(c.t, walking);
        const Pose& pose = cursor.sampledPose();
        // Must hold before the channel arrays are read below.
        ASSERT_TRUE(pose.hasBoneChannels());
        EXPECT_EQ(0, pose.boneChannels()[0]);
        EXPECT_EQ(kPoseTranslation, pose.boneChannels()[1]);
        EXPECT_EQ(kPoseScale, pose.boneChannels()[2]);
        EXPECT_EQ(kPoseTranslation, pose.boneChannels()[3]);
        EXPECT_TRUE(vecNear(c.spine, pose.boneTranslations()[1]));
        EXPECT_TRUE(vecNear(c.arm, pose.boneTranslations()[3]));
        EXPECT_TRUE(vecNear(c.head, pose.boneScales()[2]));
        // The sample that walks key by key gives the same bits.
        const Pose& model = walking.sampledPose();
        ASSERT_TRUE(model.hasBoneChannels());
        EXPECT_EQ(0, std::memcmp(pose.boneChannels(), model.boneChannels(), 4));
        // Bones 1 and 3 are the ones whose translation flag is set; the values of the others are
        // not part of the comparison.
        for (uint32_t i : {1u, 3u})
            EXPECT_EQ(0, std::memcmp(&pose.boneTranslations()[i], &model.boneTranslations()[i], sizeof(Vec3)));
        EXPECT_EQ(0, std::memcmp(&pose.boneScales()[2], &model.boneScales()[2], sizeof(Vec3)));
    }
    // The same cursor on an animation without tracks: no channels left over.
    plain.sample(25.0f, cursor);
    EXPECT_FALSE(cursor.sampledPose().hasBoneChannels());
    anim.sample(25.0f, cursor);
    EXPECT_TRUE(vecNear(Vec3(0.425f, 0.8f, 0.0f), cursor.sampledPose().boneTranslations()[3]));
}

TEST(AnimExtension, TailsItDoesNotKnowAreSkipped) {
    const std::string sections = encodeAnim([] {
        AnimFile f = trackedFile();
        f.translationTracks.clear();
        f.scaleTracks.clear();
        return f;
    }());
    // The later version claims ffffffff bytes with four present, so the version must be judged
    // before the length. In the third case 0x20 is 32 bytes: 8 + 4 for the unknown chunk, skipped
    // by its length, and 8 + 12 for a TRAN with one empty track for bone 2. In the last one the
    // length is 0 and four bytes are left over.
    const struct {
        const char* what;
        std::string tail;
        size_t translationTracks;
    } cases[] = {
        {"a tail that is not the extension", "DRVZ and more", 0},
        {"a later version", fromHex({"44525658 02000000 ffffffff 01020304"}), 0},
        {"an unknown chunk, then a TRAN", fromHex({"44525658 01000000 20000000", "57475448 04000000 01020304",
                                                    "5452414e 0c000000 01000000 02000000 00000000"}),
         1},
        {"bytes after the chunks", fromHex({"44525658 01000000 00000000 ffffffff"}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Animation anim;
        ASSERT_TRUE(loadBytes(anim, sections + c.tail)) << anim.refusal;
        EXPECT_EQ(anim.translationTracks.size(), c.translationTracks);
        // Skipping is silent: a refusal text after a successful load would be misleading.
        EXPECT_TRUE(anim.refusal.empty());
    }
}

TEST(AnimExtension, LyingExtensionsAreRefusedWithOneLine) {
    AnimFile file = trackedFile();
    const std::string sections = [&] {
        AnimFile f = file;
        f.translationTracks.clear();
        f.scaleTracks.clear();
        return encodeAnim(f);
    }();
    const std::string good = encodeAnim(file);
    // The offsets build on each other and rely on TRAN being the first chunk. With 273 bytes of
    // sections, the chunk starts at 285, its payload at 293 and the first track, bone 3's, at 297.
    const size_t ext = sections.size();      // "DRVX"
    const size_t chunk = ext + 12;            // the "TRAN" chunk header
    const size_t payload = chunk + 8;         // its track count
    const size_t firstTrack = payload + 4;    // bone, key count
    using Change = std::function<void(std::string&)>;
    // The inner lambda captures by copy, because it runs long after the parameters of the outer
    // one are gone.
    auto u32 = [](size_t at, uint32_t v) -> Change { return [=](std::string& b) { setU32(b, at, v); }; };
    auto keep = [](size_t n) -> Change { return [=](std::string& b) { b.resize(n); }; };
    // The length the writer stored, 144 here: 8 + 84 for TRAN and 8 + 44 for SCAL. One more is the
    // smallest claim that overruns the file.
    const uint32_t chunkBytes = uint32_t(good.size() - ext - 12);
    // A bare payload of 4 + 8 + 16 = 28 bytes, without chunk name or length; the last case adds
    // those itself.
    const std::string tran = encodeAnimVec3Tracks({{1, {{0.0f, 1.0f, 1.0f, 1.0f}}}});
    // Each change breaks one rule, and the text must name that rule. The second track starts 8 +
    // 32 bytes after the first, so writing 3 there repeats bone 3. The huge key count, 0x10000000
    // times 16 bytes, is exactly 2^32 and would wrap to 0 in 32 bits, so a size check done that
    // way would let it pass.
    const struct {
        const char* what;
        Change change;
        const char* says;
    } cases[] = {
        {"extension header cut short", keep(ext + 7), "extension header is cut short"},
        {"extension longer than the file", u32(ext + 8, chunkBytes + 1), "bytes of chunks"},
        {"chunk longer than the extension", u32(chunk + 4, 0x7FFFFFFF), "chunk \"TRAN\" claims 2147483647 bytes"},
        {"chunk header cut by the extension's length", u32(ext + 8, 4), "chunk header is cut short"},
        {"a huge track count", u32(payload, 0xFFFFFFFF), "claims 4294967295 tracks"},
        {"a track for a bone that does not exist", u32(firstTrack, 4), "track for bone 4, the file has 4 bones"},
        {"a track for a negative bone", u32(firstTrack, 0xFFFFFFFF), "track for bone -1"},
        {"a track for the root", u32(firstTrack, 0), "track for bone 0, which keeps the root's keys"},
        {"two tracks for one bone", u32(firstTrack + 8 + 32, 3), "two tracks for bone 3"},
        {"a huge key count", u32(firstTrack + 4, 0x10000000), "claims 268435456 keys for bone 3"},
        {"a track count short of the payload", u32(payload, 1), "bytes after its last track"},
        {"a chunk too short for its count", [&](std::string& b) {
             // Drops the valid extension and leaves the sections. The new one has 10 bytes of
             // chunks: a header of 8 and a payload of 2, less than the 4 a track count needs.
             b.resize(ext);
             b += fromHex({"44525658 01000000 0a000000 5452414e 02000000 0000"});
         }, "too short for its track count"},
        {"keys that use the room of the next track", [&](std::string& b) {
             // The payload of 28 bytes is used up by the count (4), one bone and key count (8) and
             // one key (16). The message numbers tracks from 0, so the second is "track 1 of 2".
             b.resize(ext);
             // Two tracks claimed; the first track's key leaves 0 bytes for the second.
             b += fromHex({"44525658 01000000 24000000 5452414e 1c000000 02000000",
                           "01000000 01000000 00000000 0000803f 0000803f 0000803f"});
         }, "ends inside track 1 of 2"},
        {"two TRAN chunks", [&](std::string& b) {
             // Both chunks are well formed and the extension length, 2 * (8 + 28) = 72, is true,
             // so the repeated name is all there is to refuse.
             b.resize(ext);
             ByteWriter out;
             out.raw("DRVX", 4);
             out.u32(1);
             out.u32(uint32_t(2 * (8 + tran.size())));
             for (int i = 0; i < 2; ++i) {
                 out.raw("TRAN", 4);
                 out.u32(uint32_t(tran.size()));
                 out.raw(tran.data(), tran.size());
             }
             b += out.bytes();
         }, "chunk \"TRAN\" appears twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so the lies do not add up.
        std::string bytes = good;
        c.change(bytes);
        Animation anim;
        EXPECT_FALSE(loadBytes(anim, bytes));
        // The sections before the extension are valid, so this shows that a late refusal leaves no
        // half-loaded animation behind.
        EXPECT_EQ(anim.boneCount, 0u);
        EXPECT_TRUE(anim.translationTracks.empty());
        EXPECT_NE(anim.refusal.find(c.says), std::string::npos) << anim.refusal;
        // rfind with start 0 can match at the very beginning and nowhere else, which makes this a
        // prefix test.
        EXPECT_EQ(anim.refusal.rfind("ANIM file refused: ", 0), 0u) << anim.refusal;
        EXPECT_EQ(anim.refusal.find('\n'), std::string::npos);
    }
}

}  // namespace
