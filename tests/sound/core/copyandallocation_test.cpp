// Deep copy of a SINFO, sample buffers, compression states and the
// standard track directions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/core/voralint.h"
#include "support/faultinject.h"
#include "support/gmem.h"
#include "sound/codecs/samplecodec.h"

namespace {

// Checks that a copied SINFO shares no block with its source, that a failed allocation leaves
// nothing half built, and that compression states and track directions get their starting values.
// makesource builds the source, contents flattens its bytes, and pointers lists its addresses in a
// fixed order so two records can be compared slot by slot. The failure tests share an order that
// must hold: arm gfault_allocfailafter, make the one call under test, then gfault_reset before
// anything else allocates.
template <typename T>
T* block(int32_t bytes, int seed) {
    uint8_t* b = static_cast<uint8_t*>(galloc(bytes));
    // The odd factor gives each seed used here its own first byte: seed 1 starts at 31, seed 2 at
    // 62, seed 9 at 279 - 256 = 23. Two blocks of equal size that got swapped in a copy would show
    // in the comparison.
    for (int32_t i = 0; i < bytes; i++) b[i] = (uint8_t)(seed * 31 + i);
    return reinterpret_cast<T*>(b);
}

// Two timbres of two tracks with every kind of block, sizes all different.
SINFO* makesource() {
    SINFO* s = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(s);
    s->numtimbres = 2;
    int seed = 1;
    for (int i = 0; i < 2; i++) {
        STIMBRE& t = s->timbre[i];
        t.numchannels = 2;
        t.numsamples = 100 + i;
        t.trackblobsize = 6;
        t.scaletable18 = block<uint8_t>(128, seed++);
        t.scaletable29 = block<uint8_t>(128, seed++);
        for (int k = 0; k < 2; k++) {
            t.samples[k] = block<int16_t>(t.numsamples * 2, seed++);
            t.trackblob[k] = block<uint8_t>(6, seed++);
            t.encodedsize[k] = 10 + k;
            t.encoded[k] = block<uint8_t>(t.encodedsize[k], seed++);
            t.booksize[k] = 32;
            t.book[k] = block<uint8_t>(32, seed++);
            t.loopstatesize[k] = 16;
            t.loopstate[k] = block<uint8_t>(16, seed++);
        }
    }
    // Only the second timbre has this table, so the copy meets the same slot both filled and null.
    // It is also the 25th block, which the count of failures below relies on.
    s->timbre[1].scaletable21 = block<uint8_t>(128, seed++);
    return s;
}

// The bytes of every block of a SINFO's timbres in use, in a fixed order.
std::vector<uint8_t> contents(const SINFO* s) {
    std::vector<uint8_t> all;
    // A null block adds no bytes, so equal contents alone do not show that the same slots were
    // empty.
    auto add = [&](const void* p, int32_t n) {
        if (p) all.insert(all.end(), (const uint8_t*)p, (const uint8_t*)p + n);
    };
    for (int i = 0; i < s->numtimbres; i++) {
        const STIMBRE& t = s->timbre[i];
        for (const uint8_t* table : {t.scaletable18, t.scaletable21, t.scaletable23, t.scaletable29, t.scaletable32})
            add(table, 128);
        // Stops at numchannels, so the stray pointer that the deep-copy test plants in track 3 is
        // not read as samples.
        for (int k = 0; k < t.numchannels; k++) {
            add(t.samples[k], t.numsamples * 2);
            add(t.trackblob[k], t.trackblobsize);
            add(t.encoded[k], t.encodedsize[k]);
            add(t.book[k], t.booksize[k]);
            add(t.loopstate[k], t.loopstatesize[k]);
        }
    }
    return all;
}

// Unlike contents, this visits every timbre and every track slot, in use or not, so a pointer left
// behind in an unused slot is found too.
std::vector<const void*> pointers(const SINFO* s) {
    std::vector<const void*> all;
    for (const STIMBRE& t : s->timbre) {
        for (const void* p : {(const void*)t.scaletable18, (const void*)t.scaletable21, (const void*)t.scaletable23,
                              (const void*)t.scaletable29, (const void*)t.scaletable32})
            all.push_back(p);
        for (int k = 0; k < VORAL_MAXTRACKS; k++)
            for (const void* p : {(const void*)t.samples[k], (const void*)t.trackblob[k], (const void*)t.encoded[k],
                                  (const void*)t.book[k], (const void*)t.loopstate[k]})
                all.push_back(p);
    }
    return all;
}

}  // namespace

