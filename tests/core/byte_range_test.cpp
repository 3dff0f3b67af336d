/*
 * Runs tables of edge cases through rangeWithin and stridedWithin. An end exactly at the size must
 * be accepted and one byte more refused, even where 64-bit arithmetic would wrap.
 */
#include "core/byte_range.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr uint64_t kMax = ~uint64_t(0);

TEST(ByteRange, RangesFitOnlyWhenTheyEndWithinTheSize) {
    struct Case {
        uint64_t offset, length, size;
        bool within;
    };
    // An empty range may start at the size but not past it. 40 + (kMax - 39) wraps to 0 and (kMax
    // - 3) + 8 to 4, so comparing the plain sum with 168 would wrongly accept both.
    const Case cases[] = {
        {0, 0, 0, true},
        {0, 168, 168, true},
        {167, 1, 168, true},
        {168, 0, 168, true},
        {168, 1, 168, false},
        {169, 0, 168, false},
        // Sums that wrap around 2^64 to a small number.
        {40, kMax - 39, 168, false},
        {kMax - 3, 8, 168, false},
        {kMax, kMax, kMax, false},
        {0, kMax, kMax, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rangeWithin(c.offset, c.length, c.size), c.within) << c.offset << " + " << c.length << " in " << c.size;
}

TEST(ByteRange, StridedElementsNeedOnlyTheLastOnesOwnBytes) {
    struct Case {
        uint64_t offset, count, stride, elementBytes, size;
        bool within;
    };
    // The last element ends at offset + (count - 1) * stride + elementBytes, and no elements need
    // no bytes. In the last case that wraps to 3, which would seem to fit.
    const Case cases[] = {
        {0, 0, 12, 12, 0, true},
        {0, 14, 12, 12, 168, true},
        {0, 15, 12, 12, 168, false},
        {4, 14, 12, 12, 168, false},
        {0, 3, 16, 12, 44, true},  // 16 + 16 + 12
        {0, 3, 16, 12, 43, false},
        {0, 1000, 0, 4, 4, true},  // all at one place
        // Products and sums that wrap.
        {kMax - 3, 1, 4, 4, 168, false},
        {0, uint64_t(1) << 62, 8, 4, 168, false},
        {0, kMax, kMax, 1, 168, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stridedWithin(c.offset, c.count, c.stride, c.elementBytes, c.size), c.within)
            << c.count << " x " << c.stride << " from " << c.offset << " in " << c.size;
}

}  // namespace
