/*
 * Checks a cursor that decodes packed little-endian fields from one 13-byte array. Each test
 * builds its own reader, so offsets start at 0, and a failed read must leave both the cursor and
 * the output variable as they were.
 */
#include "core/byte_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x80, 0x3f, 0xaa};

TEST(ByteReader, FieldsAreLittleEndianAndPacked) {
    ByteReader in(kBytes, sizeof kBytes);
    uint32_t u = 0;
    int32_t i = 0;
    float f = 0.0f;
    ASSERT_TRUE(in.u32(u));
    ASSERT_TRUE(in.i32(i));
    ASSERT_TRUE(in.f32(f));
    EXPECT_EQ(u, 0x04030201u);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(in.offset(), 12u);
    EXPECT_EQ(in.remaining(), 1u);
}

TEST(ByteReader, AReadPastTheEndFailsAndMovesNothing) {
    ByteReader in(kBytes, sizeof kBytes);
    ASSERT_TRUE(in.skip(10));
    uint32_t u = 7;
    EXPECT_FALSE(in.u32(u));
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(in.offset(), 10u);
    // Only 3 bytes remain at offset 10.
    EXPECT_EQ(in.take(4), nullptr);
    const uint8_t* rest = in.take(3);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest[2], 0xaa);
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.skip(1));
    EXPECT_NE(in.take(0), nullptr);
}

TEST(ByteReader, CountsThatWouldWrapDoNotFit) {
    ByteReader in(kBytes, sizeof kBytes);
    EXPECT_TRUE(in.fits(3, 4));
    EXPECT_FALSE(in.fits(4, 4));
    EXPECT_FALSE(in.fits(std::numeric_limits<uint64_t>::max(), 16));
    // 2^62 elements of 4 bytes make 2^64, which wraps to 0 in 64 bits, so a plain product would
    // appear to fit.
    EXPECT_FALSE(in.fits(uint64_t(1) << 62, 4));
    EXPECT_TRUE(in.fits(0, 16));
}

}  // namespace