TEST(CopySinfo, CopiesEveryBlockDeeply) {
    SINFO* source = makesource();
    // a stray pointer in a track not in use must not be shared either
    source->timbre[0].samples[3] = reinterpret_cast<int16_t*>(source);
    const std::vector<uint8_t> original = contents(source);

    SINFO* copy = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    ASSERT_EQ(copysinfo(copy, source), 1);
    EXPECT_EQ(contents(copy), original);
    EXPECT_EQ(copy->timbre[1].numsamples, 101);
    EXPECT_EQ(copy->timbre[0].samples[3], nullptr);
    std::vector<const void*> ours = pointers(copy), theirs = pointers(source);
    for (size_t i = 0; i < ours.size(); i++) {
        // Slots that are null in both records would compare equal, so only filled ones are
        // checked.
        if (ours[i]) {
            EXPECT_NE(ours[i], theirs[i]) << "block " << i << " is shared";
        }
    }

    // The copy goes first: had it shared a block, the source would now hold released memory and
    // the next comparison would read it.
    EXPECT_EQ(VORAL_freesinfo(copy), 1);
    EXPECT_EQ(contents(source), original);
    // The stray pointer aims at the record itself, so it is cleared before the release, which
    // might otherwise free the record through it.
    source->timbre[0].samples[3] = nullptr;
    VORAL_freesinfo(source);
}

TEST(CopySinfo, EveryFailingAllocationLeavesAReleasableCopy) {
    SINFO* source = makesource();
    const std::vector<uint8_t> original = contents(source);
    int failures = 0;
    // n is the number of allocations allowed to succeed. Each round fails one block later, until n
    // = 25 lets the whole copy through and ends the loop.
    for (int32_t n = 0;; n++) {
        // Allocated before the fault is armed, so the record itself does not count towards n.
        SINFO* copy = static_cast<SINFO*>(galloc(sizeof(SINFO)));
        VORAL_reporterror("before");
        gfault_allocfailafter(n);
        int result = copysinfo(copy, source);
        gfault_reset();
        if (result == 1) {
            VORAL_freesinfo(copy);
            break;
        }
        failures++;
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for copysinfo.\n");
        for (const void* p : pointers(copy)) EXPECT_EQ(p, nullptr) << "after failing allocation " << n;
        EXPECT_EQ(VORAL_freesinfo(copy), 1);
        EXPECT_EQ(contents(source), original);
    }
    // 2 timbres × 2 tracks × 5 blocks, plus 5 scaling tables
    EXPECT_EQ(failures, 25);
    VORAL_freesinfo(source);
}

TEST(AllocSamples, OneBufferPerTrack) {
    STIMBRE t;
    VORAL_initsound(&t);
    t.numchannels = 3;
    t.numsamples = 1000;
    ASSERT_EQ(VORAL_allocsamples(&t), 0);
    for (int k = 0; k < 3; k++) {
        ASSERT_NE(t.samples[k], nullptr);
        t.samples[k][999] = 1;  // the whole buffer is ours
        gfree(t.samples[k]);
    }
    EXPECT_EQ(t.samples[3], nullptr);
}

