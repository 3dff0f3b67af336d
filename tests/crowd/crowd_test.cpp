#include "crowd/crowd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/crowd_characters.h"
#include "crowd/crowd_stream.h"
#include "offline/anim_writer.h"
#include "offline/skel_writer.h"
#include "skeleton/skel_fixtures.h"
#include "support/allocation_probe.h"

namespace {

const float kFrame = 1000.0f / 60.0f;

bool sameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Everything a frame writes, compared bit for bit.
::testing::AssertionResult sameFrame(const CrowdInstance& a, const CrowdInstance& b) {
    const SkinDeformer& p = a.deformer;
    const SkinDeformer& q = b.deformer;
    if (!sameBits(p.deformedPositions.data(), q.deformedPositions.data(), sizeof(Vec3) * p.deformedPositions.size()))
        return ::testing::AssertionFailure() << "positions differ";
    if (!sameBits(p.deformedNormals.data(), q.deformedNormals.data(), sizeof(Vec3) * p.deformedNormals.size()))
        return ::testing::AssertionFailure() << "normals differ";
    for (size_t k = 0; k < p.boneStates.size(); ++k) {
        const BoneState& s = p.boneStates[k];
        const BoneState& t = q.boneStates[k];
        if (!sameBits(s.modelMatrix.m, t.modelMatrix.m, sizeof(Matrix4)) ||
            !sameBits(s.localMatrix.m, t.localMatrix.m, sizeof(Matrix4)) || s.dirty != t.dirty)
            return ::testing::AssertionFailure() << "bone " << k << " differs";
    }
    if (!sameBits(a.placement.m, b.placement.m, sizeof(Matrix4))) return ::testing::AssertionFailure() << "placement";
    if (a.pose.boneCount() != b.pose.boneCount() ||
        !sameBits(a.pose.rotations(), b.pose.rotations(), sizeof(Quaternion) * a.pose.boneCount()))
        return ::testing::AssertionFailure() << "pose";
    return ::testing::AssertionSuccess();
}

class CrowdTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string reason;
        fighter_.reset(new CrowdCharacter());
        walker_.reset(new CrowdCharacter());
        if (!loadFighterCharacter(*fighter_, reason)) fighter_.reset();
        if (!loadWalkingManCharacter(*walker_, reason)) walker_.reset();
    }
    static void TearDownTestSuite() {
        fighter_.reset();
        walker_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(fighter_);
        ASSERT_TRUE(walker_);
    }

    // Instance i of a crowd, set up the same way whichever crowd it is in:
    // the two characters in turn, every clip, phases of their own, some
    // cross-fading from another clip, one in the bind pose.
    static void setUp(CrowdInstance& instance, size_t i) {
        const CrowdCharacter& c = character(i);
        const Animation* clip = c.clips[(i / 2) % c.clips.size()].get();
        const Animation* from = i % 3 == 1 ? c.clips[(i / 2 + 1) % c.clips.size()].get() : nullptr;
        instance.play(i == 5 ? nullptr : clip, from);
        instance.time = std::fmod(53.0f * float(i), clip->duration);
        instance.fromTime = 11.0f * float(i);
        instance.weight = from ? 0.1f * float(i % 10) : 1.0f;
        instance.base.setTranslation(float(i), 0.0f, -float(i));
    }
    static void advance(CrowdInstance& instance, uint32_t frame) {
        instance.time += kFrame * float(1 + frame % 3);
        instance.fromTime += kFrame;
        if (instance.fromClip()) instance.weight = std::fmin(1.0f, instance.weight + 0.2f);
    }
    static CrowdCharacter& character(size_t i) { return i % 2 ? *walker_ : *fighter_; }
    static std::unique_ptr<CrowdCharacter> fighter_, walker_;
};
std::unique_ptr<CrowdCharacter> CrowdTest::fighter_, CrowdTest::walker_;

