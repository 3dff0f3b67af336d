/*
 * Drives fighters through their message queue and frame updates under a clock set by hand, then
 * reads the outcome from the overlay text, the inbox and the model. A frame runs in a fixed order:
 * processMessages picks the action and writes the overlay, then update advances the animation. An
 * animation that ends during update is therefore noticed one processMessages later, and the timing
 * tests count on that. The skeleton, repertoires and animations are files written for each test;
 * the repertoires are registered under their own paths, where bind finds them.
 */
#include "actors/fighter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actors/actor_fixtures.h"
#include "actors/repertoire_registry.h"
#include "skeleton/skeleton_registry.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

using fixtures::animEntry;

namespace {

Message keyMessage(int key) {
    Message message;
    message.set(MSG_KEY, Vec3(), key);
    return message;
}

}  // namespace

// Two fighters on the fixture skeleton, placed as the world places them: the
// first at (0, 0, 2) turned half round, the second at (0, 0, -2).
class FighterTest : public ::testing::Test {
protected:
    // Files are written first, loaded next and bound last: findRepertoire answers null for an id
    // that has not been loaded.
    void SetUp() override {
        skeleton = fixtures::writeSkeleton(dir, "fighter.skel");
        ASSERT_TRUE(loadSkeleton(skeleton, skeleton));
        // The lengths are 1000, 2000 and 1500 ms, and the frame times in the tests follow from
        // them: an energetic step begun at 100 ms ends at 1600.
        idle = fixtures::writeAnimation(dir, "idle.anim", 1000.0f, 0.0f);
        amateur = fixtures::writeAnimation(dir, "step_a.anim", 2000.0f, 1.0f);
        energetic = fixtures::writeAnimation(dir, "step_e.anim", 1500.0f, 1.0f);
        // energetic is listed before amateur, so it would win any choice made without style
        // weights.
        withSteps = dir.write("steps.xml", fixtures::repertoireXml(
                                               animEntry(idle, "idle") +
                                               animEntry(energetic, "step_forward", {{"energetic", "1"}}) +
                                               animEntry(amateur, "step_forward", {{"amateur", "1"}})));
        idleOnly = dir.write("idle_only.xml", fixtures::repertoireXml(animEntry(idle, "idle")));
        ASSERT_TRUE(loadRepertoire(withSteps, withSteps));
        ASSERT_TRUE(loadRepertoire(idleOnly, idleOnly));

        clock.setTicks(0);
        bind(first, withSteps);
        bind(second, withSteps);
        first.setPosition(Vec3(0.0f, 0.0f, 2.0f));
        first.setHeading(3.14159f);
        second.setPosition(Vec3(0.0f, 0.0f, -2.0f));
        first.setOpponent(&second);
        second.setOpponent(&first);
    }

    // The repertoire must be loaded already. The model keeps a plain pointer to it and does not
    // own it. A failed ASSERT leaves only this helper, and the calling test goes on.
    void bind(Fighter& fighter, const std::string& repertoire) {
        ASSERT_TRUE(fighter.getModel().setSkeleton(skeleton));
        fighter.getModel().repertoire = findRepertoire(repertoire);
    }

    // One frame of the world for the first fighter at ms after the start.
    void frameAt(double ms) {
        // Ticks are microseconds, so 1600 ms is 1,600,000 ticks. Messages are handled before the
        // update, so a key posted beforehand starts its step in this same frame.
        clock.setTicks(static_cast<int64_t>(ms * 1000.0));
        first.processMessages();
        first.update();
    }

    // Declared before the fighters, so it exists when they are constructed and outlives them.
    ManualClock clock;
    TempDir dir;
    std::string skeleton, idle, amateur, energetic, withSteps, idleOnly;
    Fighter first;
    Fighter second;
};

TEST_F(FighterTest, HasFourEmptyLinesAndNothingPastThem) {
    Fighter fresh;
    // Indices past the four lines answer an empty string as well.
    for (unsigned i : {0u, 1u, 2u, 3u, 4u, 100u}) EXPECT_EQ(fresh.overlayLine(i), "") << i;
    first.processMessages();
    EXPECT_NE(first.overlayLine(2), "");
    EXPECT_EQ(first.overlayLine(3), "");
    EXPECT_EQ(first.overlayLine(4), "");
    EXPECT_EQ(first.overlayLines.size(), 4u);
}

TEST_F(FighterTest, WithNothingPlayingItIdles) {
    first.processMessages();
    EXPECT_EQ(first.overlayLine(0), "idle");
    EXPECT_EQ(first.overlayLine(1), idle);
    // The line to the opponent is (0, 0, -4), a half turn from +Z. The digits after 180 match a
    // conversion that takes pi as 3.14159: pi * 180 / 3.14159 is 180.000153 in float.
    EXPECT_EQ(first.overlayLine(2), "180.000153");
    EXPECT_FALSE(first.getModel().isFinished());
}

