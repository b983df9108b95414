// Names of the sample representations, VORAL_canexport, the preference
// table behind VORAL_closestsamplerepsound and VORAL_samplerepfrombits,
// all against stub modules that publish the real modules' exportreps.
#include <gtest/gtest.h>

#include <string>

#include "stubformats.h"
#include "sound/formats/lum/samplerepfrombits.h"

// Checks the sample representation codes 0 to 16 from three sides: their names, the formats that
// can export them, and the code picked from a timbre's current one or from bits and compression.
// The name test needs no format table. The fixture tests run after StubFormatTest has installed
// its stub modules, so each expected code follows from the export lists in stubformats.h. Where a
// failure's message matters, the test first sets the last-error text to a known value and then
// looks at what the call left there.
TEST(SampleRepNames, BothTablesAndUnknownCodes) {
    // The row index is the code itself, so the order of the rows is part of the check: row 13 must
    // be dvi_int because SREP_DVI_INT is 13. Column 0 is the short name, column 1 the long one.
    static const char* const names[VORAL_NUMSAMPLEREPS][2] = {
        {"s16l_int", "Signed 16-Bit Little-Endian Interleaved"},
        {"s16b_int", "Signed 16-Bit Big-Endian Interleaved"},
        {"s8_int", "Signed 8-Bit Interleaved"},
        {"qvxa_int", "QV-XA Interleaved (3.7:1)"},
        {"vp_blk", "VoxPak Block (10:1)"},
        {"vag_blk", "Sony VAG Block (3.5:1)"},
        {"n64_blk", "N64 Block (3.5:1)"},
        {"s16b_blk", "Signed 16-Bit Big-Endian Block"},
        {"s16l_blk", "Signed 16-Bit Little-Endian Block"},
        {"s8_blk", "Signed 8-Bit Block"},
        {"qvxa_blk", "QV-XA Block (3.7:1)"},
        {"u8_int", "Unsigned 8-Bit Interleaved"},
        {"cdxa", "CD-XA Interleaved (3.5:1)"},
        {"dvi_int", "DVI Interleaved (4:1)"},
        {"layer1", "MPEG Layer 1"},
        {"layer2", "MPEG Layer 2"},
        {"layer3", "MPEG Layer 3"},
    };
    for (int code = 0; code < VORAL_NUMSAMPLEREPS; code++) {
        EXPECT_STREQ(VORAL_samplerepshortname(code), names[code][0]);
        EXPECT_STREQ(VORAL_samplerepname(code), names[code][1]);
    }
    // 17 and -1 lie just outside the table on either side, 127 and -128 are the limits of the
    // int8_t that a timbre's code is cast to, and 1000 is beyond that type.
    for (int code : {17, -1, 127, -128, 1000}) {
        EXPECT_STREQ(VORAL_samplerepname(code), "Unknown") << code;
        EXPECT_STREQ(VORAL_samplerepshortname(code), "Unknown") << code;
    }
}

using SampleRepTest = StubFormatTest;

TEST_F(SampleRepTest, CanExportFollowsTheExportList) {
    // The Wave stub lists {0, 11}, so codes 0 and 11 are accepted and code 1 is not.
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_WAVE, SREP_S16L_INT), 1);
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_WAVE, SREP_U8_INT), 1);
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_WAVE, SREP_S16B_INT), 0);
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_RAW, SREP_VP_BLK), 1) << "the last entry of a long list";
    // The stub ends its list with (int8_t)255, which reads back as -1. A search that compared an
    // entry before testing for the end would find a match here.
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_WAVE, -1), 0) << "the list's end marker is no code";
    EXPECT_EQ(VORAL_canexport(VORAL_FMT_MPEG, SREP_LAYER3), 0);
    // Slot 2 of the table is a null pointer and 20 is one past the last slot, so neither has a
    // module whose about() could be asked.
    EXPECT_EQ(VORAL_canexport(2, SREP_S16L_INT), 0);
    EXPECT_EQ(VORAL_canexport(20, SREP_S16L_INT), 0);
}

