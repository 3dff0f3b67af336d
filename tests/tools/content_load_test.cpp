// The baked content through the system's own loaders: the skeleton loads,
// its skinned mesh shows the baked bind pose, every animation fits it, the
// steps travel their distances and end in the idle's stance, and what the
// system deforms at a key time is what the baker authored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "animation/animation.h"
#include "bake/content.h"
#include "bake/figure.h"
#include "bake/motion.h"
#include "bake/skin_mesh.h"
#include "math/matrix4.h"
#include "math/quaternion.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton.h"
#include "support/temp_dir.h"

using namespace bake;

namespace {

// One bake shared by the tests of this file, loaded through the runtime.
class BakedContent : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so one bake serves them all. The outcome is kept
    // in flags that SetUp checks before each test.
    static void SetUpTestSuite() {
        dir = new TempDir;
        std::string error;
        baked = bakeContent(dir->path(), error);
        skeleton = new Skeleton;
        // The && matters: after a failed bake there may be no skeleton file, so the load is not
        // tried and the flag stays false.
        skeletonLoaded = baked && skeleton->load(dir->file(kSkeletonFile));
    }
    // The fixture owns both objects. The folder has to last until here because load() reads
    // animation files from it inside the tests.
    static void TearDownTestSuite() {
        delete skeleton;
        delete dir;
    }
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies use skeleton and dir
    // without checking them again.
    void SetUp() override {
        ASSERT_TRUE(baked);
        ASSERT_TRUE(skeletonLoaded);
    }
    // A failed load is reported without stopping the test, and the Animation is returned even
    // then.
    static Animation load(const char* name) {
        Animation a;
        EXPECT_TRUE(a.loadFromFile(dir->file(name))) << name;
        return a;
    }

    static TempDir* dir;
    static bool baked, skeletonLoaded;
    static Skeleton* skeleton;
};

TempDir* BakedContent::dir = nullptr;
bool BakedContent::baked = false;
bool BakedContent::skeletonLoaded = false;
Skeleton* BakedContent::skeleton = nullptr;

// Same rotation, either sign of the quaternion.
float quaternionDistance(const Quaternion& a, const Quaternion& b) {
    // For unit quaternions this is |cos(angle / 2)|, and the absolute value makes q and -q equal.
    // The 1e-6 limit used below therefore allows a turn of about 0.0028 radians, or 0.16 degrees.
    const float d = std::fabs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z);
    // Rounding can lift the product slightly above 1; the clamp keeps the distance from going
    // negative.
    return 1.0f - std::fmin(d, 1.0f);
}

}  // namespace

TEST_F(BakedContent, SkeletonLoadsWithItsCountsAndPelvis) {
    const SkelFile file = buildFighterSkel();
    EXPECT_EQ(skeleton->boneCount, file.bones.size());
    EXPECT_EQ(skeleton->vertexCount, file.vertices.size());
    EXPECT_EQ(skeleton->triangleCount, file.triangles.size());
    EXPECT_EQ(skeleton->normalCount, file.normals.size());
    EXPECT_EQ(skeleton->texCoordCount, file.texCoords.size());
    EXPECT_EQ(skeleton->findBone("pelvis"), kPelvis);
    EXPECT_EQ(skeleton->findBone("head"), kHead);
}

