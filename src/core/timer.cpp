#include "core/timer.h"

#include <time.h>

namespace Timer {

int64_t frequency = 0;

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t monotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

CounterSource counterSource = nullptr;
int64_t counterSourceFrequency = kNanosecondsPerSecond;

}  // namespace

void initialise() { frequency = counterSource ? counterSourceFrequency : kNanosecondsPerSecond; }

int64_t readCounter() { return counterSource ? counterSource() : monotonicNanoseconds(); }

void setCounterSource(CounterSource source, int64_t sourceFrequency) {
    counterSource = source;
    counterSourceFrequency = source ? sourceFrequency : kNanosecondsPerSecond;
    // A replaced counter has its own frequency; keep conversions consistent
    // for code that already called initialise().
    if (frequency != 0) initialise();
}

}  // namespace Timer
