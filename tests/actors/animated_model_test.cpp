/*
 * Exercises an animated model from binding to drawing against small files written for each test.
 * The playback tests bind a registered skeleton first, start a clip, then set the clock and
 * update; an update turns the elapsed time into a pose, a node placement and the state of the mesh
 * instance attached as a child. A clip fades in over 500 ms from the pose shown when it started,
 * and its root motion is added to a base placement carried over from earlier clips. The tests read
 * results back from the model's fields, from the mesh found through the registry, or from OpenGL's
 * material state. Times are absolute, so the order of the updates within a test matters.
 */
#include "actors/animated_model.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <string>

#include "actors/actor_fixtures.h"
#include "actors/repertoire.h"
#include "animation/animation_registry.h"
#include "offline/anim_writer.h"
#include "render/material.h"
#include "render/material_registry.h"
#include "render/skinned_mesh.h"
#include "skeleton/skeleton_registry.h"
#include "support/allocation_probe.h"
#include "support/gl_context.h"
#include "support/manual_clock.h"
#include "support/math_matchers.h"
#include "support/temp_dir.h"


namespace {

constexpr float kPi = 3.14159265f;
// An absolute bound: near 1 a float step is about 1.2e-7, so this leaves room for the rounding of
// sampling, blending and matrix products.
constexpr float kTolerance = 1e-5f;

// The angle of a rotation about X, as the spine tracks of the fixtures turn.
float angleAboutX(const Quaternion& q) { return 2.0f * std::atan2(q.x, q.w); }

// Fills a matrix with 100 to 115, values no bone of the fixture skeleton produces, so a test can
// tell an output that was left alone from one that was written, even with an identity matrix.
Matrix4 junkMatrix() {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.m[i] = 100.0f + static_cast<float>(i);
    return m;
}

// The extra matrix in row-major order.
Matrix4 placementOf(const AnimatedModel& model) {
    Matrix4 m;
    // The model keeps this matrix column-major, as OpenGL takes it. Without the transpose the
    // translation would be found in elements 12 to 14 instead of 3, 7 and 11.
    m.set(model.extraMatrix);
    m.transpose();
    return m;
}

Vec3 rootPositionOf(const AnimatedModel& model) {
    const Matrix4 m = placementOf(model);
    return Vec3(m.m[3], m.m[7], m.m[11]);
}

}  // namespace

// Gives each test a registered skeleton, a clock set by hand and an unbound model. Tests call
// setSkeleton themselves, so that the unbound state can be tested too.
class AnimatedModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = fixtures::writeSkeleton(dir, "body.skel");
        // The file path doubles as the registry name. A fatal failure here makes GoogleTest skip
        // the test body, so no test runs on a skeleton that did not load.
        ASSERT_TRUE(loadSkeleton(skeleton, skeleton));
    }

    // A registered animation of the two-bone fixture skeleton.
    std::string animation(const std::string& name, float durationMs, float distance = 1.0f, float spineAngle = 0.0f) {
        const std::string path = fixtures::writeAnimation(dir, name, durationMs, distance, spineAngle);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function
        // returning void and this one returns the path.
        EXPECT_TRUE(animationRegistry.loadAnimation(path, path));
        return path;
    }

    // Advances the clock to ms after the start of the test and updates.
    void updateAt(double ms) {
        // Ticks are microseconds, so 250 ms becomes 250,000. The clock must be set before the
        // update, which takes its time from it.
        clock.setTicks(static_cast<int64_t>(ms * 1000.0));
        model.update();
    }

    // Members are built in this order and destroyed in reverse, so the clock and the directory
    // exist before the model and outlast it.
    ManualClock clock;
    TempDir dir;
    std::string skeleton;
    AnimatedModel model;
};