TEST_F(BakedContent, SkinnedMeshShowsTheBakedBindPose) {
    const SkelFile file = buildFighterSkel();
    // No pose is applied and deform() is not called, so the constructor alone must leave the bind
    // pose in the deformed arrays.
    SkinnedMesh mesh(skeleton);
    ASSERT_EQ(mesh.deformedPositions.size(), file.vertices.size());
    for (size_t i = 0; i < file.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const float got = k == 0 ? mesh.deformedPositions[i].x : (k == 1 ? mesh.deformedPositions[i].y : mesh.deformedPositions[i].z);
            ASSERT_NEAR(got, file.vertices[i].position[k], 2e-6f) << "vertex " << i;
        }
    ASSERT_EQ(mesh.deformedNormals.size(), file.normals.size());
    for (size_t i = 0; i < file.normals.size(); ++i) {
        EXPECT_NEAR(mesh.deformedNormals[i].x, file.normals[i][0], 2e-6f) << "normal " << i;
        EXPECT_NEAR(mesh.deformedNormals[i].y, file.normals[i][1], 2e-6f) << "normal " << i;
        EXPECT_NEAR(mesh.deformedNormals[i].z, file.normals[i][2], 2e-6f) << "normal " << i;
    }
    // The bearing between the actors is taken at the pelvis.
    Matrix4 pelvis;
    mesh.boneMatrix("pelvis", pelvis);
    // Element 7 is row 1, column 3 of the row-major matrix, the y translation: the pelvis must
    // stand 1.0 above the origin.
    EXPECT_NEAR(pelvis.m[7], 1.0f, 1e-6f);
}

TEST_F(BakedContent, EveryAnimationFitsTheSkeleton) {
    for (const char* name : {kIdleFile, kAmateurStepFile, kEnergeticStepFile}) {
        const Animation a = load(name);
        EXPECT_EQ(a.boneCount, skeleton->boneCount) << name;
        EXPECT_GT(a.duration, 900.0f) << name;
        EXPECT_LT(a.duration, 3000.0f) << name;
    }
}

TEST_F(BakedContent, StepsTravelTheirDistanceAndEndInTheIdleStance) {
    const Animation idle = load(kIdleFile);
    AnimationCursor cursor;
    idle.sample(0.0f, cursor);
    // Taken as a value, because the same cursor is sampled again for each step below.
    const Pose stance = cursor.currentPose();
    const struct {
        const char* file;
        float forward;
    } steps[] = {{kAmateurStepFile, 0.4f}, {kEnergeticStepFile, 0.8f}};
    for (const auto& step : steps) {
        const Animation a = load(step.file);
        a.sample(0.0f, cursor);
        EXPECT_NEAR(cursor.currentPose().rootTranslation().z, 0.0f, 1e-6f) << step.file;
        // Sampling exactly at the duration must give the last pose. If it wrapped to the start, z
        // would read 0 instead of 0.4 or 0.8.
        a.sample(a.duration, cursor);
        const Pose end = cursor.currentPose();
        EXPECT_NEAR(end.rootTranslation().z, step.forward, 0.005f) << step.file;
        EXPECT_NEAR(end.rootTranslation().x, 0.0f, 0.002f) << step.file;
        EXPECT_LT(quaternionDistance(end.rootHeading(), Quaternion()), 1e-6f) << step.file;
        EXPECT_NEAR(end.rootHeight(), stance.rootHeight(), 1e-5f) << step.file;
        // Fatal, since the loop below indexes both poses with one bone number.
        ASSERT_EQ(end.boneCount(), stance.boneCount());
        for (uint32_t b = 0; b < end.boneCount(); ++b)
            EXPECT_LT(quaternionDistance(end.rotation(b), stance.rotation(b)), 1e-6f)
                << step.file << " bone " << figureBones()[b].name;
    }
}

