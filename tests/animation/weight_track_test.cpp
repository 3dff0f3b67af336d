// Morph weight tracks in an ANIM file's "WGHT" chunk: the writer's bytes
// read back and sampled (linear between keys, a step where two keys share a
// time), and copies with one lie each refused with one line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "animation/animation.h"
#include "offline/anim_writer.h"

namespace {

bool loadBytes(Animation& anim, const std::string& bytes) {
    return anim.loadFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

void setU32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

AnimFile twoTargets() {
    AnimFile file;
    file.bones.resize(2);
    file.bones[0].name = "root";
    file.bones[1].name = "arm";
    file.translationKeys = {{0.0f, 0, 0, 0}, {1000.0f, 0, 0, 0}};
    // Target 3 ramps from 0 to 1; target 0 steps from 0.2 to 0.8 at 500 ms.
    file.weightTracks = {{3, {{0.0f, 0.0f}, {1000.0f, 1.0f}}},
                         {0, {{0.0f, 0.2f}, {500.0f, 0.2f}, {500.0f, 0.8f}, {1000.0f, 0.8f}}}};
    return file;
}

TEST(WeightTracks, SampledWeightsFollowTheKeys) {
    Animation anim;
    ASSERT_TRUE(loadBytes(anim, encodeAnim(twoTargets()))) << anim.refusal;
    ASSERT_EQ(2u, anim.weightTracks.size());
    EXPECT_EQ(3u, anim.weightTracks[0].target);
    AnimationCursor cursor;
    struct Check {
        float time, ramp, step;
    };
    for (const Check& c : {Check{0.0f, 0.0f, 0.2f}, Check{250.0f, 0.25f, 0.2f}, Check{499.0f, 0.499f, 0.2f},
                           Check{501.0f, 0.501f, 0.8f}, Check{1000.0f, 1.0f, 0.8f}, Check{100.0f, 0.1f, 0.2f}}) {
        SCOPED_TRACE(c.time);
        anim.sample(c.time, cursor);
        const Pose& pose = cursor.sampledPose();
        ASSERT_EQ(4u, pose.morphWeightCount());
        EXPECT_NEAR(c.ramp, pose.morphWeights()[3], 1e-6f);
        EXPECT_NEAR(c.step, pose.morphWeights()[0], 1e-6f);
        // Targets without a track stay unset: the deformer shows their default.
        EXPECT_TRUE(std::isnan(pose.morphWeights()[1]) && std::isnan(pose.morphWeights()[2]));
        AnimationCursor walked;
        anim.sampleOneByOne(c.time, walked);
        EXPECT_EQ(pose.morphWeights()[3], walked.sampledPose().morphWeights()[3]);
    }
}

TEST(WeightTracks, AFileWithoutThemIsWrittenAndSampledAsBefore) {
    AnimFile file = twoTargets();
    file.weightTracks.clear();
    const std::string bytes = encodeAnim(file);
    EXPECT_EQ(9 + 2 * 25 + 4 + 2 * 16u, bytes.size());  // no extension at all
    Animation anim;
    ASSERT_TRUE(loadBytes(anim, bytes));
    AnimationCursor cursor;
    anim.sample(300.0f, cursor);
    EXPECT_EQ(0u, cursor.sampledPose().morphWeightCount());
}

TEST(WeightTracks, EachLieIsRefusedWithOneLine) {
    const std::string good = encodeAnim(twoTargets());
    // The chunk follows the sections: "DRVX" header (12), chunk header (8),
    // track count, then track 0's target and key count.
    const size_t chunk = 9 + 2 * 25 + 4 + 2 * 16, count = chunk + 20, target = count + 4, keys = target + 4;
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"a target past the limit", [&](std::string& b) { setU32(b, target, 1024); }, "morph target 1024"},
        {"two tracks for one target", [&](std::string& b) { setU32(b, target, 0); }, "two tracks for morph target 0"},
        {"a huge track count", [&](std::string& b) { setU32(b, count, 0xFFFFFFFFu); }, "claims 4294967295 tracks"},
        {"more keys than the bytes", [&](std::string& b) { setU32(b, keys, 1000); }, "claims 1000 keys"},
        {"fewer keys than the bytes", [&](std::string& b) { setU32(b, keys + 4 + 2 * 8 + 4, 3); }, "bytes after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.spoil(bytes);
        Animation anim;
        EXPECT_FALSE(loadBytes(anim, bytes));
        EXPECT_NE(std::string::npos, anim.refusal.find("ANIM file refused: chunk \"WGHT\"")) << anim.refusal;
        EXPECT_NE(std::string::npos, anim.refusal.find(c.says)) << anim.refusal;
        EXPECT_EQ(std::string::npos, anim.refusal.find('\n'));
    }
}

}  // namespace