TEST_F(AnimatedModelTest, NewModelIsFinishedAndUnbound) {
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.describe(), "no animation");
    EXPECT_FALSE(model.hasSkeleton);
    // The clip is registered, so the refusal comes from the missing skeleton alone.
    EXPECT_FALSE(model.playAnimation(animation("a.anim", 1000.0f)));
    EXPECT_TRUE(model.isFinished());
    Matrix4 out = junkMatrix();
    model.boneMatrix("pelvis", out);
    // Without a skeleton the output matrix is left as the caller passed it, byte for byte. Callers
    // must fill it beforehand if they use it regardless.
    EXPECT_EQ(0, std::memcmp(out.m, junkMatrix().m, sizeof(out.m)));
    model.update();  // nothing bound: nothing to do, nothing to crash
}

TEST_F(AnimatedModelTest, UnknownSkeletonLeavesTheModelUnbound) {
    // This path is in the test's own directory and nothing was written or loaded under it, so no
    // registry entry can match.
    EXPECT_FALSE(model.setSkeleton(dir.file("nobody.skel")));
    EXPECT_EQ(model.instanceId, -1);
    EXPECT_FALSE(model.hasSkeleton);
    EXPECT_TRUE(model.children.empty());
}

TEST_F(AnimatedModelTest, SetSkeletonAttachesANewInstanceAndDropsTheOldOne) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    const int first = model.instanceId;
    // An instance is found by skeleton name and instance id together; the child set, in contrast,
    // is keyed by the id of the mesh itself.
    SkinnedMesh* mesh = findMeshInstance(skeleton, first);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(model.children.size(), 1u);
    EXPECT_EQ(model.children.count(mesh->id), 1u);
    EXPECT_EQ(model.pose.boneCount(), 2u);
    EXPECT_EQ(model.fromPose.boneCount(), 2u);

    ASSERT_TRUE(model.setSkeleton(skeleton));
    EXPECT_NE(model.instanceId, first);
    // The old instance can no longer be looked up once the model is bound again. The test
    // therefore fetches the new mesh by its new id and does not touch the earlier pointer.
    EXPECT_EQ(findMeshInstance(skeleton, first), nullptr);
    SkinnedMesh* second = findMeshInstance(skeleton, model.instanceId);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(model.children.size(), 1u);
    EXPECT_EQ(model.children.count(second->id), 1u);
}

TEST_F(AnimatedModelTest, LongAnimationEndsOnTheFirstUpdateAtOrAfterItsDuration) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(animation("long.anim", 2000.0f)));
    struct Step {
        double ms;
        bool blending;
        bool playing;
    };
    // Both limits are inclusive on the ending side: at 499 ms the fade still runs and at 500 it is
    // over; at 1999 ms the clip still plays and at 2000 it has ended. The steps go forward in time
    // because each update changes the model that the next one sees.
    const Step steps[] = {{0.0, true, true},      {499.0, true, true},   {500.0, false, true},
                          {1999.0, false, true},  {2000.0, false, false}};
    for (const Step& step : steps) {
        updateAt(step.ms);
        EXPECT_EQ(model.blending, step.blending) << step.ms;
        EXPECT_EQ(model.playing, step.playing) << step.ms;
    }
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.describe(), "no animation");
}

TEST_F(AnimatedModelTest, ShortAnimationPlaysUntilTheFadeEnds) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    clock.setTicks(0);
    // At 300 ms the clip is shorter than the 500 ms fade, so playback has to last for the longer
    // of the two. Ending at 300 ms would leave the body at 300 / 500 = 0.6 of the way to the last
    // key.
    const std::string name = animation("short.anim", 300.0f, 1.0f, 1.0f);
    ASSERT_TRUE(model.playAnimation(name));
    updateAt(300.0);
    EXPECT_TRUE(model.playing);
    EXPECT_EQ(model.describe(), name);
    updateAt(499.0);
    EXPECT_TRUE(model.playing);
    EXPECT_TRUE(model.blending);
    updateAt(500.0);
    EXPECT_FALSE(model.playing);
    EXPECT_FALSE(model.blending);
    // The fade ended on the last key values.
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 1.0f, kTolerance);
    // Past its last key the clip holds that key's values, so at full fade weight the root stands
    // at the whole distance of 1.
    EXPECT_NEAR(rootPositionOf(model).z, 1.0f, kTolerance);
    // A finished animation freezes.
    updateAt(900.0);
    // Time goes on for 400 ms after the end, yet the pose stays on the last key instead of falling
    // back to the bind pose.
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 1.0f, kTolerance);
}

