#include "support/manual_clock.h"

#include "core/timer.h"

namespace {

// Starts far from zero so tick differences are tested away from the origin.
int64_t manualTicks = 0;
constexpr int64_t kStart = int64_t(1) << 40;

int64_t readManualTicks() { return manualTicks; }

}  // namespace

ManualClock::ManualClock() {
    manualTicks = kStart;
    Timer::setCounterSource(&readManualTicks, kFrequency);
    Timer::initialise();
}

ManualClock::~ManualClock() { Timer::setCounterSource(nullptr, 0); Timer::initialise(); }

void ManualClock::setTicks(int64_t ticks) { manualTicks = kStart + ticks; }
void ManualClock::advanceTicks(int64_t ticks) { manualTicks += ticks; }
int64_t ManualClock::ticks() const { return manualTicks - kStart; }
