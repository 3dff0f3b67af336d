/*
 * Scales the counter ticks since the last anchor into playback time, re-anchoring before each
 * pause or speed change.
 */
#include "core/playback_clock.h"

int64_t PlaybackClock::ticksAt(int64_t counter) const {
    if (paused_) return playbackAnchor_;
    const int64_t elapsed = counter - counterAnchor_;
    // Exponent 2 turns 100 elapsed ticks into 400; exponent -4 gives 100 / 16 = 6, fraction
    // dropped.
    const int64_t scaled = speedExponent_ >= 0 ? elapsed * (int64_t(1) << speedExponent_)
                                               : elapsed / (int64_t(1) << -speedExponent_);
    return playbackAnchor_ + scaled;
}

void PlaybackClock::reanchor(int64_t counter) {
    // Comes first because ticksAt still needs the old counterAnchor_.
    playbackAnchor_ = ticksAt(counter);
    counterAnchor_ = counter;
}

void PlaybackClock::setPaused(bool paused) {
    if (paused == paused_) return;
    const int64_t counter = Timer::readCounter();
    // Pausing freezes the reading at now; resuming carries on from it.
    reanchor(counter);
    // Changed after reanchor, so that on resume the paused span is left out.
    paused_ = paused;
}

bool PlaybackClock::setSpeedExponent(int exponent) {
    if (exponent < kSlowestSpeedExponent) exponent = kSlowestSpeedExponent;
    if (exponent > kFastestSpeedExponent) exponent = kFastestSpeedExponent;
    if (exponent == speedExponent_) return false;
    // Runs under the old exponent, so elapsed ticks keep their old speed.
    reanchor(Timer::readCounter());
    speedExponent_ = exponent;
    return true;
}

void PlaybackClock::step(int frames) {
    if (!paused_) return;
    // Rounded to the nearest tick; n steps forward and n back return exactly.
    const int64_t stepTicks = (Timer::frequency + kStepsPerSecond / 2) / kStepsPerSecond;
    // At 1,000,000,000 ticks per second, one step adds 16,666,667.
    playbackAnchor_ += stepTicks * frames;
}
