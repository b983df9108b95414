// The stereo splitter against a plain loop, over counts around its
// eight-frame steps and the extreme 16-bit values.
#include <gtest/gtest.h>

#include <vector>

#include "sound/core/splitframes.h"

// Splits interleaved 16-bit frames and checks that even-indexed samples reach the left buffer and
// odd ones the right. The first test judges the general entry point against the input itself, the
// second compares the plain and SSE2 kernels where both are built. Spare elements behind each
// output reveal writes past the end.
TEST(SplitStereo, MatchesAPlainLoop) {
    for (int64_t count : {0, 1, 7, 8, 9, 16, 23, 1000}) {
        std::vector<int16_t> frames(size_t(count) * 2);
        // Five is odd, so both extreme values land in both channels.
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = int16_t(i % 5 == 0 ? -32768 : i % 5 == 1 ? 32767 : int(i * 7919 % 65536) - 32768);
        std::vector<int16_t> left(size_t(count) + 1, 99), right(size_t(count) + 1, 99);
        splitstereo16(frames.data(), count, left.data(), right.data());
        for (int64_t f = 0; f < count; ++f) {
            ASSERT_EQ(left[size_t(f)], frames[size_t(2 * f)]) << count << " frame " << f;
            ASSERT_EQ(right[size_t(f)], frames[size_t(2 * f + 1)]) << count << " frame " << f;
        }
        EXPECT_EQ(left[size_t(count)], 99);
        EXPECT_EQ(right[size_t(count)], 99);
    }
}

TEST(SplitStereo, KernelsAgree) {
#if !VORAL_SSE2
    GTEST_SKIP() << "built with the plain kernels only";
#else
    for (int64_t count : {0, 1, 7, 8, 9, 15, 16, 17, 1000}) {
        std::vector<int16_t> frames(size_t(count) * 2);
        for (size_t i = 0; i < frames.size(); ++i) frames[i] = int16_t(int(i * 40503 % 65536) - 32768);
        // One vector holds left, a guard, right and a guard. For 8 frames, right starts at 9 and
        // the guards are 8 and 17, so one comparison covers everything.
        std::vector<int16_t> a(size_t(count) * 2 + 2, 7), b(size_t(count) * 2 + 2, 7);
        plain::splitstereo16(frames.data(), count, a.data(), a.data() + count + 1);
        sse2::splitstereo16(frames.data(), count, b.data(), b.data() + count + 1);
        ASSERT_EQ(a, b) << count << " frames";
    }
#endif
}