TEST_F(AnimatedModelTest, FadeBlendsFromTheFrozenPoseOnTheAnimationsClock) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(animation("turn.anim", 1000.0f, 1.0f, 1.0f)));
    updateAt(250.0);
    // Sampled: spine 0.25 rad, root 0.25 ahead; faded half-way from the
    // identity pose.
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.125f, kTolerance);
    // The root fades like the rotations: the clip's 0.25 times the weight 250 / 500 gives 0.125.
    // The node thus lags behind the clip during the fade and catches up by its end.
    EXPECT_NEAR(rootPositionOf(model).z, 0.125f, kTolerance);
    EXPECT_TRUE(model.blending);
}

TEST_F(AnimatedModelTest, PlayActionDuringAStepFadesFromThePoseShownAndKeepsTheRoot) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    const std::string first = animation("first.anim", 1000.0f, 1.0f, 1.0f);
    const std::string second = animation("second.anim", 1000.0f, 2.0f, -1.0f);
    Repertoire repertoire;
    repertoire.actions["step"] = Action("step");
    // As the sole clip of the action it is chosen whatever the style weights are, which keeps the
    // test deterministic.
    repertoire.actions["step"].addAnimation(second, {});
    model.repertoire = &repertoire;

    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(first));
    // This update completes the first fade, so the frame at 750 ms shows the clip alone and the
    // values below are plain samples.
    updateAt(500.0);
    updateAt(750.0);
    ASSERT_FALSE(model.blending);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.75f, kTolerance);
    EXPECT_NEAR(rootPositionOf(model).z, 0.75f, kTolerance);

    ASSERT_TRUE(model.playAction("step"));
    EXPECT_EQ(model.animationName, second);
    EXPECT_TRUE(model.blending);
    EXPECT_NEAR(angleAboutX(model.fromPose.rotation(1)), 0.75f, kTolerance);
    // The 0.75 already travelled moves into the base matrix, and the frozen pose gives up its own
    // forward offset. Kept in both places, it would be counted twice and the body would jump
    // ahead.
    EXPECT_EQ(model.fromPose.rootTranslation().z, 0.0f);
    EXPECT_NEAR(model.baseMatrix.m[11], 0.75f, kTolerance);

    // At the start of the new animation the body shows what it showed.
    updateAt(750.0);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.75f, kTolerance);
    EXPECT_NEAR(rootPositionOf(model).z, 0.75f, kTolerance);
    // Half-way through the fade: rotation half-way from 0.75 to the sampled
    // -0.25; root half of the sampled 0.5 on top of where the first left it.
    updateAt(1000.0);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.25f, kTolerance);
    // The second clip covers 2 units in 1000 ms, so 250 ms in it samples 0.5; at half weight that
    // adds 0.25 to the base of 0.75.
    EXPECT_NEAR(rootPositionOf(model).z, 1.0f, kTolerance);
}

TEST_F(AnimatedModelTest, TwoCompleteStraightStepsGoTwiceAsFarAsOne) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    const std::string step = animation("step.anim", 1000.0f, 1.5f);
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(step));
    updateAt(500.0);
    updateAt(1000.0);
    ASSERT_TRUE(model.isFinished());
    const Vec3 once = rootPositionOf(model);
    EXPECT_NEAR(once.z, 1.5f, kTolerance);

    // Starting again takes the placement reached so far as the new base. If the base were reset
    // instead, the second run would end at 1.5 again rather than at 3.
    ASSERT_TRUE(model.playAnimation(step));
    // The clock stood at 1000 ms when the second run began, so its fade ends at 1500 and the clip
    // at 2000.
    updateAt(1500.0);
    updateAt(2000.0);
    ASSERT_TRUE(model.isFinished());
    const Vec3 twice = rootPositionOf(model);
    EXPECT_NEAR(twice.x, 2.0f * once.x, kTolerance);
    EXPECT_NEAR(twice.y, 2.0f * once.y, kTolerance);
    EXPECT_NEAR(twice.z, 2.0f * once.z, kTolerance);
}

