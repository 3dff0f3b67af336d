// One monotonic, high-resolution tick counter for all time in the system.
// A TimeStamp is one reading; the difference of two readings divided by
// Timer::frequency gives seconds. Differences are formed in 64-bit integers
// first so close readings far from the counter's origin keep full resolution.
//
// The counter is CLOCK_MONOTONIC in nanoseconds. Tests replace the counter
// source (Timer::setCounterSource) to drive time without sleeping.
#pragma once

#include <cstdint>

namespace Timer {

// Ticks per second; 0 until initialise() reads it.
extern int64_t frequency;

// Reads the counter frequency. Called once by main after the window opens.
void initialise();

// The current counter value.
int64_t readCounter();

// Replaces the counter with source (null restores the platform counter).
// The frequency initialise() then reports is sourceFrequency.
using CounterSource = int64_t (*)();
void setCounterSource(CounterSource source, int64_t sourceFrequency);

}  // namespace Timer

struct TimeStamp {
    int64_t ticks;

    // A new stamp holds "now".
    TimeStamp() : ticks(Timer::readCounter()) {}
    // A reading taken elsewhere (a clock built on the counter).
    explicit TimeStamp(int64_t ticks_) : ticks(ticks_) {}

    void capture() { ticks = Timer::readCounter(); }

    // Seconds from this reading to later; negative when later is earlier.
    double secondsUntil(const TimeStamp& later) const {
        return static_cast<double>(later.ticks - ticks) / static_cast<double>(Timer::frequency);
    }

    bool operator<(const TimeStamp& other) const { return ticks < other.ticks; }
};

static_assert(sizeof(TimeStamp) == 8, "a stamp is one counter value");
