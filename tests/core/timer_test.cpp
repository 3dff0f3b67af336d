#include "core/timer.h"

#include <gtest/gtest.h>

#include "support/manual_clock.h"

namespace {

TEST(TimeStamp, SecondsUntilHasTheSignOfTheOrder) {
    ManualClock clock;
    const TimeStamp start;
    clock.advanceMs(1500);
    const TimeStamp later;
    EXPECT_DOUBLE_EQ(start.secondsUntil(later), 1.5);
    EXPECT_DOUBLE_EQ(later.secondsUntil(start), -1.5);
    EXPECT_EQ(start.secondsUntil(start), 0.0);
    EXPECT_EQ(later.secondsUntil(later), 0.0);
}

TEST(TimeStamp, CaptureReadsTheCounterAgain) {
    ManualClock clock;
    TimeStamp stamp;
    const TimeStamp before = stamp;
    clock.advanceTicks(250);
    stamp.capture();
    EXPECT_DOUBLE_EQ(before.secondsUntil(stamp), 250e-6);
}

// The difference is formed in 64-bit integers before the conversion: at 2^62
// ticks a double has no room left for a single tick.
TEST(TimeStamp, CloseReadingsFarFromTheOriginKeepFullResolution) {
    ManualClock clock;
    const int64_t far = int64_t(1) << 62;
    clock.setTicks(far);
    const TimeStamp a;
    clock.advanceTicks(1);
    const TimeStamp b;
    EXPECT_DOUBLE_EQ(a.secondsUntil(b), 1e-6);
    EXPECT_DOUBLE_EQ(b.secondsUntil(a), -1e-6);
    EXPECT_TRUE(a < b);
}

TEST(TimeStamp, OrderingFollowsTheTicksAsSignedIntegers) {
    ManualClock clock;
    clock.setTicks(-(int64_t(1) << 41));  // a raw counter value below zero
    const TimeStamp negative;
    ASSERT_LT(negative.ticks, 0);
    clock.setTicks(0);
    const TimeStamp first;
    const TimeStamp copy = first;
    clock.advanceTicks(1);
    const TimeStamp second;

    EXPECT_TRUE(negative < first);
    EXPECT_TRUE(first < second);
    EXPECT_FALSE(second < first);
    EXPECT_FALSE(first < copy);
    EXPECT_FALSE(copy < first);
    const TimeStamp sameTick = second;
    EXPECT_FALSE(sameTick < second);
}

TEST(Timer, InitialiseReadsTheFrequencyOfTheCounter) {
    {
        ManualClock clock;
        EXPECT_EQ(Timer::frequency, ManualClock::kFrequency);
    }
    Timer::initialise();
    EXPECT_EQ(Timer::frequency, 1000000000);  // the platform counter counts nanoseconds
}

// The platform counter is monotonic: stamps taken in turn never go back.
TEST(Timer, PlatformStampsTakenInTurnAreOrdered) {
    Timer::initialise();
    TimeStamp previous;
    for (int i = 0; i < 1000; ++i) {
        const TimeStamp next;
        ASSERT_FALSE(next < previous) << i;
        ASSERT_GE(previous.secondsUntil(next), 0.0);
        previous = next;
    }
}

}  // namespace