TEST_F(AnimatedModelTest, RootMotionTranslatesThenTurnsOnTopOfTheBase) {
    // Turns a quarter to the left (about +Y) while moving one unit along +Z.
    AnimFile file;
    file.bones.resize(2);
    // Key angles are in radians after the time in milliseconds. The turn is on the root bone,
    // whose rotation about the vertical is passed on to the node.
    file.bones[0].keys = {AnimRotationKey{0.0f, 0.0f, 0.0f, 0.0f}, AnimRotationKey{1000.0f, 0.0f, kPi / 2, 0.0f}};
    // The constant height of 0.5 is there to show where it goes: it must not turn up in the node's
    // y below.
    file.translationKeys = {AnimTranslationKey{0.0f, 0.0f, 0.5f, 0.0f},
                            AnimTranslationKey{1000.0f, 0.0f, 0.5f, 1.0f}};
    const std::string path = dir.file("turn.anim");
    ASSERT_TRUE(writeAnim(path, file));
    ASSERT_TRUE(animationRegistry.loadAnimation(path, path));
    ASSERT_TRUE(model.setSkeleton(skeleton));

    clock.setTicks(0);
    model.playAnimation(path);
    updateAt(500.0);
    updateAt(1000.0);
    Vec3 at = rootPositionOf(model);
    EXPECT_NEAR(at.x, 0.0f, kTolerance);
    EXPECT_NEAR(at.y, 0.0f, kTolerance);  // the root height goes to the root bone, not the node
    // The step is taken before the turn of the same clip. Turning first would swing it onto +X and
    // end at x = 1, z = 0.
    EXPECT_NEAR(at.z, 1.0f, kTolerance);

    // The second run steps along the turned +Z, which is now +X.
    model.playAnimation(path);
    updateAt(1500.0);
    updateAt(2000.0);
    at = rootPositionOf(model);
    EXPECT_NEAR(at.x, 1.0f, kTolerance);
    EXPECT_NEAR(at.z, 1.0f, kTolerance);
    const Matrix4 placement = placementOf(model);
    EXPECT_NEAR(placement.m[0], -1.0f, kTolerance);  // half a turn in all
    EXPECT_NEAR(placement.m[10], -1.0f, kTolerance);
}

TEST_F(AnimatedModelTest, AnimationOfAnotherBoneCountStillMovesTheNode) {
    AnimFile file;
    // One bone more than the skeleton has, so the clip's pose does not fit the model while its
    // root motion still applies.
    file.bones.resize(3);
    // One radian on bone 1 makes a wrongly applied pose visible: the spine's element 5 would fall
    // from 1 to cos 1, about 0.54.
    file.bones[1].keys = {AnimRotationKey{0.0f, 1.0f, 0.0f, 0.0f}};
    file.translationKeys = {AnimTranslationKey{0.0f, 0.0f, 0.0f, 0.0f},
                            AnimTranslationKey{1000.0f, 0.0f, 0.0f, 1.0f}};
    const std::string path = dir.file("three.anim");
    ASSERT_TRUE(writeAnim(path, file));
    ASSERT_TRUE(animationRegistry.loadAnimation(path, path));
    ASSERT_TRUE(model.setSkeleton(skeleton));
    Matrix4 spineBefore;
    model.boneMatrix("spine", spineBefore);

    clock.setTicks(0);
    model.playAnimation(path);
    updateAt(500.0);
    updateAt(750.0);
    EXPECT_NEAR(rootPositionOf(model).z, 0.75f, kTolerance);
    Matrix4 spineAfter;
    model.boneMatrix("spine", spineAfter);
    // Only the node moved: the spine keeps its shape relative to the pelvis.
    EXPECT_NEAR(spineAfter.m[7], spineBefore.m[7], kTolerance);
    // These elements can be compared in world space because the node moves along Z without
    // turning, which leaves heights and the Y axis as they were.
    EXPECT_NEAR(spineAfter.m[5], spineBefore.m[5], kTolerance);
}