TEST_F(SampleRepTest, ClosestSampleRepTakesTheFirstExportableOfItsRow) {
    struct Case {
        int current;
        int format;
        int expected;
    };
    // The row of the current code sets the order, not the format's own list. PCSTREAM lists {9, 8,
    // 10, 4}, yet code 0 becomes 8, because its row reaches 8 before 9. Likewise VAG_BLK becomes
    // N64_BLK (6) for N64PATCH, although that list starts with 7.
    const Case cases[] = {
        {SREP_S16B_INT, VORAL_FMT_WAVE, SREP_S16L_INT},     {SREP_LAYER3, VORAL_FMT_WAVE, SREP_S16L_INT},
        {SREP_S16L_INT, VORAL_FMT_WAVE, SREP_S16L_INT},     {SREP_S8_INT, VORAL_FMT_WAVE, SREP_U8_INT},
        {SREP_S16L_INT, VORAL_FMT_PCSTREAM, SREP_S16L_BLK}, {SREP_S16B_INT, VORAL_FMT_PCSTREAM, SREP_S16L_BLK},
        {SREP_QVXA_INT, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK}, {SREP_LAYER2, VORAL_FMT_PCSTREAM, SREP_QVXA_BLK},
        {SREP_S16L_INT, VORAL_FMT_AIFF, SREP_S16B_INT},     {SREP_DVI_INT, VORAL_FMT_AIFF, SREP_DVI_INT},
        {SREP_VAG_BLK, VORAL_FMT_N64PATCH, SREP_N64_BLK},   {SREP_QVXA_BLK, VORAL_FMT_N64PATCH, SREP_N64_BLK},
        {SREP_CDXA, VORAL_FMT_N64PATCH, SREP_N64_BLK},      {SREP_S8_BLK, VORAL_FMT_N64PATCH, SREP_S16B_BLK},
        {SREP_LAYER1, VORAL_FMT_N64PATCH, SREP_N64_BLK},    {SREP_S16L_INT, VORAL_FMT_VAG, SREP_VAG_BLK},
        {SREP_S16L_INT, VORAL_FMT_CDXA, SREP_CDXA},         {SREP_VP_BLK, VORAL_FMT_WAVE, SREP_S16L_INT},
        {SREP_S16L_INT, VORAL_FMT_MACPATCH, SREP_S16B_BLK},
    };
    for (const Case& c : cases) {
        STIMBRE timbre;
        // The timbre is an uninitialized local, so it gets its defaults first. Setting the code
        // afterwards makes sure that the call sees the code of this case.
        VORAL_initsound(&timbre);
        timbre.samplerep = (int8_t)c.current;
        EXPECT_EQ(VORAL_closestsamplerepsound(&timbre, c.format), 1);
        // The return value only tells success from failure; the chosen code comes back in the
        // timbre, replacing the current one.
        EXPECT_EQ(timbre.samplerep, c.expected) << "code " << c.current << " format " << c.format;
    }
}

TEST_F(SampleRepTest, ClosestSampleRepFailsWhenNothingFits) {
    // MPEG exports nothing: every code ends in the message
    for (int current = -1; current <= VORAL_NUMSAMPLEREPS; current++) {
        STIMBRE timbre;
        VORAL_initsound(&timbre);
        timbre.samplerep = (int8_t)current;
        // Without this reset, the message from the previous pass would still be there and would
        // satisfy the check below even if this call reported nothing.
        VORAL_reporterror("before");
        EXPECT_EQ(VORAL_closestsamplerepsound(&timbre, VORAL_FMT_MPEG), 0);
        EXPECT_EQ(timbre.samplerep, current) << "the timbre keeps its code";
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't find appropriate samplerep in VORAL_closestsamplerepsound.");
    }
    // codes outside 0..16 have no row, even for a format that exports much
    for (int current : {-1, 17}) {
        STIMBRE timbre;
        VORAL_initsound(&timbre);
        timbre.samplerep = (int8_t)current;
        // RAW has the longest of the stub export lists, so a failure here comes from the missing
        // row and not from a lack of exportable codes.
        EXPECT_EQ(VORAL_closestsamplerepsound(&timbre, VORAL_FMT_RAW), 0);
        EXPECT_EQ(timbre.samplerep, current);
    }
}

