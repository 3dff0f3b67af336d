// A controllable clock for tests: while a ManualClock exists, every TimeStamp
// reads its tick counter (1 tick = 1 microsecond) instead of the real one.
//
//   ManualClock clock;           // time 0
//   clock.advanceMs(500);        // TimeStamps now read 500 ms later
#pragma once

#include <cstdint>

class ManualClock {
public:
    static constexpr int64_t kFrequency = 1000000;

    ManualClock();
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void setTicks(int64_t ticks);
    void advanceTicks(int64_t ticks);
    void advanceMs(double ms) { advanceTicks(static_cast<int64_t>(ms * 1000.0)); }
    int64_t ticks() const;
};