TEST_F(AnimatedModelTest, UpdateAllocatesNothing) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    const std::string name = animation("walk.anim", 1000.0f, 1.0f, 1.0f);
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(name));
    {
        // The probe sees the heap, so the zero below means something.
        AllocationProbe seen;
        // Allocates twice, once for the vector object and once for its eight ints, hence the
        // minimum of 2 below.
        delete new std::vector<int>(8);
        EXPECT_GE(seen.count(), 2);
    }
    // Counting starts after the files are written, the clip is registered and the first play has
    // begun, so that the frames are measured and not the setup.
    AllocationProbe probe;
    // Covers the start of the fade, its inside, both sides of its end and the final frame at the
    // clip's duration, as each takes a different course through the update.
    for (double ms : {0.0, 100.0, 499.0, 500.0, 600.0, 999.0, 1000.0}) updateAt(ms);
    // A second animation started mid-way fades in without allocating either.
    ASSERT_TRUE(model.playAnimation(name));
    // The clock still stands at 1000 ms when the second play starts, so these frames cover its
    // fade up to 1500 and its end at 2000.
    for (double ms : {1000.0, 1250.0, 1600.0, 2000.0}) updateAt(ms);
    // Counting stops before the checks, so heap use by the test framework is left out.
    probe.stop();
    EXPECT_EQ(probe.count(), 0);
    EXPECT_TRUE(model.isFinished());
}

// A clip with a translation and a scale track on the spine: they reach the
// spine's bone matrix, fading in from the bind pose over the cross-fade, and
// once the model has played such a clip its frames allocate nothing.
TEST_F(AnimatedModelTest, TranslationAndScaleTracksPlayAndFadeInFromTheBindPose) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    AnimFile file;
    file.bones.resize(fixtures::kBones);
    file.bones[0].name = "pelvis";
    file.bones[1].name = "spine";
    // The root keys stay at zero, so movement of the spine can come from its own tracks alone.
    file.translationKeys = {{0.0f, 0.0f, 0.0f, 0.0f}, {1000.0f, 0.0f, 0.0f, 0.0f}};
    // A track names its bone by index, followed by keys of time and x, y, z. The height starts at
    // 1, the spine's bind offset, and grows to 3: at 600 ms it is 1 + 2 * 0.6 = 2.2.
    file.translationTracks = {{1, {{0.0f, 0.0f, 1.0f, 0.0f}, {1000.0f, 0.0f, 3.0f, 0.0f}}}};
    file.scaleTracks = {{1, {{0.0f, 1.0f, 1.0f, 1.0f}, {1000.0f, 2.0f, 1.0f, 1.0f}}}};
    const std::string path = dir.file("stretch.anim");
    ASSERT_TRUE(writeAnim(path, file));
    ASSERT_TRUE(animationRegistry.loadAnimation(path, path));
    const SkinDeformer* mesh = findInstance(skeleton, model.instanceId);
    ASSERT_NE(mesh, nullptr);
    const struct {
        double ms;
        float height;   // of the spine's origin
        float stretch;  // the spine's scale along X
    } frames[] = {
        {250.0, 1.25f, 1.125f},  // halfway through the fade from (0, 1, 0) and 1 to (0, 1.5, 0) and 1.25
        {600.0, 2.2f, 1.6f},     // the clip alone
        {1000.0, 3.0f, 2.0f},
    };
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(path));
    for (const auto& f : frames) {
        SCOPED_TRACE(f.ms);
        updateAt(f.ms);
        // In this row-major matrix element 7 is the height of the origin, and elements 0 and 5 are
        // the scales along X and Y as long as the bone is not rotated. Y must stay at 1.
        const Matrix4& spine = mesh->boneStates[1].modelMatrix;
        EXPECT_NEAR(spine.m[7], f.height, kTolerance);
        EXPECT_NEAR(spine.m[0], f.stretch, kTolerance);
        EXPECT_NEAR(spine.m[5], 1.0f, kTolerance);
    }
    // Played again from its own last frame: the fade starts from the channels it shows.
    clock.setTicks(1000 * 1000);
    ASSERT_TRUE(model.playAnimation(path));
    updateAt(1250.0);
    // Half of the shown height 3 plus half of the clip's 1.5 at 250 ms gives 2.25. A fade from the
    // bind pose would give 1.25, as in the first run.
    EXPECT_NEAR(mesh->boneStates[1].modelMatrix.m[7], 0.5f * 3.0f + 0.5f * 1.5f, kTolerance);
    // The model has already played this clip once, which is the condition for its later frames and
    // restarts to be free of allocations.
    AllocationProbe probe;
    for (double ms : {1400.0, 1600.0, 2000.0}) updateAt(ms);
    ASSERT_TRUE(model.playAnimation(path));
    // The clip restarts at 2000 ms, so these frames show its first pose, the middle of the fade
    // and the clip alone.
    for (double ms : {2000.0, 2250.0, 2600.0}) updateAt(ms);
    probe.stop();
    EXPECT_EQ(probe.count(), 0);
}

