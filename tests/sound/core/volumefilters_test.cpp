// Volume: the product truncated toward zero and clamped to 16 bits.
#include <gtest/gtest.h>

#include "sound/core/filterfixture.h"

namespace {

// Scales constant or hand-set samples by a percentage and compares the result in each track and
// each timbre. The table drives the rounding and clamping cases; the second test covers a sound
// with two timbres.
struct VOLUMECASE {
    int16_t in;
    int32_t percentage;
    int16_t out;
};

// -3 at 50% is -1.5 and gives -1; -32768 at -100% is 32768 and clamps to 32767. 32767 times
// 2000000000 is far beyond 32 bits, so the product must be formed in a wider type.
TEST(VolumeFilter, TruncatesAndClamps) {
    const VOLUMECASE cases[] = {
        {30000, 150, 32767}, {-30000, 150, -32768},      {-3, 50, -1},
        {3, 50, 1},          {-32768, -100, 32767},      {1000, 0, 0},
        {-7, 10, 0},         {32767, 2000000000, 32767}, {-32768, 2000000000, -32768},
    };
    for (const VOLUMECASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " at " + std::to_string(c.percentage) + "%");
        SINFO* sinfo = sinfowithtracks({{c.in}, {c.in}});
        EXPECT_EQ(VORAL_filtervolumesinfo(sinfo, c.percentage), 1);
        EXPECT_EQ(sinfo->timbre[0].samples[0][0], c.out);
        EXPECT_EQ(sinfo->timbre[0].samples[1][0], c.out);
        VORAL_freesinfo(sinfo);
    }
}

TEST(VolumeFilter, EveryTimbreOfTheSinfo) {
    SINFO* sinfo = sinfowithtracks({{100, 200}});
    sinfo->numtimbres = 2;
    STIMBRE* second = &sinfo->timbre[1];
    // The counts are set before VORAL_allocsamples, which is given nothing but the timbre to size
    // the buffers from.
    second->numchannels = 1;
    second->numsamples = 1;
    VORAL_allocsamples(second);
    second->samples[0][0] = -400;
    EXPECT_EQ(VORAL_filtervolumesinfo(sinfo, 25), 1);
    EXPECT_EQ(track(sinfo->timbre[0], 0), (std::vector<int16_t>{25, 50}));
    EXPECT_EQ(second->samples[0][0], -100);
    VORAL_freesinfo(sinfo);
}

}  // namespace
