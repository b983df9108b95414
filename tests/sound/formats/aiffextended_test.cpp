// Sample rates as 80-bit extended numbers, both ways.
#include <gtest/gtest.h>

#include <vector>

#include "sound/formats/aiffextended.h"

using bytes = std::vector<uint8_t>;

TEST(AiffExtended, WholeRatesBothWays) {
    struct Case {
        // The ten bytes are sign and exponent in 16 big-endian bits, biased by 16383, then a
        // 64-bit mantissa. For 44100, 0x400E leaves 15, and 0xAC440000 shifted right by 31 - 15 =
        // 16 is 0xAC44.
        uint32_t rate;
        bytes extended;
    } cases[] = {
        {0, {0x3F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {2, {0x40, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {8000, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        {22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        {48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        {0x7FFFFFFF, {0x40, 0x1D, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        uint8_t out[10];
        inttoextended(c.rate, out);
        // Zero is stored with exponent 0x3FFF and an empty mantissa, and has to read back as 0.
        EXPECT_EQ(bytes(out, out + 10), c.extended);
        EXPECT_EQ(extendedtoint(c.extended.data()), c.rate);
    }
}

TEST(AiffExtended, FractionsAreTruncatedAndLowBitsIgnored) {
    // 22254.545 Hz as another writer stores it
    const uint8_t fractional[10] = {0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x0A, 0x3D, 0x70, 0xA0, 0x00};
    EXPECT_EQ(extendedtoint(fractional), 22254u);
    // 11025.5: mantissa bits below the top 32 do not round up
    const uint8_t half[10] = {0x40, 0x0C, 0xAC, 0x46, 0, 0, 0, 0, 0, 0};
    // 0x400C leaves an exponent of 13, so 0xAC460000 shifts right by 18: 44102 / 4 = 11025.5, cut
    // to 11025.
    EXPECT_EQ(extendedtoint(half), 11025u);
}