// With a playback clock the model keeps its time: paused it shows one frame
// however long the counter runs; a step moves it by 1/60 s; a step back past
// the start shows the first frame.
TEST_F(AnimatedModelTest, APlaybackClockPausesStepsAndSlowsTheAnimation) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    PlaybackClock playback;
    // From here on the model's time comes from the playback clock, which follows the counter while
    // running and holds or steps it otherwise.
    model.setClock(&playback);
    clock.setTicks(0);
    ASSERT_TRUE(model.playAnimation(animation("clocked.anim", 1000.0f, 1.0f, 1.0f)));
    updateAt(550.0);  // the fade is over
    updateAt(600.0);
    EXPECT_FLOAT_EQ(model.clipTime, 600.0f);
    playback.setPaused(true);
    const float spine = angleAboutX(model.pose.rotation(1));
    // The counter runs on by 300 ms while paused; the clip time must stay at 600, and the gap must
    // not be made up later.
    updateAt(900.0);
    EXPECT_FLOAT_EQ(model.clipTime, 600.0f);
    EXPECT_EQ(angleAboutX(model.pose.rotation(1)), spine) << "paused: the same frame";
    EXPECT_TRUE(model.playing);

    playback.step(1);
    // A plain update, since the counter has not moved: the step alone brings the clip from 600 to
    // 600 + 1000 / 60 = 616.667 ms.
    model.update();
    EXPECT_NEAR(model.clipTime, 616.667f, 1e-3f);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.616667f, 1e-5f);
    playback.step(-1);
    model.update();
    // Exact equality is intended: stepping forward and back has to return to the same time without
    // drift.
    EXPECT_EQ(angleAboutX(model.pose.rotation(1)), spine) << "a step back shows the frame again";

    playback.step(-40);  // 66.7 ms before the animation started
    model.update();
    // Forty steps back from 600 ms lead to -66.7 ms. The clip time is held at 0, while the clock
    // itself keeps the negative offset, as the next steps show.
    EXPECT_EQ(model.clipTime, 0.0f);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.0f, kTolerance);

    // Forty steps undo the way back to 600 ms and six more add 100 ms.
    playback.step(40 + 6);  // 700 ms, then at a quarter of the speed
    // The exponent is a power of two, so -2 means a quarter. The 400 ms that the counter runs from
    // 900 to 1300 then add 100 ms to the clip, giving 800.
    playback.setSpeedExponent(-2);
    playback.setPaused(false);
    updateAt(900.0 + 400.0);
    EXPECT_NEAR(model.clipTime, 800.0f, 1e-2f);
}

