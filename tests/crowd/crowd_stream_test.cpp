#include "crowd/crowd_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/vector_isa.h"

namespace {

// Every length from nothing to several lines, from every float of a line
// on, in both loop forms: the copy has copyFloats' bits, and the floats
// around it are untouched.
TEST(CrowdStreamTest, StreamedCopiesHaveThePlainCopysBits) {
    const size_t room = 256;
    std::vector<float> from(room), expected(room), out(room + 32);
    for (size_t i = 0; i < room; ++i) {
        // Any bits at all, NaNs and negative zeros among them.
        const uint32_t bits = uint32_t(i) * 2654435761u ^ 0x80000000u * (i % 3 == 0);
        std::memcpy(&from[i], &bits, sizeof(bits));
    }
    // out's first line, wherever its block starts.
    float* line = out.data() + (16 - (reinterpret_cast<uintptr_t>(out.data()) & 63) / sizeof(float)) % 16;
    for (bool sse2 : {false, true}) {
        keepToSse2(sse2);
        for (size_t offset = 0; offset < 16; ++offset)
            for (size_t count = 0; count <= 70; ++count) {
                std::fill(out.begin(), out.end(), -7.0f);
                expected = std::vector<float>(out.begin(), out.end());
                float* to = line + offset;
                copyFloats(expected.data() + (to - out.data()), from.data() + 1, count);
                streamFloats(to, from.data() + 1, count);
                streamFence();
                ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), sizeof(float) * out.size()))
                    << "offset " << offset << ", count " << count << ", sse2 " << sse2;
            }
    }
    keepToSse2(false);
}

}  // namespace
