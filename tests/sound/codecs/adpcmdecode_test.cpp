// The QV-XA, CD-XA and VAG decoders against hand-worked blocks, and the
// CD-XA sector layout against the sound-group arrangement byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xasector.h"
#include "sound/codecs/samplecodec.h"

namespace {

std::vector<int16_t> decodemono(const std::vector<uint8_t>& blocks, int16_t h1, int16_t h2) {
    std::vector<int16_t> out(28 * (blocks.size() / 15));
    qvxadecode(static_cast<int32_t>(out.size()), &h1, &h2, blocks.data(), out.data());
    return out;
}

SCOMPSTATE vagstate(int32_t h1, int32_t h2) {
    SCOMPSTATE s{};
    s.hist1 = h1;
    s.hist2 = h2;
    return s;
}

TEST(QvxaDecode, WorkedBlocks) {
    std::vector<uint8_t> block(15, 0);
    block[0] = 0x0C;
    EXPECT_EQ(decodemono(block, 0, 0), std::vector<int16_t>(28, 0));

    block[0] = 0x04;
    block[1] = 0x40;
    std::vector<int16_t> want(28, 0);
    want[0] = 1024;
    EXPECT_EQ(decodemono(block, 0, 0), want);

    // Filter 1, shift 0, nibble 0 after 1000: floor(240 * 1000 / 256).
    block[0] = 0x10;
    block[1] = 0x00;
    EXPECT_EQ(decodemono(block, 1000, 0)[0], 937);
}

TEST(QvxaDecode, StereoRoundsToNearest) {
    std::vector<uint8_t> block(30, 0);
    block[0] = 0x11;  // filter 1 on both sides
    block[1] = 0x00;  // shift 0
    int16_t l1 = 1000, l2 = 0, r1 = -1000, r2 = 0;
    int16_t left[28], right[28];
    qvxadecodestereo(28, &l1, &l2, &r1, &r2, block.data(), left, right);
    EXPECT_EQ(left[0], 938);    // (240000 + 128) >> 8
    EXPECT_EQ(right[0], -937);  // (-240000 + 128) >> 8
    EXPECT_EQ(l1, left[27]);
    EXPECT_EQ(l2, left[26]);
    EXPECT_EQ(r1, right[27]);
}

TEST(QvxaDecode, StereoNibbleSides) {
    std::vector<uint8_t> block(30, 0);
    block[0] = 0x00;
    block[1] = 0xC8;  // left shift 12, right shift 8
    block[2] = 0x1F;  // left +1, right -1
    int16_t h[4] = {};
    int16_t left[28], right[28];
    qvxadecodestereo(1, &h[0], &h[1], &h[2], &h[3], block.data(), left, right);
    EXPECT_EQ(left[0], 1);
    EXPECT_EQ(right[0], -16);
}

TEST(QvxaDecode, SaturatesAndCarriesHistoryOfPartialRange) {
    // Filter 2 from a loud history: 7 * 2^20 + 460 * 32767 - 208 * 0 passes 32767 * 256.
    std::vector<uint8_t> block(30, 0);
    block[0] = 0x20;
    block[1] = 0x70;
    block[15] = 0x0C;  // second block: silence with filter 0
    int16_t h1 = 32767, h2 = 0;
    std::vector<int16_t> out(56, 1);
    qvxadecode(29, &h1, &h2, block.data(), out.data());
    EXPECT_EQ(out[0], 32767);
    // Whole blocks are decoded; the history is that after the last of them.
    EXPECT_EQ(out[55], 0);
    EXPECT_EQ(h1, 0);
    EXPECT_EQ(h2, 0);

    h1 = h2 = 7;
    out.assign(28, 5);
    qvxadecode(0, &h1, &h2, block.data(), out.data());
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(h1, 7);
}

TEST(CdxaDecode, NibbleOrderAndSaturation) {
    uint8_t unit[16] = {0x0C, 0x0C, 0x1F};
    int16_t out[28];
    int32_t h1 = 0, h2 = 0;
    cdxadecodeunit(&h2, &h1, unit, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);
    // The mono QV-XA form takes the high nibble first.
    uint8_t block[15] = {0x0C, 0x1F};
    int16_t a = 0, b = 0, mono[28];
    qvxadecode(28, &a, &b, block, mono);
    EXPECT_EQ(mono[0], 1);
    EXPECT_EQ(mono[1], -1);

    uint8_t loud[16] = {0x20, 0x20, 0x07};
    h1 = 32767;
    h2 = 0;
    cdxadecodeunit(&h2, &h1, loud, out);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(h1, out[27]);
    EXPECT_EQ(h2, out[26]);
}

TEST(VagDecode, KeepsSixteenBitsAndFullHistory) {
    // Filter 4, shift 12 from 21000 and 32: (124928 * 21000 - 61440 * 32) / 65536
    // = 40001.25, and the nibble -1 gives 40000, beyond 16 bits.
    uint8_t block[16] = {0x4C, 0x00, 0x0F};
    SCOMPSTATE s = vagstate(21000, 32);
    int16_t out[28];
    vagdecodeblock(&s, block, out);
    EXPECT_EQ(out[0], -25536);
    // The next prediction uses 40000, not -25536:
    // (124928 * 40000 - 61440 * 21000) >> 16 = 56562, whose low 16 bits are -8974.
    EXPECT_EQ(out[1], -8974);
}

TEST(VagDecode, NibbleOrderAndNegativeFloor) {
    uint8_t block[16] = {0x0C, 0x00, 0x1F};
    SCOMPSTATE s = vagstate(0, 0);
    int16_t out[28];
    vagdecodeblock(&s, block, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(out[1], 1);

    // Filter 1 after -1: 61440 * -1 / 65536 = -0.9375 floors to -1.
    block[0] = 0x1C;
    block[2] = 0;
    s = vagstate(-1, 0);
    vagdecodeblock(&s, block, out);
    EXPECT_EQ(out[0], -1);
    EXPECT_EQ(s.hist1, out[27]);
}

TEST(VagDecode, LoopMarksLaterBlocksWin) {
    std::vector<uint8_t> blocks(16 * 5, 0);
    for (int b = 0; b < 5; b++) blocks[16 * b] = 0x0C;
    blocks[16 * 1 + 1] = 6;
    blocks[16 * 2 + 1] = 3;
    blocks[16 * 3 + 1] = 6;
    blocks[16 * 4 + 1] = 3;
    SCOMPSTATE s = vagstate(0, 0);
    std::vector<int16_t> out(28 * 5);
    int32_t loopstart = 0, loopend = 0;
    vagdecode(130, &s, blocks.data(), out.data(), &loopstart, &loopend);
    EXPECT_EQ(loopstart, 84);
    EXPECT_EQ(loopend, 140);

    vagdecode(56, &s, blocks.data() + 16 * 2, out.data(), &loopstart, &loopend);
    EXPECT_EQ(loopstart, 28);
    EXPECT_EQ(loopend, 28);
}

TEST(VagDecode, OutOfTableHeadersStayBounded) {
    // Filter 15 decodes without prediction; shift 15 keeps the formula.
    uint8_t block[16] = {0xFF, 0x00, 0x77};
    SCOMPSTATE s = vagstate(30000, 30000);
    int16_t out[28];
    vagdecodeblock(&s, block, out);
    EXPECT_EQ(out[0], 0);  // 7 * 2^13 >> 16
    uint8_t xa[16] = {0xF0, 0xF0, 0x07};
    int32_t h1 = 30000, h2 = 30000;
    cdxadecodeunit(&h2, &h1, xa, out);
    EXPECT_EQ(out[0], 28672);
}

// Unit u of a sector: header at group byte u (u < 4) or u + 4, copy at
// u + 4 or u + 8; sample m in group byte 16 + 4m + u/2, odd units in the
// high nibble.
TEST(CdxaSector, UnpackFollowsSoundGroupLayout) {
    std::vector<uint8_t> sector(CDXA_SECTORBYTES);
    for (size_t i = 0; i < sector.size(); i++) sector[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> units(CDXA_UNITSPERSECTOR * 16);
    cdxaunpack(sector.data(), units.data());
    for (int g = 0; g < 18; g++) {
        const uint8_t* group = sector.data() + 8 + 128 * g;
        for (int u = 0; u < 8; u++) {
            const uint8_t* unit = units.data() + 16 * (8 * g + u);
            ASSERT_EQ(unit[0], group[u < 4 ? u : u + 4]);
            ASSERT_EQ(unit[1], group[u < 4 ? u + 4 : u + 8]);
            for (int m = 0; m < 28; m++) {
                int fromgroup = (u % 2 ? group[16 + 4 * m + u / 2] >> 4 : group[16 + 4 * m + u / 2]) & 15;
                int fromunit = (m % 2 ? unit[2 + m / 2] >> 4 : unit[2 + m / 2]) & 15;
                ASSERT_EQ(fromunit, fromgroup) << "group " << g << " unit " << u << " sample " << m;
            }
        }
    }
}

TEST(CdxaSector, WindInvertsUnpack) {
    std::vector<uint8_t> units(CDXA_UNITSPERSECTOR * 16);
    for (size_t i = 0; i < units.size(); i++) units[i] = static_cast<uint8_t>(i * 131 + 7);
    for (int u = 0; u < CDXA_UNITSPERSECTOR; u++) units[16 * u + 1] = units[16 * u];  // header copy
    std::vector<uint8_t> sector(CDXA_SECTORBYTES, 0xAA);
    cdxawind(units.data(), 5, sector.data());
    const uint8_t subheader[8] = {1, 1, 0x64, 5, 1, 1, 0x64, 5};
    EXPECT_EQ(0, memcmp(sector.data(), subheader, 8));
    for (int i = 2312; i < CDXA_SECTORBYTES; i++) ASSERT_EQ(sector[i], 0) << i;
    std::vector<uint8_t> back(units.size());
    cdxaunpack(sector.data(), back.data());
    EXPECT_EQ(back, units);
}

}  // namespace