TEST_F(AnimatedModelTest, ResetToStartAndTheRestPose) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    SkinnedMesh* mesh = findMeshInstance(skeleton, model.instanceId);
    ASSERT_NE(mesh, nullptr);
    const Vec3 restTip = mesh->deformedPositions[2];
    clock.setTicks(0);
    // Set so that the reset below has a style weight to clear.
    model.setStyleWeight("amateur", 1.0f);
    ASSERT_TRUE(model.playAnimation(animation("bend.anim", 1000.0f, 1.0f, 1.0f)));
    updateAt(700.0);  // the fade is over
    updateAt(800.0);
    ASSERT_GT(rootPositionOf(model).z, 0.5f);
    const Vec3 posedTip = mesh->deformedPositions[2];

    // The rest pose shows the skin at rest, keeps the root motion and the
    // pose the animation goes on from; the next update poses it again.
    model.showRestPose();
    EXPECT_VEC3_NEAR(mesh->deformedPositions[2], restTip, 0.0f);
    EXPECT_GT(rootPositionOf(model).z, 0.5f);
    // The stored pose still holds 0.8 rad from the frame at 800 ms; showing the rest pose affects
    // the skin and not this state.
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 0.8f, kTolerance);
    // The clock has not moved, so this update samples the same 800 ms and brings the posed skin
    // back.
    model.update();
    EXPECT_VEC3_NEAR(mesh->deformedPositions[2], posedTip, 1e-6f);

    // Ends playback and fade, clears the style weights and returns pose and placement to the
    // start. The skeleton stays bound, so a clip can be played at once.
    model.resetToStart();
    EXPECT_TRUE(model.isFinished());
    EXPECT_FALSE(model.blending);
    EXPECT_TRUE(model.styleWeights.empty());
    EXPECT_EQ(rootPositionOf(model).z, 0.0f);
    EXPECT_VEC3_NEAR(mesh->deformedPositions[2], restTip, 0.0f);
    EXPECT_EQ(angleAboutX(model.pose.rotation(1)), 0.0f);
    // The next animation fades in from the bind pose at the start placement.
    ASSERT_TRUE(model.playAnimation(dir.file("bend.anim")));
    EXPECT_EQ(angleAboutX(model.fromPose.rotation(1)), 0.0f);
    updateAt(900.0);
    // The clip began at 800 ms, so at 900 it samples 0.1 of its unit distance, weighted by 100 /
    // 500 = 0.2: 0.02 from the start placement.
    EXPECT_NEAR(rootPositionOf(model).z, 0.1f * 0.2f, kTolerance) << "faded from the start placement";
}

TEST_F(AnimatedModelTest, AnimationMissingFromTheRegistryStopsPlayback) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    // Starting a clip does not look it up: an unregistered name is accepted and reported as
    // playing. The lookup comes with the update, which then stops playback and leaves the node
    // where it was.
    ASSERT_TRUE(model.playAnimation(dir.file("never_loaded.anim")));
    EXPECT_FALSE(model.isFinished());
    updateAt(10.0);
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.describe(), "no animation");
    EXPECT_EQ(rootPositionOf(model).z, 0.0f);
}

TEST_F(AnimatedModelTest, PlayActionNeedsARepertoireThatKnowsTheAction) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    EXPECT_FALSE(model.playAction("idle"));
    Repertoire repertoire;
    model.repertoire = &repertoire;
    // A repertoire without the action is refused just like no repertoire at all, and neither case
    // touches the current animation name.
    EXPECT_FALSE(model.playAction("idle"));
    EXPECT_TRUE(model.isFinished());
    EXPECT_EQ(model.animationName, "");
}

TEST_F(AnimatedModelTest, PlayActionChoosesByTheModelsStyleWeights) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    const std::string energetic = animation("e.anim", 1000.0f);
    const std::string amateur = animation("a.anim", 1000.0f);
    Repertoire repertoire;
    repertoire.actions["step_forward"] = Action("step_forward");
    repertoire.actions["step_forward"].addAnimation(energetic, {{"energetic", 1.0f}});
    repertoire.actions["step_forward"].addAnimation(amateur, {{"amateur", 1.0f}});
    model.repertoire = &repertoire;

    model.setStyleWeight("amateur", 1.0f);
    model.setStyleWeight("amateur", 0.0f);
    // Setting a style again replaces its weight, and a weight of 0 stays as an entry instead of
    // being removed.
    EXPECT_EQ(model.styleWeights, (StyleWeights{{"amateur", 0.0f}}));
    model.setStyleWeight("amateur", 1.0f);
    ASSERT_TRUE(model.playAction("step_forward"));
    // The model weighs just the style of this clip, so the one rated for the other style must not
    // be picked.
    EXPECT_EQ(model.describe(), amateur);
}

