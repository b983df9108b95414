// MPEG decoding on many threads at once, each thread on the synthesis
// path it chose for itself: every decode equals the one-thread decode of
// that path. The stream is made by lame.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "mpegtestutil.h"

using namespace mpegtest;

TEST(MpegThreads, EachThreadDecodesOnItsOwnPath) {
    testutil::TempDir dir;
    testutil::RunResult made = testutil::run(
        "sox -n -r 44100 -c 2 -b 16 tone.wav synth 3 sine 330 sine 1200 vol 0.6 && "
        "lame --quiet -b 128 tone.wav tone.mp3",
        dir.path(), true);
    ASSERT_EQ(made.status, 0) << made.output;
    std::vector<uint8_t> stream = testutil::readfile(dir.file("tone.mp3"));

    std::vector<int16_t> expected[2];
    for (int path = 0; path < 2; path++) {
        PathGuard guard(path);
        expected[path] = decodestream(stream);
        ASSERT_FALSE(expected[path].empty());
    }
    // the two paths round differently, so a thread on the wrong one shows
    ASSERT_NE(expected[0], expected[1]);

    std::vector<std::vector<int16_t>> decoded(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &stream, &decoded] {
            PathGuard guard(t % 2);
            decoded[t] = decodestream(stream);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; t++) EXPECT_TRUE(decoded[t] == expected[t % 2]) << "thread " << t;
}
