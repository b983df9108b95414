// Track operations: mix down, keep, invert, replicate and split, with the
// refusals and their messages.
#include <gtest/gtest.h>

#include <string>

#include "sound/core/filterfixture.h"
#include "support/faultinject.h"

namespace {

// Builds small sounds from literal tracks, runs one filter on each and checks the samples, the
// channel count and the track pointers left behind. A filter answers 1 or 0, and the refusals
// checked here leave their text in VORAL_lasterror, which is read before another call can replace
// it. Slots from numchannels upwards are expected to be null once a track has been dropped.
// Injected allocation failures are armed just before the call under test and reset right after it,
// so that later calls can allocate again.
typedef std::vector<int16_t> Track;

// Each output is the sum of the tracks over their number: 3 + -4 = -1, and -1 / 2 truncates to 0
// where rounding down would give -1. Two samples of -32768 add up to -65536, so the sum needs more
// than 16 bits.
TEST(TrackFilters, MixToMonoTruncatesTowardZeroAndReleasesTracks) {
    SINFO* sinfo = sinfowithtracks({{3, -32768, 32767, 5}, {-4, -32768, 32767, 5}});
    EXPECT_EQ(VORAL_filtermixtomonosinfo(sinfo), 1);
    const STIMBRE& t = sinfo->timbre[0];
    EXPECT_EQ(t.numchannels, 1);
    EXPECT_EQ(track(t, 0), (Track{0, -32768, 32767, 5}));
    EXPECT_EQ(t.samples[1], nullptr);
    VORAL_freesinfo(sinfo);

    SINFO* three = sinfowithtracks({{10}, {10}, {-1}});
    EXPECT_EQ(VORAL_filtermixtomonosound(&three->timbre[0]), 1);
    EXPECT_EQ(three->timbre[0].samples[0][0], 6);  // 19 / 3
    VORAL_freesinfo(three);

    // With no tracks there is nothing to divide by. The call still succeeds and the count stays 0
    // instead of becoming 1.
    SINFO* none = sinfowithtracks({});
    EXPECT_EQ(VORAL_filtermixtomonosound(&none->timbre[0]), 1);
    EXPECT_EQ(none->timbre[0].numchannels, 0);
    VORAL_freesinfo(none);
}

// Track numbers start at 0, so 3 is one past the last of three tracks. Unlike invert and
// replicate, an index out of range is no error here: the call returns 1 and changes nothing. The
// kept track ends up in slot 0, whatever slot it came from.
TEST(TrackFilters, KeepTrack) {
    SINFO* sinfo = sinfowithtracks({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(VORAL_filterkeeptracksinfo(sinfo, 3), 1);  // out of range: unchanged
    EXPECT_EQ(sinfo->timbre[0].numchannels, 3);
    EXPECT_EQ(VORAL_filterkeeptracksinfo(sinfo, -1), 1);
    EXPECT_EQ(sinfo->timbre[0].numchannels, 3);
    EXPECT_EQ(VORAL_filterkeeptracksinfo(sinfo, 1), 1);
    EXPECT_EQ(sinfo->timbre[0].numchannels, 1);
    EXPECT_EQ(track(sinfo->timbre[0], 0), (Track{3, 4}));
    EXPECT_EQ(sinfo->timbre[0].samples[1], nullptr);
    EXPECT_EQ(sinfo->timbre[0].samples[2], nullptr);
    VORAL_freesinfo(sinfo);
}

// The complement of x is -x - 1, so 5 becomes -6 and -32768 becomes 32767. Plain negation would
// have no 16-bit result for -32768. The second track shows that only the named one changes.
TEST(TrackFilters, InvertComplementsEverySample) {
    SINFO* sinfo = sinfowithtracks({{0, -32768, 32767, 5}, {7, 7, 7, 7}});
    EXPECT_EQ(VORAL_filterinverttracksound(&sinfo->timbre[0], 0), 1);
    EXPECT_EQ(track(sinfo->timbre[0], 0), (Track{-1, 32767, -32768, -6}));
    EXPECT_EQ(track(sinfo->timbre[0], 1), (Track{7, 7, 7, 7}));

    EXPECT_EQ(VORAL_filterinverttracksound(&sinfo->timbre[0], 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Track to invert is out of range.");
    EXPECT_EQ(VORAL_filterinverttracksound(&sinfo->timbre[0], -1), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Track to invert is out of range.");
    // Raising the count lets index 2 pass the range check and reach the check for a missing
    // buffer.
    sinfo->timbre[0].numchannels = 3;  // a track without a buffer
    EXPECT_EQ(VORAL_filterinverttracksound(&sinfo->timbre[0], 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Track to invert is not available.");
    // The count goes back to the two real tracks before the sound is released.
    sinfo->timbre[0].numchannels = 2;
    VORAL_freesinfo(sinfo);
}

TEST(TrackFilters, ReplicateAppendsACopy) {
    SINFO* sinfo = sinfowithtracks({{1, 2}, {3, 4}});
    STIMBRE* t = &sinfo->timbre[0];
    // With two tracks, index 2 is the first one out of range.
    EXPECT_EQ(VORAL_filterreplicate1tracksound(t, 2), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Track out or range in VORAL_filterreplicate1tracksound.");
    EXPECT_EQ(VORAL_filterreplicate1tracksound(t, 0), 1);
    ASSERT_EQ(t->numchannels, 3);
    EXPECT_EQ(track(*t, 2), (Track{1, 2}));
    // The copy needs a buffer of its own: a shared one would be released twice and edited through
    // both tracks.
    EXPECT_NE(t->samples[2], t->samples[0]);

    // The copy cannot be made: reported, and the timbre stays as it was.
    gfault_allocfailafter(0);
    EXPECT_EQ(VORAL_filterreplicate1tracksound(t, 1), 0);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory to replicate track.");
    EXPECT_EQ(t->numchannels, 3);
    EXPECT_EQ(t->samples[3], nullptr);

    EXPECT_EQ(VORAL_filterreplicate1tracksound(t, 1), 1);
    EXPECT_EQ(track(*t, 3), (Track{3, 4}));
    // Track 0 is a valid source, so this refusal comes from the four slots being full.
    EXPECT_EQ(VORAL_filterreplicate1tracksound(t, 0), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Can't replicate track, all tracks already taken.");
    VORAL_freesinfo(sinfo);
}

TEST(TrackFilters, SplitMovesTheLastTrack) {
    SINFO* sinfo = sinfowithtracks({{1, 2, 3}, {4, 5, 6}});
    sinfo->timbre[0].loopstart = 1;
    sinfo->timbre[0].loopend = 2;
    // Kept to show below that the new sound takes over this very buffer instead of a copy.
    int16_t* moved = sinfo->timbre[0].samples[1];
    SINFO* split = VORAL_filtersplitsinfo(sinfo);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(sinfo->timbre[0].numchannels, 1);
    EXPECT_EQ(sinfo->timbre[0].samples[1], nullptr);
    EXPECT_EQ(track(sinfo->timbre[0], 0), (Track{1, 2, 3}));
    const STIMBRE& t = split->timbre[0];
    EXPECT_EQ(t.numchannels, 1);
    EXPECT_EQ(t.samples[0], moved);
    EXPECT_EQ(track(t, 0), (Track{4, 5, 6}));
    EXPECT_EQ(t.numsamples, 3);
    EXPECT_EQ(t.samplerate, 22050);
    EXPECT_EQ(t.loopend, 2);
    // Both release cleanly: no block is shared.
    EXPECT_EQ(VORAL_freesinfo(split), 1);

    // The first split left one track, which is too few for another.
    EXPECT_EQ(VORAL_filtersplitsinfo(sinfo), nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "Can't split a sample with 1 channel or less.");
    // The source still has a single track here, so the message also shows that the timbre count is
    // checked before the channel count.
    sinfo->numtimbres = 2;
    EXPECT_EQ(VORAL_filtersplitsinfo(sinfo), nullptr);
    EXPECT_STREQ(VORAL_lasterror(), "Can't split a multi-timbral source.");
    // Only one timbre was built, so the count is restored before the release.
    sinfo->numtimbres = 1;
    VORAL_freesinfo(sinfo);

    SINFO* stereo = sinfowithtracks({{1}, {2}});
    gfault_allocfailafter(0);
    EXPECT_EQ(VORAL_filtersplitsinfo(stereo), nullptr);
    gfault_reset();
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate an SINFO structure.");
    // A failed split leaves the source with both of its tracks.
    EXPECT_EQ(stereo->timbre[0].numchannels, 2);
    VORAL_freesinfo(stereo);
}

// The source's other blocks of the moved track are not shared with the
// result and not left unreleased.
TEST(TrackFilters, SplitReleasesTheMovedTracksOtherBlocks) {
    SINFO* sinfo = sinfowithtracks({{1}, {2}});
    STIMBRE* t = &sinfo->timbre[0];
    // This block belongs to the track that moves. Neither sound may point to it afterwards.
    t->encoded[1] = static_cast<uint8_t*>(galloc(8));
    t->encodedsize[1] = 8;
    // This one belongs to the timbre and not to a track, so it stays with the source and the new
    // sound has none.
    t->scaletable18 = static_cast<uint8_t*>(galloc(128));
    SINFO* split = VORAL_filtersplitsinfo(sinfo);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(t->encoded[1], nullptr);
    EXPECT_EQ(split->timbre[0].encoded[1], nullptr);
    EXPECT_EQ(split->timbre[0].scaletable18, nullptr);
    EXPECT_NE(t->scaletable18, nullptr);
    VORAL_freesinfo(split);
    VORAL_freesinfo(sinfo);
}

}  // namespace