TEST_F(AnimatedModelTest, BoneMatrixGivesTheBonesWorldTransform) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    model.setPosition(Vec3(1.0f, 2.0f, 3.0f));
    Matrix4 pelvis;
    model.boneMatrix("pelvis", pelvis);
    EXPECT_NEAR(pelvis.m[3], 1.0f, kTolerance);
    EXPECT_NEAR(pelvis.m[7], 2.0f, kTolerance);
    EXPECT_NEAR(pelvis.m[11], 3.0f, kTolerance);
    Matrix4 spine;
    model.boneMatrix("spine", spine);
    // The spine stands one unit above the pelvis, so the node's height of 2 puts it at 3 in world
    // space.
    EXPECT_NEAR(spine.m[7], 3.0f, kTolerance);
    Matrix4 tail = junkMatrix();
    model.boneMatrix("tail", tail);
    // An unknown bone name leaves the output untouched, as does a model without a skeleton.
    EXPECT_EQ(0, std::memcmp(tail.m, junkMatrix().m, sizeof(tail.m)));
}

TEST_F(AnimatedModelTest, SetPoseShowsAPoseOfTheSkeletonsBoneCountOnly) {
    ASSERT_TRUE(model.setSkeleton(skeleton));
    Pose wrong(3);
    // A half turn, with the scalar part first: had the pose been taken, the w checked below would
    // be 0 instead of the identity's 1.
    wrong.setRotation(1, Quaternion(0.0f, 1.0f, 0.0f, 0.0f));
    model.setPose(wrong);
    EXPECT_EQ(model.pose.boneCount(), 2u);
    EXPECT_EQ(model.pose.rotation(1).w, 1.0f);

    Pose bent(2);
    // A quaternion holds the half angle, so 0.5 here is a bend of 1 rad.
    bent.setRotation(1, Quaternion(std::cos(0.5f), std::sin(0.5f), 0.0f, 0.0f));
    model.setPose(bent);
    EXPECT_NEAR(angleAboutX(model.pose.rotation(1)), 1.0f, kTolerance);
}

// --- Drawing -----------------------------------------------------------------

class AnimatedModelDrawTest : public GlTest {
protected:
    static std::array<float, 4> frontAmbient() {
        std::array<float, 4> ambient{};
        // Writes four floats and reads the state of the current OpenGL context, so the context
        // must exist before this is called.
        glGetMaterialfv(GL_FRONT, GL_AMBIENT, ambient.data());
        return ambient;
    }

    TempDir dir;
};

TEST_F(AnimatedModelDrawTest, DrawAppliesTheSkinMaterialOnceBound) {
    const std::string skeleton = fixtures::writeSkeleton(dir, "body.skel");
    ASSERT_TRUE(loadSkeleton(skeleton, skeleton));
    const std::string skin = dir.file("skin.bmp");
    // The material is registered under the skin's name without an image having been written there;
    // the model finds it by that same name.
    Material* material = createMaterial(skin);
    ASSERT_NE(material, nullptr);
    material->setAmbient(0.25f, 0.5f, 0.75f);

    AnimatedModel model;
    model.setSkin(skin);
    // Differs from both OpenGL's default ambient of 0.2 and the material's colour, so either being
    // applied would show. The components are exact binary fractions, which allows comparison
    // without a tolerance.
    const float marker[4] = {0.125f, 0.125f, 0.125f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, marker);
    model.draw();  // no skeleton: nothing applied
    EXPECT_EQ(frontAmbient(), (std::array<float, 4>{0.125f, 0.125f, 0.125f, 1.0f}));

    ASSERT_TRUE(model.setSkeleton(skeleton));
    model.drawTree();
    EXPECT_EQ(frontAmbient(), (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