// Whatever the thread count, with the skins cut into blocks or not, their
// outputs streamed past the caches or not, and on deformers of its own or of
// the caller's, every instance of a crowd comes out of every frame with the
// bits it has when it is evaluated alone on one thread.
TEST_F(CrowdTest, EveryThreadCountGivesTheBitsOfEachInstanceAlone) {
    const size_t n = 41;
    std::vector<std::unique_ptr<CrowdInstance>> alone;
    for (size_t i = 0; i < n; ++i) {
        alone.emplace_back(new CrowdInstance(&character(i).skeleton));
        setUp(*alone.back(), i);
    }
    struct Setting {
        unsigned threads;
        size_t blockRecords;
        CrowdStores stores;
    };
    const CrowdStores automatic = CrowdStores::Automatic, cached = CrowdStores::Cached,
                      streamed = CrowdStores::Streamed;
    const Setting settings[] = {{1, 8192, automatic}, {2, 8192, cached},   {4, 700, automatic}, {7, 97, automatic},
                                {0, 1, automatic},    {1, 500, automatic}, {1, 8192, streamed}, {3, 8192, streamed},
                                {0, 700, streamed}};
    std::vector<std::unique_ptr<Crowd>> crowds;
    // Every fourth instance drives a deformer of its own caller's.
    std::vector<std::unique_ptr<SkinDeformer>> meshes;
    for (const Setting& s : settings) {
        crowds.emplace_back(new Crowd(s.threads));
        Crowd& crowd = *crowds.back();
        crowd.setBlockRecords(s.blockRecords);
        crowd.setOutputStores(s.stores);
        // These crowds fit in the cache: only the ones told to stream do.
        EXPECT_EQ(s.stores == streamed, crowd.streamsOutputs());
        for (size_t i = 0; i < n; ++i) {
            if (i % 4 == 3) {
                meshes.emplace_back(new SkinDeformer(&character(i).skeleton));
                setUp(crowd.add(*meshes.back()), i);
            } else {
                setUp(crowd.add(&character(i).skeleton), i);
            }
        }
        // The small block sizes cut both characters' skins.
        if (s.blockRecords < 1000) {
            EXPECT_GT(crowd.skinBlockCount(), n) << s.threads;
        }
    }
    EXPECT_EQ(Crowd::availableThreads(), crowds[4]->threads());
    EXPECT_EQ(Crowd::availableThreads(), crowds[8]->threads());
    for (uint32_t frame = 0; frame < 5; ++frame) {
        for (size_t i = 0; i < n; ++i) {
            if (frame) advance(*alone[i], frame);
            evaluateInstance(*alone[i]);
        }
        for (size_t c = 0; c < crowds.size(); ++c) {
            Crowd& crowd = *crowds[c];
            for (size_t i = 0; frame && i < n; ++i) advance(crowd[i], frame);
            crowd.evaluate();
            for (size_t i = 0; i < n; ++i)
                EXPECT_TRUE(sameFrame(*alone[i], crowd[i])) << "frame " << frame << ", setting " << c << ", instance " << i;
        }
    }
    // The frames moved the figures: the comparison is not of bind poses.
    const CrowdInstance fresh(&character(0).skeleton);
    EXPECT_FALSE(sameFrame(fresh, *alone[0]));
}

// After the first frames, frames allocate nothing, on one thread and on
// many, with skins in blocks, fades and clips of every length.
TEST_F(CrowdTest, FramesAllocateNothing) {
    for (unsigned threads : {1u, 4u}) {
        Crowd crowd(threads);
        crowd.setBlockRecords(600);
        for (size_t i = 0; i < 64; ++i) setUp(crowd.add(&character(i).skeleton), i);
        for (int warm = 0; warm < 3; ++warm) crowd.evaluate();
        AllocationProbe probe;
        for (uint32_t frame = 0; frame < 20; ++frame) {
            for (size_t i = 0; i < crowd.size(); ++i) advance(crowd[i], frame);
            crowd.evaluate();
        }
        probe.stop();
        EXPECT_EQ(0, probe.count()) << threads << " threads, largest " << probe.largest();
    }
}

// A skin whose pack leaves outputs unwritten (a vertex without influences, a
// normal of no triangle) keeps the ordinary stores even when the crowd
// streams: what was in those outputs stays there, as with the deformer alone.
TEST_F(CrowdTest, OutputsNoRecordWritesKeepTheirValues) {
    Skeleton skeleton;
    ASSERT_TRUE(loadSkel(skeleton, smallFigure()));
    const Vec3 junk(-1234.5f, 9876.25f, 3.0e30f);
    Pose turned(skeleton.boneCount);
    Quaternion q;
    q.setEuler(0.0f, 0.0f, 0.6f);
    turned.setRotation(1, q);
    SkinDeformer alone(&skeleton), inCrowd(&skeleton);
    Crowd crowd(1);
    crowd.setOutputStores(CrowdStores::Streamed);
    CrowdInstance& instance = crowd.add(inCrowd);
    for (SkinDeformer* d : {&alone, &inCrowd}) {
        d->deformedPositions[5] = junk;
        d->deformedNormals[3] = junk;
    }
    // Another instance of another skeleton shares the crowd's scratch.
    CrowdInstance& other = crowd.add(&walker_->skeleton);
    other.play(walker_->clips[0].get());
    for (int frame = 0; frame < 2; ++frame) {
        instance.pose = turned;
        alone.applyPose(turned);
        alone.deform();
        crowd.evaluate();
        // Without a clip the frame applies the pose set above.
        ASSERT_TRUE(sameBits(alone.deformedPositions.data(), inCrowd.deformedPositions.data(),
                             sizeof(Vec3) * alone.deformedPositions.size()));
        ASSERT_TRUE(sameBits(alone.deformedNormals.data(), inCrowd.deformedNormals.data(),
                             sizeof(Vec3) * alone.deformedNormals.size()));
    }
    EXPECT_TRUE(sameBits(&junk, &inCrowd.deformedPositions[5], sizeof(Vec3)));
    EXPECT_TRUE(sameBits(&junk, &inCrowd.deformedNormals[3], sizeof(Vec3)));
}

