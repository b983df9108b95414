// Loop filters: the worked lengths, which timbres they leave alone, and
// bad loop points that must not send them outside the tracks.
#include <gtest/gtest.h>

#include <string>

#include "sound/core/filterfixture.h"
#include "support/faultinject.h"

namespace {

typedef std::vector<int16_t> Track;

// All tracks hold the same ramp, in which a sample's value is its original index. After a filter
// has run, the values tell which part of the sound was kept and how far it moved.
SINFO* looped(int numsamples, int loopstart, int loopend, int tracks = 1) {
    std::vector<Track> all(size_t(tracks), ramp(numsamples));
    SINFO* sinfo = sinfowithtracks(all);
    sinfo->timbre[0].loopstart = loopstart;
    sinfo->timbre[0].loopend = loopend;
    return sinfo;
}

struct TRUNCATECASE {
    int numsamples, loopend, granule;
    int expected;
};

TEST(LoopFilters, TruncateAfterTheLoop) {
    // L is loopend + 1, since the loop end is itself part of the loop. The tracks are cut only
    // when they are longer than L + granule: 79 samples exceed 50 + 28 and become 56, while 70 do
    // not. In the last case L is 251 and 251 - 300 is -49, so that test alone would let 100
    // samples be "cut" to more than they have.
    const TRUNCATECASE cases[] = {
        {100, 49, 28, 56},                         // L = 50 rounded up to 56
        {70, 49, 28, 70},                          // 70 <= 50 + 28: unchanged
        {79, 49, 28, 56},      {100, 49, 0, 50},   // granule 0 keeps L itself
        {100, 49, 4, 52},      {100, 0, 28, 100},  // not looped
        {100, 250, -300, 100},                     // a loop past the end must not grow the tracks
    };
    for (const TRUNCATECASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.numsamples) + "/" + std::to_string(c.loopend) + "/" + std::to_string(c.granule));
        SINFO* sinfo = looped(c.numsamples, 10, c.loopend, 2);
        EXPECT_EQ(VORAL_filtertruncateloopendsinfo(sinfo, c.granule), 1);
        const STIMBRE& t = sinfo->timbre[0];
        EXPECT_EQ(t.numsamples, c.expected);
        EXPECT_EQ(track(t, 0), ramp(c.expected));
        EXPECT_EQ(track(t, 1), ramp(c.expected));
        VORAL_freesinfo(sinfo);
    }
}

TEST(LoopFilters, TruncateLeavesUntrimmableTimbres) {
    SINFO* sinfo = looped(100, 10, 49);
    // Clearing looptrim exempts a timbre whose loop would otherwise be cut to 56. The call still
    // returns 1, as leaving a timbre alone is not a failure.
    sinfo->timbre[0].looptrim = 0;
    EXPECT_EQ(VORAL_filtertruncateloopendsound(&sinfo->timbre[0], 28), 1);
    EXPECT_EQ(sinfo->timbre[0].numsamples, 100);
    sinfo->timbre[0].looptrim = 1;
    uint8_t coded[4] = {};
    // Encoded data in one track is enough for both filters to leave the timbre alone. The array is
    // on the stack, so the pointer is set back to null before VORAL_freesinfo could release it.
    sinfo->timbre[0].encoded[0] = coded;
    EXPECT_EQ(VORAL_filtertruncateloopendsound(&sinfo->timbre[0], 28), 1);
    EXPECT_EQ(VORAL_filtertruncateloopsectionsinfo(sinfo), 1);
    EXPECT_EQ(sinfo->timbre[0].numsamples, 100);
    sinfo->timbre[0].encoded[0] = nullptr;
    VORAL_freesinfo(sinfo);
}

