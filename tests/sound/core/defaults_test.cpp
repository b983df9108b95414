// Defaults of a timbre and a SINFO, and the release of a SINFO.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "sound/core/voralint.h"
#include "support/gmem.h"

namespace {

// Checks just what VORAL_initsound sets, because it is used after both that and VORAL_initsinfo.
// Later envelope points, bookorder and booknpred are left out since VORAL_initsound keeps them;
// the tests check those themselves.
void expectdefaulttimbre(const STIMBRE& t) {
    EXPECT_EQ(t.envelope[0].time, 0x7FFFFFFF);
    EXPECT_EQ(t.envelope[0].level, 127);
    EXPECT_EQ(t.dataoffset, -1);
    for (int track = 0; track < VORAL_MAXTRACKS; track++) {
        EXPECT_EQ(t.trackangle[track], -1);
        EXPECT_EQ(t.samples[track], nullptr);
        EXPECT_EQ(t.trackblob[track], nullptr);
        EXPECT_EQ(t.book[track], nullptr);
        EXPECT_EQ(t.booksize[track], 0);
        EXPECT_EQ(t.loopstate[track], nullptr);
        EXPECT_EQ(t.loopstatesize[track], 0);
        EXPECT_EQ(t.encoded[track], nullptr);
        EXPECT_EQ(t.encodedsize[track], 0);
    }
    // The two arrays are matched by position, so a field added here needs its value at the same
    // place in expected. Index 15, for example, is numenvpoints with 1, and index 20 is samplerep
    // with -1.
    const int8_t params[] = {t.param1,      t.param2,       t.param3,   t.param4,  t.param12,  t.param13,  t.param37,
                             t.param14,     t.directrep,    t.param15,  t.param28, t.param145, t.param7,   t.spareparam,
                             t.param10,     t.numenvpoints, t.param8,   t.param6,  t.reverb,   t.forcevag, t.samplerep,
                             t.numchannels, t.method3d,     t.looptrim, t.param30, t.param33,  t.param31,  t.param35};
    const int8_t expected[] = {0, 127, 0,  127, 64, 0, 1,  127, 0, 0, 127, 0, 60, 64,
                               0, 1,   -1, 0,   0,  0, -1, 0,   0, 1, 0,   0, 0,  0};
    // Both hold one-byte elements, so equal sizes mean equal counts. A value left out of one array
    // stops the build, but two values swapped do not.
    static_assert(sizeof(params) == sizeof(expected));
    for (size_t i = 0; i < sizeof(params); i++) EXPECT_EQ(params[i], expected[i]) << "8-bit field " << i;
    EXPECT_EQ(t.param16, 0);
    EXPECT_EQ(t.param17, 0);
    EXPECT_EQ(t.param34, 0);
    EXPECT_EQ(t.param5, -1);
    EXPECT_EQ(t.scaletable18, nullptr);
    EXPECT_EQ(t.scaletable21, nullptr);
    EXPECT_EQ(t.scaletable23, nullptr);
    EXPECT_EQ(t.scaletable29, nullptr);
    EXPECT_EQ(t.scaletable32, nullptr);
    EXPECT_EQ(t.samplerate, 0);
    EXPECT_EQ(t.numsamples, 0);
    EXPECT_EQ(t.loopstart, -1);
    EXPECT_EQ(t.loopend, -1);
    EXPECT_EQ(t.trackblobsize, 0);
}

}  // namespace