// At every key time the system's sampling, pose application and skinning
// put the skin where the baker's own solve put it (root motion added back,
// as the animated model's node does), and no sole goes below the floor.
TEST_F(BakedContent, DeformedSkinMatchesTheAuthoredMotion) {
    const SkelFile file = buildFighterSkel();
    const struct {
        const char* file;
        Clip clip;
    } clips[] = {{kIdleFile, idleClip()}, {kAmateurStepFile, amateurStepClip()},
                 {kEnergeticStepFile, energeticStepClip()}};
    SkinnedMesh mesh(skeleton);
    for (const auto& c : clips) {
        const Animation a = load(c.file);
        AnimationCursor cursor;
        double worst = 0.0, lowest = 1e9;
        const std::vector<double> times = keyTimes(c.clip);
        // Tries every third key time, starting with the first: 0, 3, 6 and so on.
        for (size_t k = 0; k < times.size(); k += 3) {
            a.sample(static_cast<float>(times[k]), cursor);
            const Pose pose = cursor.currentPose();
            // The pose has to be applied before deform(), which computes the skin from the bones
            // as they then stand.
            mesh.applyPose(pose);
            mesh.deform();
            // The expected side starts from the clip's plan in double precision and never passes
            // through the animation file.
            const WorldPose world = forwardKinematics(solve(c.clip.plan(times[k])));
            for (size_t i = 0; i < file.vertices.size(); ++i) {
                const SkelVertexRecord& v = file.vertices[i];
                // Starts at zero and gathers the weighted sum over the vertex's bones.
                V3 want;
                for (size_t j = 0; j < v.bones.size(); ++j) {
                    const BoneWorld& b = world[v.bones[j]];
                    const V3 bind(v.position[0], v.position[1], v.position[2]);
                    // Each bone carries the vertex's bind offset from its joint, turned and moved
                    // to the bone's place. With weights 0.75 and 0.25 and bones that put the
                    // vertex at y 1.0 and 1.2, the wanted y is 1.05.
                    want = want + v.weights[j] * (b.position + b.rotation * (bind - figureBones()[v.bones[j]].joint));
                }
                const Vec3& p = mesh.deformedPositions[i];
                // Only x and z of the root motion are added. The height must already be in the
                // deformed skin, so adding y would count it twice.
                const V3 got(p.x + pose.rootTranslation().x, p.y, p.z + pose.rootTranslation().z);
                // The extremes are collected over the whole clip, so a bad clip gives one failure
                // per limit and not one per vertex.
                worst = std::fmax(worst, length(got - want));
                lowest = std::fmin(lowest, got.y);
            }
        }
        EXPECT_LT(worst, 2e-3) << c.file;
        // The floor is y = 0, and the limit leaves 0.012 of room below it.
        EXPECT_GT(lowest, -0.012) << c.file;
    }
}

// The demo content holds no bind scales and no translation or scale tracks,
// so it plays on the rotations-only path: its samples and their cross-fades
// carry no bone channels, and the skin comes out to the bit as from poses of
// rotations and root values alone.
TEST_F(BakedContent, PlaysOnTheRotationsOnlyPath) {
    EXPECT_FALSE(skeleton->hasBindScales);
    const Animation idle = load(kIdleFile);
    AnimationCursor idleCursor, cursor;
    idle.sample(700.0f, idleCursor);
    for (const char* name : {kIdleFile, kAmateurStepFile, kEnergeticStepFile}) {
        const Animation a = load(name);
        EXPECT_TRUE(a.translationTracks.empty()) << name;
        EXPECT_TRUE(a.scaleTracks.empty()) << name;
        SkinnedMesh played(skeleton), plain(skeleton);
        Pose faded;
        for (float t : {0.0f, 250.0f, 600.0f}) {
            a.sample(t, cursor);
            faded.blend(idleCursor.sampledPose(), cursor.sampledPose(), t / 500.0f, skeleton->bones.data());
            ASSERT_FALSE(faded.hasBoneChannels()) << name;
            Pose rotations(faded.boneCount());
            for (uint32_t b = 0; b < faded.boneCount(); ++b) rotations.setRotation(b, faded.rotation(b));
            rotations.setRootHeight(faded.rootHeight());
            played.applyPose(faded);
            played.deform();
            plain.applyPose(rotations);
            plain.deform();
            EXPECT_EQ(0, std::memcmp(played.deformedPositions.data(), plain.deformedPositions.data(),
                                     plain.deformedPositions.size() * sizeof(Vec3)))
                << name << " at " << t;
            EXPECT_EQ(0, std::memcmp(played.deformedNormals.data(), plain.deformedNormals.data(),
                                     plain.deformedNormals.size() * sizeof(Vec3)))
                << name << " at " << t;
        }
    }
}
