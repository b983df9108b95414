// The most-significant-first bit reader, against a worked example and a
// bit-at-a-time reader written here.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "sound/core/voralint.h"

TEST(BitReader, WorkedExample) {
    // 0xA5 0x3C = 1010 0101 0011 1100
    const uint8_t bytes[] = {0xA5, 0x3C};
    bitreader reader = {bytes, 0, 16};
    EXPECT_EQ(getbits(&reader, 3), 0b101u);
    EXPECT_EQ(getbits(&reader, 7), 0b0010100u);
    EXPECT_EQ(reader.bitpos, 10u);
    EXPECT_EQ(getbits(&reader, 6), 0b111100u);
    EXPECT_EQ(reader.bitpos, 16u);

    const uint8_t four[] = {0x80, 0x00, 0x00, 0x01};
    bitreader wide = {four, 7, 32};
    EXPECT_EQ(getbits(&wide, 25), 1u) << "25 bits from the last bit of a byte span four bytes";
}

TEST(BitReader, MatchesABitAtATimeReader) {
    std::mt19937 random(2);
    std::vector<uint8_t> data(4096);
    for (uint8_t& b : data) b = (uint8_t)random();
    auto naive = [&](uint32_t pos, int n) {
        uint32_t value = 0;
        for (int i = 0; i < n; i++, pos++) value = (value << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1);
        return value;
    };
    bitreader reader = {data.data(), 0, (uint32_t)data.size() * 8};
    uint32_t pos = 0;
    while (pos + 25 <= data.size() * 8) {
        int n = 1 + (int)(random() % 25);
        ASSERT_EQ(getbits(&reader, n), naive(pos, n)) << "at bit " << pos << ", " << n << " bits";
        pos += n;
        ASSERT_EQ(reader.bitpos, pos);
    }
}

TEST(BitReader, ReadsNoByteBeyondTheBitsAsked) {
    // a heap block of exactly the bytes read: the sanitizer build sees any
    // read past it
    for (int n = 1; n <= 25; n++) {
        for (int skip = 0; skip < 8; skip++) {
            size_t size = (size_t)(skip + n + 7) / 8;
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
            for (size_t i = 0; i < size; i++) bytes[i] = 0xFF;
            bitreader reader = {bytes.get(), (uint32_t)skip, (uint32_t)size * 8};
            ASSERT_EQ(getbits(&reader, n), (1u << n) - 1) << n << " bits after " << skip;
        }
    }
}

TEST(BitReader, ReadsPastTheLimitGiveZerosAndTouchNothing) {
    // Limits inside and at the end of a heap block of exactly one byte: a
    // read that would pass the limit gives 0 and moves the position on,
    // and the sanitizer build sees any byte touched past the block.
    struct CASE {
        uint32_t limit;
        int first, second;
        uint32_t firstvalue;
    };
    const CASE cases[] = {{8, 5, 5, 0b11111u}, {6, 6, 1, 0b111111u}, {8, 8, 1, 0xFFu}, {0, 1, 1, 0u}};
    for (const CASE& c : cases) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[1]);
        bytes[0] = 0xFF;
        bitreader reader = {bytes.get(), 0, c.limit};
        EXPECT_EQ(getbits(&reader, c.first), c.firstvalue) << "limit " << c.limit;
        EXPECT_EQ(getbits(&reader, c.second), 0u) << "limit " << c.limit;
        EXPECT_EQ(reader.bitpos, (uint32_t)(c.first + c.second));
        EXPECT_GT(reader.bitpos, reader.bitlimit) << "the caller sees the overrun";
        EXPECT_EQ(getbits(&reader, 25), 0u) << "and every read after it gives 0";
    }
}
