/*
 * Checks a playback time derived from a counter that the tests move by hand: it follows the
 * counter at normal speed, stands still when paused, scales by powers of two and can be stepped
 * while paused. Each test creates the manual counter before the playback clock, so that the clock
 * starts from a controlled reading. Changing the speed or the pause state must keep the current
 * reading, so tests take a stamp first and measure from it.
 */
#include "core/playback_clock.h"

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace {

// Milliseconds the playback clock advanced since from.
double msSince(const TimeStamp& from, const PlaybackClock& clock) { return from.secondsUntil(clock.now()) * 1000.0; }

TEST(PlaybackClock, AtNormalSpeedItReadsTheCounterItself) {
    ManualClock counter;
    counter.advanceMs(1234);
    PlaybackClock clock;
    EXPECT_TRUE(clock.isDefault());
    // A new TimeStamp captures the counter, which stands still between the two readings, so the
    // ticks can be compared exactly.
    EXPECT_EQ(clock.now().ticks, TimeStamp().ticks);
    counter.advanceTicks(7);
    EXPECT_EQ(clock.now().ticks, TimeStamp().ticks);
}

TEST(PlaybackClock, PausedItStandsStillAndResumesWithoutAJump) {
    ManualClock counter;
    PlaybackClock clock;
    counter.advanceMs(100);
    clock.setPaused(true);
    const TimeStamp atPause = clock.now();
    counter.advanceMs(5000);
    EXPECT_EQ(clock.now().ticks, atPause.ticks) << "paused: no time passes";
    clock.togglePause();
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(clock.now().ticks, atPause.ticks) << "resuming does not jump";
    counter.advanceMs(40);
    EXPECT_DOUBLE_EQ(msSince(atPause, clock), 40.0);
    EXPECT_TRUE(clock.isDefault()) << "running at 1x again";
    // Pausing twice, or resuming a running clock, changes nothing.
    clock.setPaused(false);
    EXPECT_DOUBLE_EQ(msSince(atPause, clock), 40.0);
}

// A table: the exponent asked for, the one kept, the time 1.6 s of counter
// time then covers.
TEST(PlaybackClock, SpeedsArePowersOfTwoFromASixteenthToFourTimes) {
    struct Case {
        int asked, kept;
        double ms;
    };
    const Case cases[] = {{0, 0, 1600}, {-1, -1, 800}, {-4, -4, 100}, {-9, -4, 100},
                          {1, 1, 3200}, {2, 2, 6400}, {5, 2, 6400}};
    for (const Case& c : cases) {
        ManualClock counter;
        PlaybackClock clock;
        clock.setSpeedExponent(c.asked);
        EXPECT_EQ(clock.speedExponent(), c.kept) << c.asked;
        const TimeStamp start = clock.now();
        counter.advanceMs(1600);
        // Exponent -4 gives 1600 / 16 = 100 ms; 5 is held at 2 and gives 1600 * 4 = 6400 ms.
        EXPECT_DOUBLE_EQ(msSince(start, clock), c.ms) << c.asked;
    }
}

TEST(PlaybackClock, HalvingAndDoublingStopAtTheEndsAndNeverJump) {
    ManualClock counter;
    PlaybackClock clock;
    int changes = 0;
    // A call counts as 1 if it changed the speed and 0 at the limit.
    for (int i = 0; i < 6; ++i) changes += clock.halveSpeed();
    EXPECT_EQ(changes, 4) << "1/2, 1/4, 1/8, 1/16, then no further";
    EXPECT_EQ(clock.speedExponent(), -4);

    counter.advanceMs(160);  // 10 ms at 1/16x
    const TimeStamp before = clock.now();
    EXPECT_TRUE(clock.doubleSpeed());
    EXPECT_EQ(clock.now().ticks, before.ticks) << "a speed change keeps the reading";
    counter.advanceMs(80);  // 10 ms at 1/8x
    EXPECT_DOUBLE_EQ(msSince(before, clock), 10.0);
    EXPECT_FALSE(clock.isDefault());

    // From exponent -3, five doublings reach 2 and the other five change nothing.
    for (int i = 0; i < 10; ++i) clock.doubleSpeed();
    EXPECT_EQ(clock.speedExponent(), 2);
    EXPECT_FALSE(clock.doubleSpeed());
}

TEST(PlaybackClock, StepsMoveThePausedTimeByASixtiethOfASecondEachWay) {
    ManualClock counter;  // 1 tick = 1 µs: a step is 16667 ticks
    PlaybackClock clock;
    const TimeStamp start = clock.now();
    clock.step(1);
    EXPECT_EQ(clock.now().ticks, start.ticks) << "no steps while running";

    clock.setPaused(true);
    clock.step(1);
    EXPECT_EQ(clock.now().ticks - start.ticks, 16667);
    clock.step(2);
    // Each step is rounded to whole ticks before it is added: three steps make 50001 ticks, not
    // the 50000 of 3/60 s.
    EXPECT_EQ(clock.now().ticks - start.ticks, 3 * 16667);
    clock.step(-3);
    EXPECT_EQ(clock.now().ticks, start.ticks) << "back again exactly";
    clock.step(-1);
    EXPECT_EQ(clock.now().ticks - start.ticks, -16667) << "before the pause, too";

    // Stepping at another speed still steps 1/60 s; resuming runs from there.
    clock.setSpeedExponent(-2);
    // The reading was one step before start, so a full step lands on it exactly, even at quarter
    // speed.
    clock.step(1);
    EXPECT_EQ(clock.now().ticks, start.ticks);
    clock.setPaused(false);
    counter.advanceMs(4);
    EXPECT_DOUBLE_EQ(msSince(start, clock), 1.0);
}

}  // namespace