TEST_F(SampleRepTest, SampleRepFromBitsAndCompression) {
    struct Case {
        int format;
        int bits;
        int compression;
        int expected;
    };
    // The order of the candidates decides, not the order of the format's list: RAW lists 1 before
    // 7, but 16-bit PCM tries 7 first and gets S16B_BLK. There is no fallback to another width
    // either: N64PATCH lists {7, 6, 4}, none of which is 9, 2 or 11, so 8 bits give -1. With a
    // compression other than 0 the bits do not matter, as the QV-XA rows with 16 and 4 bits show.
    const Case cases[] = {
        // 16-bit PCM: the first exportable of 7, 8, 0, 1
        {VORAL_FMT_WAVE, 16, 0, SREP_S16L_INT},
        {VORAL_FMT_PCBANK, 16, 0, SREP_S16L_BLK},
        {VORAL_FMT_N64PATCH, 16, 0, SREP_S16B_BLK},
        {VORAL_FMT_AIFF, 16, 0, SREP_S16B_INT},
        {VORAL_FMT_RAW, 16, 0, SREP_S16B_BLK},
        // 8-bit PCM: the first exportable of 9, 2, 11
        {VORAL_FMT_WAVE, 8, 0, SREP_U8_INT},
        {VORAL_FMT_AIFF, 8, 0, SREP_S8_INT},
        {VORAL_FMT_PCPATCH, 8, 0, SREP_S8_BLK},
        {VORAL_FMT_N64PATCH, 8, 0, -1},
        {VORAL_FMT_WAVE, 12, 0, -1},
        {VORAL_FMT_WAVE, 0, 0, -1},
        // QV-XA: block before interleaved
        {VORAL_FMT_PCSTREAM, 16, 7, SREP_QVXA_BLK},
        {VORAL_FMT_RAW, 4, 7, SREP_QVXA_BLK},
        {VORAL_FMT_WAVE, 4, 7, -1},
        // one code each
        {VORAL_FMT_AIFF, 4, 2, SREP_DVI_INT},
        {VORAL_FMT_WAVE, 4, 2, -1},
        {VORAL_FMT_N64BANK, 4, 5, SREP_N64_BLK},
        {VORAL_FMT_PCBANK, 4, 5, -1},
        {VORAL_FMT_MACBANK, 4, 6, SREP_VAG_BLK},
        {VORAL_FMT_PCPATCH, 4, 9, SREP_VP_BLK},
        {VORAL_FMT_RAW, 4, 10, SREP_CDXA},
        {VORAL_FMT_PCSTREAM, 4, 10, -1},
        {VORAL_FMT_RAW, 16, 1, -1},
        {VORAL_FMT_RAW, 16, 99, -1},
        // the PlayStation formats and CD-XA know one coding, whatever is stated
        {VORAL_FMT_VAG, 16, 0, SREP_VAG_BLK},
        {VORAL_FMT_PSXBANK, 8, 99, SREP_VAG_BLK},
        {VORAL_FMT_PSXPATCH, 16, 7, SREP_VAG_BLK},
        {VORAL_FMT_PSXSTREAM, 0, 0, SREP_VAG_BLK},
        {VORAL_FMT_CDXA, 16, 0, SREP_CDXA},
        // formats without an about() accept nothing
        {2, 16, 0, -1},
        {20, 16, 0, -1},
    };
    for (const Case& c : cases) {
        // A success has to leave this text alone, while a failure has to replace it, so the one
        // check at the end of the loop covers both outcomes.
        VORAL_reporterror("before");
        EXPECT_EQ(VORAL_samplerepfrombits(c.format, c.bits, c.compression), c.expected)
            << "format " << c.format << " bits " << c.bits << " compression " << c.compression;
        EXPECT_STREQ(VORAL_lasterror(), c.expected < 0 ? "Couldn't convert bits/compression to samplerep." : "before");
    }
}
