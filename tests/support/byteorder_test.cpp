/*
 * Checks the byte-order helpers against constants worked by hand and against a plain loop. Widths
 * run from 0 to 4 bytes, and a width of 0 reads as 0.
 */
#include <gtest/gtest.h>

#include "support/byteorder.h"

namespace {

// Plain reference: value of n bytes, the first being the most significant.
uint32_t naivebe(const uint8_t* b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v * 256 + b[i];
    return static_cast<uint32_t>(v);
}

TEST(ByteOrder, WorkedValues) {
    const uint8_t bytes[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(getbe(bytes, 0), 0u);
    EXPECT_EQ(getle(bytes, 0), 0u);
    EXPECT_EQ(getbe(bytes, 4), 0x12345678u);
    EXPECT_EQ(getle(bytes, 4), 0x78563412u);
    EXPECT_EQ(getbe(bytes, 3), 0x123456u);
    EXPECT_EQ(getle(bytes, 2), 0x3412u);
    const uint8_t high[4] = {0xFF, 0xFE, 0x00, 0x80};
    EXPECT_EQ(getbe(high, 4), 0xFFFE0080u);
}

// Each value is written in both orders and read back; the last check holds that one layout is the
// other reversed.
TEST(ByteOrder, PutAndGetAgreeWithNaiveForm) {
    uint32_t value = 0x9E3779B9u;
    for (int n = 1; n <= 4; ++n) {
        for (int round = 0; round < 200; ++round) {
            value = value * 1664525u + 1013904223u;
            uint8_t be[4] = {0}, le[4] = {0};
            putbe(be, value, n);
            putle(le, value, n);
            // Shifting a 32-bit value by 32 is undefined, so n == 4 has its own mask; n == 2 gives
            // (1 << 16) - 1 = 0xFFFF.
            uint32_t mask = n == 4 ? 0xFFFFFFFFu : ((1u << (8 * n)) - 1);
            EXPECT_EQ(getbe(be, n), value & mask);
            EXPECT_EQ(naivebe(be, n), value & mask);
            EXPECT_EQ(getle(le, n), value & mask);
            for (int i = 0; i < n; ++i) EXPECT_EQ(be[i], le[n - 1 - i]);
        }
    }
}

}  // namespace
