/*
 * Checks that bounded little-endian reads on a five-byte buffer return values or throw
 * CorruptError.
 */
#include "engine/base/bytes.h"

#include <gtest/gtest.h>

using vz::engine::ByteView;
using vz::engine::CorruptError;

TEST(ByteView, ReadsLittleEndianAndRefusesOutOfRange) {
    const std::uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05};
    ByteView v(b, sizeof b);
    EXPECT_EQ(v.u16(0), 0x0201);
    EXPECT_EQ(v.u24(1), 0x040302u);
    EXPECT_EQ(v.u32(1), 0x05040302u);
    EXPECT_THROW(v.u32(2), CorruptError);
    EXPECT_THROW(v.sub(4, 2), CorruptError);
    // SIZE_MAX + 1 wraps to 0, so a bounds test that adds first would accept this.
    EXPECT_THROW(v.u8(SIZE_MAX), CorruptError);
    EXPECT_EQ(v.sub(1, 3).u8(2), 0x04);
}
