/*
 * Sums frame durations until at least one second is covered, then publishes their mean and starts
 * again from zero.
 */
#include "app/frame_time.h"

void FrameTimeAverage::addFrame(double seconds) {
    // Written as a negation so that NaN is ignored too.
    if (!(seconds >= 0.0)) return;
    windowSeconds_ += seconds;
    ++windowFrames_;
    if (windowSeconds_ < 1.0) return;
    lastSecondMs_ = windowSeconds_ * 1000.0 / windowFrames_;
    haveLastSecond_ = true;
    windowSeconds_ = 0.0;
    windowFrames_ = 0;
}

double FrameTimeAverage::averageMs() const {
    if (haveLastSecond_) return lastSecondMs_;
    return windowFrames_ ? windowSeconds_ * 1000.0 / windowFrames_ : 0.0;
}