// Left to choose, a crowd streams from the instance whose outputs take it
// past three quarters of the last-level cache on.
TEST_F(CrowdTest, CrowdsStreamOnceTheirOutputsOutgrowTheCache) {
    Crowd crowd(1);
    const size_t cache = lastLevelCacheBytes();
    EXPECT_GE(cache, size_t(1) << 20);
    EXPECT_EQ(cache / 4 * 3, Crowd::streamingBytes());
    const Skeleton& walker = walker_->skeleton;
    const size_t each = sizeof(Vec3) * (size_t(walker.vertexCount) + walker.normalCount);
    while (crowd.outputBytes() + each <= Crowd::streamingBytes()) crowd.add(&walker_->skeleton);
    EXPECT_FALSE(crowd.streamsOutputs());
    crowd.add(&walker_->skeleton);
    EXPECT_TRUE(crowd.streamsOutputs());
    EXPECT_EQ(crowd.size() * each, crowd.outputBytes());
    crowd.setOutputStores(CrowdStores::Cached);
    EXPECT_FALSE(crowd.streamsOutputs());
}

// A crowd's instances move with their root motion on top of where they
// stand, and a large skin is blended in blocks only above twice the block
// size.
TEST_F(CrowdTest, PlacementCarriesTheRootMotionAndBlocksOnlyLargeSkins) {
    Crowd crowd(2);
    CrowdInstance& stepping = crowd.add(&fighter_->skeleton);
    stepping.play(fighter_->clips[2].get());  // the energetic step moves forward
    stepping.base.setTranslation(5.0f, 0.0f, 0.0f);
    stepping.time = fighter_->clips[2]->duration;
    crowd.evaluate();
    const float* m = stepping.placement.m;
    EXPECT_FLOAT_EQ(5.0f, m[3] - stepping.pose.rootTranslation().x);
    EXPECT_GT(std::fabs(stepping.pose.rootTranslation().z), 0.1f);
    EXPECT_FLOAT_EQ(stepping.pose.rootTranslation().z, m[11]);

    const size_t records = fighter_->skeleton.pack().vertices.size();
    crowd.setBlockRecords(records / 2);
    EXPECT_EQ(0u, crowd.skinBlockCount());
    crowd.setBlockRecords(records / 2 - 1);
    EXPECT_GE(crowd.skinBlockCount(), 2u);
}

}  // namespace

// A translation track that only the clip has fades in from the bone's bind
// position while the clip is blended with another that has none.
TEST(CrowdChannels, ALoneTranslationTrackFadesFromTheBindPosition) {
    SkelFile skel;
    skel.bones.resize(2);
    skel.bones[0].name = "pelvis";
    skel.bones[1].name = "spine";
    skel.bones[1].position = {0.0f, 1.0f, 0.0f};
    skel.bones[1].parent = 0;
    setInverseBindsFromBindPose(skel);
    const std::string skelBytes = encodeSkel(skel);
    Skeleton skeleton;
    ASSERT_TRUE(skeleton.loadFromMemory(reinterpret_cast<const uint8_t*>(skelBytes.data()), skelBytes.size()));
    AnimFile file;
    file.bones.resize(2);
    file.bones[0].name = "pelvis";
    file.bones[1].name = "spine";
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}};
    const std::string stillBytes = encodeAnim(file);
    file.translationTracks = {{1, {{0.0f, 0.0f, 3.0f, 0.0f}}}};
    const std::string risenBytes = encodeAnim(file);
    Animation still, risen;
    ASSERT_TRUE(still.loadFromMemory(reinterpret_cast<const unsigned char*>(stillBytes.data()), stillBytes.size()));
    ASSERT_TRUE(risen.loadFromMemory(reinterpret_cast<const unsigned char*>(risenBytes.data()), risenBytes.size()));
    CrowdInstance instance(&skeleton);
    instance.play(&risen, &still);
    instance.weight = 0.25f;
    evaluateInstance(instance);
    EXPECT_NEAR(1.5f, instance.deformer.boneStates[1].modelMatrix.m[7], 1e-6f);
}