TEST(AllocSamples, FailureReleasesWhatItMadeAndKeepsTheTimbre) {
    STIMBRE t;
    VORAL_initsound(&t);
    t.numchannels = 4;
    t.numsamples = 10;
    // Two buffers succeed and the third of four fails, so there are two finished ones to release
    // and set back to null.
    gfault_allocfailafter(2);
    EXPECT_EQ(VORAL_allocsamples(&t), -1);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for audio samples.");
    for (int k = 0; k < 4; k++) EXPECT_EQ(t.samples[k], nullptr);

    // more samples than a block can hold
    t.numsamples = INT32_MAX;
    VORAL_reporterror("before");
    // INT32_MAX samples of two bytes need 4294967294 bytes, which would wrap to -2 in 32 bits. The
    // size has to be refused, not passed on wrapped.
    EXPECT_EQ(VORAL_allocsamples(&t), -1);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for audio samples.");
}

TEST(CompressionStates, AllocatedResetAndReleased) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    ASSERT_EQ(VORAL_allocstates(states), 0);
    for (SCOMPSTATE* s : states) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->hist1, 0);
        EXPECT_EQ(s->hist2, 0);
        EXPECT_EQ(s->err1, 0.0);
        EXPECT_EQ(s->err2, 0.0);
        EXPECT_EQ(s->stepindex, 0);
        EXPECT_EQ(s->vagloopstart, -1);
        EXPECT_EQ(s->vagloopend, -1);
        EXPECT_EQ(s->streaming, 0);
        EXPECT_EQ(s->cdxawriter, 0);
        EXPECT_EQ(s->vpwaiting, 0);
    }
    // One field rests at 0 and the other at -1, so a reset that merely zeroed the record would
    // fail here.
    states[2]->hist1 = 77;
    states[2]->vagloopend = 5;
    VORAL_resetstate(states[2]);
    EXPECT_EQ(states[2]->hist1, 0);
    EXPECT_EQ(states[2]->vagloopend, -1);
    VORAL_freestates(states);
    for (SCOMPSTATE* s : states) EXPECT_EQ(s, nullptr);
    VORAL_freestates(states);  // nothing left to release
}

TEST(CompressionStates, FailureReleasesThoseAlreadyMade) {
    // Each n leaves n states already made when the next one fails, from none up to all but the
    // last.
    for (int32_t n = 0; n < VORAL_MAXTRACKS; n++) {
        SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
        gfault_allocfailafter(n);
        EXPECT_EQ(VORAL_allocstates(states), -1);
        gfault_reset();
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for compression state info.");
        for (SCOMPSTATE* s : states) EXPECT_EQ(s, nullptr);
    }
}

TEST(TrackAngles, StandardLayoutPerChannelCount) {
    // The row is the channel count less one, the column the track. Slots beyond the channel count
    // must stay at -1, the mark for no direction.
    const int32_t expected[4][4] = {
        {0, -1, -1, -1},
        {0xE000, 0x2000, -1, -1},
        {0xD555, 0x2AAA, 0x8000, -1},
        {0xE000, 0x2000, 0xA000, 0x6000},
    };
    for (int channels = 1; channels <= 4; channels++) {
        STIMBRE t;
        VORAL_initsound(&t);
        t.numchannels = (int8_t)channels;
        defaulttrackangles(&t);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(t.trackangle[k], expected[channels - 1][k]) << channels << " channels, track " << k;
    }
}

// One stated direction is enough to keep the defaults out: track 1 is in use, yet it stays at -1.
TEST(TrackAngles, StatedDirectionsAreKept) {
    STIMBRE t;
    VORAL_initsound(&t);
    t.numchannels = 2;
    t.trackangle[0] = 5;
    defaulttrackangles(&t);
    EXPECT_EQ(t.trackangle[0], 5);
    EXPECT_EQ(t.trackangle[1], -1);
    EXPECT_EQ(t.trackangle[2], -1);
    EXPECT_EQ(t.trackangle[3], -1);

    // a channel count outside 1..4 has no layout
    t.trackangle[0] = -1;
    t.numchannels = 9;
    defaulttrackangles(&t);
    EXPECT_EQ(t.trackangle[0], -1);
}