TEST(LoopFilters, TruncateFailureLeavesTheTimbre) {
    SINFO* sinfo = looped(100, 10, 49, 2);
    int16_t* before = sinfo->timbre[0].samples[0];
    gfault_allocfailafter(1);  // the second track's buffer
    EXPECT_EQ(VORAL_filtertruncateloopendsinfo(sinfo, 28), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory to truncate loop end.");
    EXPECT_EQ(sinfo->timbre[0].numsamples, 100);
    // The first track's new buffer had already been made when the second failed. The timbre must
    // still hold its old buffer, so new ones may only be put in place once all tracks have theirs.
    EXPECT_EQ(sinfo->timbre[0].samples[0], before);

    gfault_allocfailafter(0);
    EXPECT_EQ(VORAL_filtertruncateloopsectionsinfo(sinfo), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory to truncate loop section.");
    EXPECT_EQ(sinfo->timbre[0].numsamples, 100);
    VORAL_freesinfo(sinfo);
}

struct SECTIONCASE {
    int numsamples, loopstart, loopend;
    int expectedsamples, expectedstart, expectedend, firstsample;
};

TEST(LoopFilters, KeepOnlyTheLoop) {
    // A loop from 10 to 49 keeps 49 - 10 + 1 = 40 samples and is renumbered 0 to 39, with the old
    // sample 10 now first. Loop points that do not name a section inside the sound leave the
    // length and the points as they were.
    const SECTIONCASE cases[] = {
        {100, 10, 49, 40, 0, 39, 10},    {100, 0, 99, 100, 0, 99, 0},  // already the whole timbre
        {100, 10, 100, 100, 10, 100, 0},                               // reaches beyond it
        {100, -5, 49, 100, -5, 49, 0},                                 // a start before the sound names no section
        {100, 60, 49, 100, 60, 49, 0},                                 // nor a start after the end
    };
    for (const SECTIONCASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.loopstart) + ".." + std::to_string(c.loopend));
        SINFO* sinfo = looped(c.numsamples, c.loopstart, c.loopend, 2);
        EXPECT_EQ(VORAL_filtertruncateloopsectionsinfo(sinfo), 1);
        const STIMBRE& t = sinfo->timbre[0];
        EXPECT_EQ(t.numsamples, c.expectedsamples);
        EXPECT_EQ(t.loopstart, c.expectedstart);
        EXPECT_EQ(t.loopend, c.expectedend);
        EXPECT_EQ(t.samples[1][0], c.firstsample);
        // On the ramp the last value follows from the first: 10 + 40 - 1 = 49, the old loop end.
        // The second track is read to show that the cut is not limited to the first.
        EXPECT_EQ(t.samples[1][t.numsamples - 1], c.firstsample + c.expectedsamples - 1);
        VORAL_freesinfo(sinfo);
    }
}

TEST(LoopFilters, AlignPutsTheLoopOnABlockBoundary) {
    // The next multiple of 28 after 30 is 56, so the sound moves back by 26 samples and both loop
    // points move with it: 80 becomes 106 and the loop keeps its 51 samples.
    SINFO* sinfo = looped(100, 30, 80);
    EXPECT_EQ(VORAL_filteralignloopsinfo(sinfo), 1);
    const STIMBRE& t = sinfo->timbre[0];
    EXPECT_EQ(t.loopstart, 56);  // 26 zeros in front
    EXPECT_EQ(t.loopend, 106);
    EXPECT_EQ(t.numsamples, 140);  // 100 - 2 + 28 = 126, rounded up to 140
    for (int i = 0; i < 26; ++i) EXPECT_EQ(t.samples[0][i], 0);
    EXPECT_EQ(t.samples[0][26], 0);
    // Sample 26 is the ramp's own 0 and looks just like the padding, so this is the first value
    // that proves the shift.
    EXPECT_EQ(t.samples[0][27], 1);
    EXPECT_EQ(t.samples[0][56], 30);
    EXPECT_EQ(t.samples[0][125], 99);
    // The samples from 126 on fill up the last block of 28 and must be zeros.
    EXPECT_EQ(t.samples[0][139], 0);
    VORAL_freesinfo(sinfo);

    SINFO* unlooped = looped(100, -1, -1);
    EXPECT_EQ(VORAL_filteralignloopsinfo(unlooped), 1);
    EXPECT_EQ(unlooped->timbre[0].numsamples, 100);
    VORAL_freesinfo(unlooped);
}

TEST(LoopFilters, PaddedLength) {
    STIMBRE t;
    VORAL_initsound(&t);
    t.numsamples = 100;
    // Without a loop the results fit the length rounded up to a multiple of 28 plus 56 more: 100
    // goes to 112 and then 168, 112 is already a multiple and gives the same, and 0 gives just the
    // 56.
    EXPECT_EQ(VORAL_paddedlength(&t), 168);
    t.numsamples = 112;
    EXPECT_EQ(VORAL_paddedlength(&t), 168);
    t.numsamples = 0;
    EXPECT_EQ(VORAL_paddedlength(&t), 56);
    t.numsamples = 100;
    t.loopstart = 0;
    t.loopend = 50;
    // With a loop another rule applies: 128 is not a multiple of 28.
    EXPECT_EQ(VORAL_paddedlength(&t), 128);
}

}  // namespace
