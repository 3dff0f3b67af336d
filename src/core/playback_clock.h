// PlaybackClock: the clock the animated models read, on top of the one tick
// counter. Running at normal speed it reads exactly what the counter reads,
// so the models time their animations as if it were not there. It can be
// paused, stepped while paused, and run at 1/16 to 4 times normal speed;
// the frame rate and input time stamps keep reading the counter itself.
//
// Its reading is anchor + speed · (counter − counterAnchor): every pause,
// resume and speed change moves the anchors to "now" so the reading never
// jumps. Speeds are powers of two, so the scaling is an exact shift.
#pragma once

#include <cstdint>

#include "core/timer.h"

class PlaybackClock {
public:
    static constexpr int kSlowestSpeedExponent = -4;  // 1/16x
    static constexpr int kFastestSpeedExponent = 2;   // 4x
    // Steps are 1/60 s, rounded to whole counter ticks.
    static constexpr int64_t kStepsPerSecond = 60;

    PlaybackClock() = default;

    // The playback time now, on the counter's scale.
    TimeStamp now() const { return TimeStamp(ticksAt(Timer::readCounter())); }

    bool paused() const { return paused_; }
    void setPaused(bool paused);
    void togglePause() { setPaused(!paused_); }

    // Speed = 2^exponent, kept within 1/16x to 4x. False (and no change) when
    // the speed is already at that end.
    int speedExponent() const { return speedExponent_; }
    bool setSpeedExponent(int exponent);
    bool halveSpeed() { return setSpeedExponent(speedExponent_ - 1); }
    bool doubleSpeed() { return setSpeedExponent(speedExponent_ + 1); }

    // Moves the paused time by frames steps of 1/60 s (negative: back).
    // Ignored while running.
    void step(int frames);

    // Running at normal speed, never stepped: it reads the counter.
    bool isDefault() const { return !paused_ && speedExponent_ == 0; }

private:
    int64_t ticksAt(int64_t counter) const;
    // Moves the anchors to the given counter value without changing the
    // reading there.
    void reanchor(int64_t counter);

    int64_t counterAnchor_ = 0;
    int64_t playbackAnchor_ = 0;
    int speedExponent_ = 0;
    bool paused_ = false;
};