TEST(Defaults, InitSinfoSetsEveryTimbreAndTheTail) {
    auto sinfo = std::make_unique<SINFO>();
    // No default checked here consists of 0xA5 bytes, so a field that VORAL_initsinfo skipped
    // stands out: an 8-bit one would read -91.
    memset(sinfo.get(), 0xA5, sizeof(SINFO));
    VORAL_initsinfo(sinfo.get());
    EXPECT_EQ(sinfo->sinforeserved, -1);
    EXPECT_EQ(sinfo->chunkrate, 15.0f);
    EXPECT_EQ(sinfo->bankparam36, 0);
    EXPECT_EQ(sinfo->numtimbres, 1);
    for (const STIMBRE& t : sinfo->timbre) {
        expectdefaulttimbre(t);
        // Starts at 1 because point 0 has its own default, a time of 0x7FFFFFFF and level 127,
        // checked by expectdefaulttimbre.
        for (int p = 1; p < VORAL_MAXENVPOINTS; p++) {
            EXPECT_EQ(t.envelope[p].time, 0);
            EXPECT_EQ(t.envelope[p].level, 0);
        }
        for (int track = 0; track < VORAL_MAXTRACKS; track++) {
            EXPECT_EQ(t.bookorder[track], 0);
            EXPECT_EQ(t.booknpred[track], 0);
        }
    }
}

TEST(Defaults, InitSinfoSetsEveryByteIncludingPadding) {
    // VORAL_write compares whole records, so whatever the memory held
    // before must not show through
    auto a = std::make_unique<SINFO>();
    auto b = std::make_unique<SINFO>();
    // The two records start with opposite bytes. One that VORAL_initsinfo did not write, padding
    // between fields included, would stay 0x00 in one and 0xFF in the other, and memcmp would
    // differ.
    memset(a.get(), 0x00, sizeof(SINFO));
    memset(b.get(), 0xFF, sizeof(SINFO));
    VORAL_initsinfo(a.get());
    VORAL_initsinfo(b.get());
    EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(SINFO)), 0);
}

TEST(Defaults, InitSoundKeepsLaterEnvelopePointsAndCodebookShape) {
    auto sinfo = std::make_unique<SINFO>();
    VORAL_initsinfo(sinfo.get());
    STIMBRE& t = sinfo->timbre[3];
    // Point 0 is reset by VORAL_initsound while point 7 survives it, so both are given values
    // other than their defaults.
    t.envelope[0] = {5, 6};
    t.envelope[7] = {1000, 99};
    t.bookorder[1] = 2;
    t.booknpred[3] = 4;
    // The codebook's size goes back to 0 although its order and predictor count are kept, so a
    // caller cannot take a kept shape as a sign that a book is present.
    t.booksize[1] = 64;
    t.numchannels = 2;
    t.reverb = 40;
    t.samplerep = SREP_QVXA_BLK;
    t.loopend = 7;
    VORAL_initsound(&t);
    expectdefaulttimbre(t);
    EXPECT_EQ(t.envelope[7].time, 1000);
    EXPECT_EQ(t.envelope[7].level, 99);
    EXPECT_EQ(t.bookorder[1], 2);
    EXPECT_EQ(t.booknpred[3], 4);
}

TEST(Defaults, FreeSinfoReleasesEveryOwnedBlock) {
    // A null SINFO is accepted and answered with 0, where a real release gives 1.
    EXPECT_EQ(VORAL_freesinfo(nullptr), 0);

    // every kind of block in two timbres; the leak checker of the
    // sanitizer build sees any that is left behind, and gfree complains
    // about any released twice
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    sinfo->numtimbres = 2;
    for (int i = 0; i < 2; i++) {
        STIMBRE& t = sinfo->timbre[i];
        t.numchannels = 2;
        t.scaletable18 = static_cast<uint8_t*>(galloc(128));
        t.scaletable32 = static_cast<uint8_t*>(galloc(128));
        for (int track = 0; track < 2; track++) {
            t.samples[track] = static_cast<int16_t*>(galloc(20));
            t.trackblob[track] = static_cast<uint8_t*>(galloc(4));
            t.book[track] = static_cast<uint8_t*>(galloc(8));
            t.loopstate[track] = static_cast<uint8_t*>(galloc(8));
            t.encoded[track] = static_cast<uint8_t*>(galloc(8));
        }
    }
    EXPECT_EQ(VORAL_freesinfo(sinfo), 1);
}
