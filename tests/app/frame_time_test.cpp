#include "app/frame_time.h"

#include <gtest/gtest.h>

namespace {

// Durations are binary fractions, so the sums are exact.
TEST(FrameTimeAverage, TheMeanOfTheFramesOfTheLastWholeSecond) {
    FrameTimeAverage average;
    EXPECT_EQ(average.averageMs(), 0.0);
    average.addFrame(0.0625);
    average.addFrame(0.1875);
    EXPECT_DOUBLE_EQ(average.averageMs(), 125.0) << "before a second is complete: the frames so far";

    // 0.25 + 3 · 0.25 = 1 s in five frames.
    for (int i = 0; i < 3; ++i) average.addFrame(0.25);
    EXPECT_DOUBLE_EQ(average.averageMs(), 200.0);

    // The next second runs at 1/256 s a frame; until it completes the
    // figure stays, then it changes at once.
    for (int i = 0; i < 255; ++i) average.addFrame(1.0 / 256);
    EXPECT_DOUBLE_EQ(average.averageMs(), 200.0);
    average.addFrame(1.0 / 256);
    EXPECT_DOUBLE_EQ(average.averageMs(), 1000.0 / 256);

    average.addFrame(-1.0);  // a clock that went back: ignored
    average.addFrame(2.5);   // one long frame is a second of its own
    EXPECT_DOUBLE_EQ(average.averageMs(), 2500.0);
}

}  // namespace