TEST_F(FighterTest, KeysSetTheStyleAndStepForward) {
    struct Case {
        int key;
        const char* line0;
        float amateurWeight;
        float energeticWeight;
    };
    const Case cases[] = {{'1', "step_forward amateur", 1.0f, 0.0f},
                          {'2', "step_forward energetic", 0.0f, 1.0f},
                          {'3', "step_forward amateur", 1.0f, 0.0f},
                          {'4', "step_forward energetic", 0.0f, 1.0f}};
    for (const Case& c : cases) {
        // A new fighter for each key, so no style or action carries over from the case before.
        Fighter fighter;
        bind(fighter, withSteps);
        fighter.setOpponent(&second);
        fighter.postMessage(keyMessage(c.key));
        fighter.processMessages();
        EXPECT_EQ(fighter.overlayLine(0), c.line0) << char(c.key);
        EXPECT_EQ(fighter.overlayLine(1), c.amateurWeight == 1.0f ? amateur : energetic) << char(c.key);
        EXPECT_EQ(fighter.getModel().styleWeights,
                  (StyleWeights{{"amateur", c.amateurWeight}, {"energetic", c.energeticWeight}}))
            << char(c.key);
    }
}

// Both keys are consumed by one processMessages, and the later one decides: '1' overwrites the
// weights '2' has set and its step replaces the energetic one.
TEST_F(FighterTest, SeveralKeysInOneFrameAreHandledInOrder) {
    first.postMessage(keyMessage('2'));
    first.postMessage(keyMessage('1'));
    first.processMessages();
    EXPECT_EQ(first.getModel().styleWeights, (StyleWeights{{"amateur", 1.0f}, {"energetic", 0.0f}}));
    EXPECT_EQ(first.overlayLine(0), "step_forward amateur");
    EXPECT_EQ(first.overlayLine(1), amateur);
    EXPECT_TRUE(first.inbox.empty());
}

TEST_F(FighterTest, OtherMessagesAreIgnoredAndRemoved) {
    Message motion;
    motion.set(MSG_MOUSE_MOTION, Vec3(5.0f, 0.0f, 0.0f), '1');  // a key field on a non-key message
    // '5' lies just past the keys in use, and the motion message carries '1', so the type has to
    // be checked before the key.
    for (const Message& message : {keyMessage('q'), keyMessage('5'), motion}) first.postMessage(message);
    first.processMessages();
    EXPECT_TRUE(first.inbox.empty());
    // Emptied, not released: the next frame's messages reuse the storage.
    EXPECT_GE(first.inbox.capacity(), 3u);
    // Ignored keys write no weights at all, not even zeros.
    EXPECT_TRUE(first.getModel().styleWeights.empty());
    EXPECT_EQ(first.overlayLine(0), "idle");
    EXPECT_EQ(first.overlayLine(1), idle);
}

TEST_F(FighterTest, LineZeroKeepsTheStepWhilePlayingAndReadsIdleAfter) {
    frameAt(0.0);
    first.postMessage(keyMessage('2'));
    frameAt(100.0);
    for (double ms : {600.0, 1000.0, 1599.0}) {
        frameAt(ms);
        EXPECT_EQ(first.overlayLine(0), "step_forward energetic") << ms;
        EXPECT_EQ(first.overlayLine(1), energetic) << ms;
    }
    frameAt(1600.0);  // the step ends in this frame's update
    EXPECT_TRUE(first.getModel().isFinished());
    EXPECT_EQ(first.overlayLine(0), "step_forward energetic");
    frameAt(1616.0);
    EXPECT_EQ(first.overlayLine(0), "idle");
    EXPECT_EQ(first.overlayLine(1), idle);
}

TEST_F(FighterTest, WithoutAStepActionTheIdlePlaysOn) {
    Fighter fighter;
    bind(fighter, idleOnly);
    fighter.setOpponent(&second);
    fighter.processMessages();
    fighter.update();
    ASSERT_EQ(fighter.overlayLine(0), "idle");

    clock.setTicks(200 * 1000);
    fighter.postMessage(keyMessage('1'));
    fighter.processMessages();
    fighter.update();
    EXPECT_EQ(fighter.overlayLine(0), "step_forward amateur");
    EXPECT_EQ(fighter.overlayLine(1), idle);

    // The idle began at 0 and ends at 1000, so the key at 200 did not start it over; a restart
    // would have run to 1200.
    clock.setTicks(1000 * 1000);  // the idle animation ends
    fighter.processMessages();
    fighter.update();
    EXPECT_EQ(fighter.overlayLine(0), "step_forward amateur");
    EXPECT_TRUE(fighter.getModel().isFinished());
    clock.setTicks(1016 * 1000);
    fighter.processMessages();
    EXPECT_EQ(fighter.overlayLine(0), "idle");
    EXPECT_EQ(fighter.overlayLine(1), idle);
}

TEST_F(FighterTest, BearingOfTheOpponentsPelvisInDegrees) {
    first.processMessages();
    second.processMessages();
    EXPECT_EQ(first.overlayLine(2), "180.000153");  // opponent along -Z
    EXPECT_EQ(second.overlayLine(2), "0.000000");   // opponent along +Z

    // The actor's own heading plays no part.
    second.setPosition(Vec3(4.0f, 0.0f, 2.0f));
    first.processMessages();
    EXPECT_EQ(first.overlayLine(2), "90.000076");  // opponent along +X
}

