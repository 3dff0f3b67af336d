// Watches the heap: while a probe is active, every operator new is counted
// and the largest request remembered, so a test can show that a per-frame
// path allocates nothing, or that a lying file is refused before anything
// is sized from its counts. Linking the test support replaces the global
// operator new and delete of the test program with malloc-based ones that
// report to the active probe.
//
//   AllocationProbe probe;     // starts watching
//   model.update();
//   probe.stop();
//   EXPECT_EQ(probe.count(), 0);
#pragma once

#include <cstddef>

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    void stop();
    // Allocations and the largest one seen while watching.
    int count() const;
    size_t largest() const;
};
