// The 16-bit interleaver against a loop written here, and its vector form
// against its plain twin, over one to four tracks, both byte orders,
// counts around its eight-frame steps and the extreme 16-bit values.
#include <gtest/gtest.h>

#include <vector>

#include "sound/core/interleave16.h"

namespace {

// Interleaves generated 16-bit tracks and compares the bytes with a simple loop and, where SSE2 is
// built in, the two kernels with each other. Both tests go through interleaved, which gives the
// function under test a buffer with three marked bytes behind the data, so writing too far fails
// the comparison. The counts reach an empty input, whole steps of eight and leftovers, such as
// 1001 = 125 * 8 + 1.
const int64_t counts[] = {0, 1, 7, 8, 9, 15, 16, 17, 1001};

std::vector<std::vector<int16_t>> maketracks(int ntracks, int64_t count) {
    std::vector<std::vector<int16_t>> tracks(static_cast<size_t>(ntracks),
                                             std::vector<int16_t>(static_cast<size_t>(count)));
    // Shifting the pattern by t makes neighbouring tracks differ in the same frame, so swapped
    // tracks show. Frame 0 holds -32768, 32767, -1 and, in track 3, 3 * 977 - 32768 = -29837.
    for (int t = 0; t < ntracks; ++t)
        for (int64_t i = 0; i < count; ++i)
            tracks[size_t(t)][size_t(i)] = int16_t((i + t) % 7 == 0   ? -32768
                                                   : (i + t) % 7 == 1 ? 32767
                                                   : (i + t) % 7 == 2 ? -1
                                                                      : int((i * 40503 + t * 977) % 65536) - 32768);
    return tracks;
}

// Runs the interleaver `fn` over the tracks into a buffer with a marked tail.
template <class FN>
std::vector<uint8_t> interleaved(FN fn, const std::vector<std::vector<int16_t>>& tracks, int64_t count, bool big) {
    const int16_t* pointers[4] = {};
    for (size_t t = 0; t < tracks.size(); ++t) pointers[t] = tracks[t].data();
    std::vector<uint8_t> out(size_t(count) * tracks.size() * 2 + 3, 0xA5);
    fn(pointers, int(tracks.size()), count, big, out.data());
    return out;
}

}  // namespace

TEST(Interleave16, MatchesAByteLoop) {
    for (int ntracks = 1; ntracks <= 4; ++ntracks) {
        for (int64_t count : counts) {
            for (bool big : {false, true}) {
                auto tracks = maketracks(ntracks, count);
                std::vector<uint8_t> want;
                for (int64_t i = 0; i < count; ++i) {
                    for (int t = 0; t < ntracks; ++t) {
                        // Made unsigned first so the shift brings in no sign bits: -32768 becomes
                        // 0x8000, written 00 80 in little-endian order and 80 00 in big-endian.
                        uint16_t v = uint16_t(tracks[size_t(t)][size_t(i)]);
                        uint8_t lo = uint8_t(v & 0xFF), hi = uint8_t(v >> 8);
                        want.push_back(big ? hi : lo);
                        want.push_back(big ? lo : hi);
                    }
                }
                // The marked tail is expected unchanged, also for a count of 0, where it is the
                // whole buffer.
                want.insert(want.end(), 3, 0xA5);
                EXPECT_EQ(interleaved(interleave16, tracks, count, big), want)
                    << ntracks << " tracks, " << count << " frames, big " << big;
            }
        }
    }
}

TEST(Interleave16, KernelsAgree) {
#if !VORAL_SSE2
    GTEST_SKIP() << "built with the plain kernels only";
#else
    for (int ntracks = 1; ntracks <= 4; ++ntracks) {
        for (int64_t count : counts) {
            for (bool big : {false, true}) {
                auto tracks = maketracks(ntracks, count);
                EXPECT_EQ(interleaved(sse2::interleave16, tracks, count, big),
                          interleaved(plain::interleave16, tracks, count, big))
                    << ntracks << " tracks, " << count << " frames, big " << big;
            }
        }
    }
#endif
}