TEST_F(FighterTest, MissingSkeletonOrOpponentCountsAsTheOrigin) {
    // With neither skeleton nor opponent both ends are the origin, and the bearing of a zero
    // distance is 0.
    Fighter lone;
    lone.processMessages();
    EXPECT_EQ(lone.overlayLine(0), "idle");
    EXPECT_EQ(lone.overlayLine(1), "no animation");
    EXPECT_EQ(lone.overlayLine(2), "0.000000");

    first.setOpponent(nullptr);
    first.processMessages();
    EXPECT_EQ(first.overlayLine(2), "180.000153");  // the origin lies along -Z from (0, 0, 2)

    first.setOpponent(&lone);
    first.processMessages();
    EXPECT_EQ(first.overlayLine(2), "180.000153");
}

// The repertoire's clips by name: idle.anim, step_a.anim, step_e.anim (all
// in the test's folder, so sorted by their file names).
TEST_F(FighterTest, NeighbourClipsWalkTheRepertoireByNameAndShowTheirAction) {
    frameAt(0.0);
    ASSERT_EQ(first.overlayLine(1), idle);

    struct Step {
        int direction;
        const std::string* clip;
        const char* action;
    };
    // Three steps forward return to the idle, which shows the wrap at the end; the first step back
    // wraps the other way, to step_e.anim.
    const Step steps[] = {{1, &amateur, "step_forward"}, {1, &energetic, "step_forward"}, {1, &idle, "idle"},
                          {-1, &energetic, "step_forward"}, {-1, &amateur, "step_forward"}};
    double ms = 0.0;
    for (const Step& s : steps) {
        ASSERT_TRUE(first.playNeighbourClip(s.direction));
        frameAt(ms += 10.0);
        EXPECT_EQ(first.overlayLine(0), s.action) << *s.clip;
        EXPECT_EQ(first.overlayLine(1), *s.clip);
        EXPECT_EQ(first.pickedClip, *s.clip);
        EXPECT_TRUE(first.getModel().blending) << "each clip fades in";
    }
    // The picked clip plays once; then the fighter idles, and the next pick
    // carries on from the picked clip, not from the idle.
    frameAt(ms + 2600.0);
    frameAt(ms + 2610.0);
    EXPECT_EQ(first.overlayLine(0), "idle");
    ASSERT_TRUE(first.playNeighbourClip(1));
    // From step_a.anim the next clip is step_e.anim; counting from the idle would have given
    // step_a.anim.
    EXPECT_EQ(first.pickedClip, energetic);
}

TEST_F(FighterTest, NeighbourClipsNeedARepertoireWithClipsAndASkeleton) {
    // The same fighter gains one requirement at a time, so each refusal has a single cause. A
    // refused pick leaves pickedClip empty.
    Fighter lone;
    EXPECT_FALSE(lone.playNeighbourClip(1)) << "no repertoire";
    Repertoire empty;
    lone.getModel().repertoire = &empty;
    EXPECT_FALSE(lone.playNeighbourClip(1)) << "no clips";
    lone.getModel().repertoire = findRepertoire(withSteps);
    EXPECT_FALSE(lone.playNeighbourClip(1)) << "no skeleton";
    EXPECT_TRUE(lone.pickedClip.empty());
}

TEST_F(FighterTest, RestartPutsItBackWhereItStartedAndIdlesAgain) {
    frameAt(0.0);
    first.postMessage(keyMessage('2'));
    // The step runs from 10 to 1510 ms and is still playing at 1200.
    frameAt(10.0);
    frameAt(1200.0);  // well into the step: moved along the root motion
    ASSERT_TRUE(first.playNeighbourClip(1));
    Matrix4 moved;
    // Elements 3 and 11 of the matrix hold the x and z of the position; the start is x 0, z 2.
    first.getModel().boneMatrix("pelvis", moved);
    ASSERT_GT(std::abs(moved.m[11] - 2.0f), 0.1f) << "the step moved it";

    first.postMessage(keyMessage('1'));  // dropped by the restart
    first.restart();
    EXPECT_TRUE(first.inbox.empty());
    EXPECT_TRUE(first.pickedClip.empty());
    EXPECT_TRUE(first.getModel().styleWeights.empty());
    EXPECT_TRUE(first.getModel().isFinished());
    Matrix4 back;
    // Read before another frame has run, so the restart itself must have put the pelvis back.
    first.getModel().boneMatrix("pelvis", back);
    EXPECT_FLOAT_EQ(back.m[3], 0.0f);
    EXPECT_FLOAT_EQ(back.m[11], 2.0f) << "at its start placement";

    frameAt(1300.0);
    // Had the '1' survived the restart, this would read step_forward amateur.
    EXPECT_EQ(first.overlayLine(0), "idle");
    EXPECT_EQ(first.overlayLine(1), idle);
    EXPECT_TRUE(first.getModel().blending) << "fading in from the bind pose";
}
