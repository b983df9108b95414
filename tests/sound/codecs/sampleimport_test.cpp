// The import dispatcher and its uncompressed readers on files built from
// bytes: conversions, layouts, positions, start frames, progress and the
// failure messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/codecs/sampleimport.h"
#include "testutil/testutil.h"

using testutil::TempDir;

namespace {

// Checks the import dispatcher by feeding it small files of known bytes and comparing the decoded
// tracks. A fixture writes the bytes to a temporary file, opens it, and sets up states and
// marker-filled buffers; its import method passes these to importsamples with the requested range
// and layout. The file, buffers and positions persist between calls on one fixture, so a test can
// import repeatedly or set later tracks' positions beforehand. Errors are checked through a result
// of 0 and the last error text.
typedef std::vector<uint8_t> Bytes;

// A file holding `bytes`, four compression states and four buffers of
// `frames` frames filled with a marker value.
class IMPORTFIXTURE {
public:
    IMPORTFIXTURE(const Bytes& bytes, int frames) {
        testutil::writefile(dir.file("data.bin"), bytes);
        file = gopen(dir.file("data.bin").c_str());
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(VORAL_allocstates(states), 0);
        for (int t = 0; t < VORAL_MAXTRACKS; ++t) {
            // The marker makes untouched frames visible, which the range, empty and short-data
            // tests rely on.
            storage[t].assign(frames, int16_t(0x5A5A));
            buffers[t] = storage[t].data();
        }
    }
    ~IMPORTFIXTURE() {
        // The destructor body runs before the members are destroyed, so the file is closed while
        // its temporary directory still exists.
        VORAL_freestates(states);
        gclose(file);
    }
    int import(int samplerep, int channels, int32_t start, int32_t count, int32_t position = 0,
               int32_t startframe = 0) {
        // Only the first position is set on each call; the others keep what the test or an earlier
        // import left in them.
        positions[0] = position;
        return importsamples(file, positions, startframe, start, count, channels, samplerep, states, buffers);
    }

    TempDir dir;
    GFILE* file = nullptr;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    std::vector<int16_t> storage[VORAL_MAXTRACKS];
    int32_t positions[VORAL_MAXTRACKS] = {};
};

TEST(ImportSamples, ConversionsOfEveryUncompressedRepresentation) {
    // Two tracks, three frames; the expected values per track.
    const Bytes bytes = {0x80, 0x00, 0x7F, 0xFF, 0x01, 0x02, 0x00, 0x80, 0xFF, 0x7F, 0x34, 0x12};
    // In little-endian order the bytes 0x7F 0xFF make 0xFF7F, or -129; in big-endian order they
    // make 32767. The 8-bit rows use just the first six bytes and scale by 256, with 128 taken off
    // first when unsigned: 0x01 gives (1 - 128) * 256 = -32512.
    struct {
        int samplerep;
        std::vector<int16_t> track0, track1;
    } cases[] = {
        {SREP_S16L_INT, {0x0080, 0x0201, 0x7FFF}, {-129, -32768, 0x1234}},
        {SREP_S16B_INT, {-32768, 0x0102, -129}, {0x7FFF, 0x0080, 0x3412}},
        {SREP_S16L_BLK, {0x0080, -129, 0x0201}, {-32768, 0x7FFF, 0x1234}},
        {SREP_S16B_BLK, {-32768, 0x7FFF, 0x0102}, {0x0080, -129, 0x3412}},
        {SREP_S8_INT, {-32768, 32512, 256}, {0, -256, 512}},
        {SREP_S8_BLK, {-32768, 0, 32512}, {-256, 256, 512}},
        {SREP_U8_INT, {0, -256, -32512}, {-32768, 32512, -32256}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(VORAL_samplerepshortname(c.samplerep));
        IMPORTFIXTURE f(bytes, 3);
        ASSERT_EQ(f.import(c.samplerep, 2, 0, 3), 1) << VORAL_lasterror();
        EXPECT_EQ(f.storage[0], c.track0);
        EXPECT_EQ(f.storage[1], c.track1);
    }
}

TEST(ImportSamples, EightBitEdges) {
    IMPORTFIXTURE f({0x80, 0x00, 0xFF}, 3);
    ASSERT_EQ(f.import(SREP_U8_INT, 1, 0, 3), 1);
    // Scaling only shifts, so the largest unsigned byte gives 127 * 256 = 32512 and not 32767.
    EXPECT_EQ(f.storage[0], (std::vector<int16_t>{0, -32768, 32512}));
    ASSERT_EQ(f.import(SREP_S8_INT, 1, 0, 3), 1);
    EXPECT_EQ(f.storage[0], (std::vector<int16_t>{-32768, 0, -256}));
}

TEST(ImportSamples, RangeLandsAtItsFramesOnly) {
    IMPORTFIXTURE f({1, 0, 2, 0, 3, 0}, 6);
    // The start of 2 moves the place in the buffer, not in the file: reading still begins with the
    // first sample, which lands at frame 2.
    ASSERT_EQ(f.import(SREP_S16L_INT, 1, 2, 3), 1);
    EXPECT_EQ(f.storage[0], (std::vector<int16_t>{0x5A5A, 0x5A5A, 1, 2, 3, 0x5A5A}));
}

TEST(ImportSamples, BlockPositionsPerTrack) {
    // Track 0 at 2, track 1 at 10 (explicit), track 2 straight after track 1.
    Bytes bytes = {9, 9, 1, 2, 9, 9, 9, 9, 9, 9, 5, 6, 7, 8};
    IMPORTFIXTURE f(bytes, 2);
    f.positions[1] = 10;
    // Position 0 on a later track means that it follows the previous one: track 1 takes bytes 10
    // and 11, so track 2 starts at 12.
    f.positions[2] = 0;
    ASSERT_EQ(f.import(SREP_S8_BLK, 3, 0, 2, 2), 1);
    EXPECT_EQ(f.storage[0], (std::vector<int16_t>{256, 512}));
    EXPECT_EQ(f.storage[1], (std::vector<int16_t>{5 * 256, 6 * 256}));
    EXPECT_EQ(f.storage[2], (std::vector<int16_t>{7 * 256, 8 * 256}));
}

TEST(ImportSamples, StartFrameAdvancesTheFirstPosition) {
    Bytes bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    IMPORTFIXTURE f(bytes, 1);
    // 10 frames of two 16-bit tracks: 40 bytes in
    ASSERT_EQ(f.import(SREP_S16B_INT, 2, 0, 1, 4, 10), 1);
    // The start frame is turned into bytes and written back: 4 + 10 frames * 2 tracks * 2 bytes =
    // 44. Each byte equals its own index, so the samples show where reading began.
    EXPECT_EQ(f.positions[0], 44);
    EXPECT_EQ(f.storage[0][0], 44 * 256 + 45);
    EXPECT_EQ(f.storage[1][0], 46 * 256 + 47);
    ASSERT_EQ(f.import(SREP_S8_INT, 2, 0, 1, 0, 10), 1);
    EXPECT_EQ(f.positions[0], 20);
    EXPECT_EQ(f.storage[0][0], 20 * 256);
    // Little-endian interleaved data has no start frame calculation, so a nonzero start frame is
    // refused, although the same format imports from frame 0.
    EXPECT_EQ(f.import(SREP_S16L_INT, 2, 0, 1, 0, 10), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported sample representation for computing startframedisk.");
}

TEST(ImportSamples, RefusedRowsAndTrackCounts) {
    IMPORTFIXTURE f(Bytes(16), 4);
    struct {
        int samplerep, channels;
    } cases[] = {{SREP_N64_BLK, 5}, {SREP_S16L_INT, 5}, {SREP_S16L_INT, 0}, {17, 1}, {-1, 1}};
    for (auto& c : cases) {
        VORAL_reporterror("No Error");
        EXPECT_EQ(f.import(c.samplerep, c.channels, 0, 4), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Unsupported sample import format.");
    }
}

TEST(ImportSamples, EmptyRangeSucceeds) {
    IMPORTFIXTURE f(Bytes(), 1);
    // The file is empty, so success shows that a count of 0 needs no data.
    for (int samplerep : {SREP_S16L_INT, SREP_S8_BLK, SREP_U8_INT, SREP_S16B_BLK})
        EXPECT_EQ(f.import(samplerep, 2, 0, 0), 1);
    EXPECT_EQ(f.storage[0][0], 0x5A5A);
}

TEST(ImportSamples, ShortDataKeepsTheFramesRead) {
    {
        // Five bytes hold two whole 16-bit samples; the odd byte is dropped and the import fails,
        // but the two frames read stay in the buffer.
        IMPORTFIXTURE f({1, 0, 2, 0, 3}, 4);
        EXPECT_EQ(f.import(SREP_S16L_INT, 1, 0, 4), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't read 16-bit samples from file.");
        EXPECT_EQ(f.storage[0], (std::vector<int16_t>{1, 2, 0x5A5A, 0x5A5A}));
    }
    {
        IMPORTFIXTURE f({1, 2, 3}, 4);
        EXPECT_EQ(f.import(SREP_S8_BLK, 1, 0, 4), 0);
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't read 8-bit samples from file.");
        EXPECT_EQ(f.storage[0], (std::vector<int16_t>{256, 512, 768, 0x5A5A}));
    }
}

TEST(ImportSamples, LongRunsMatchValueByValue) {
    // More than one internal run, odd track count.
    const int frames = 9000, channels = 3;
    Bytes bytes(frames * channels * 2);
    // i * 7 alone would repeat every 256 bytes; adding i >> 8 changes each stretch, so data taken
    // from the wrong run would not match.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
    IMPORTFIXTURE f(bytes, frames);
    ASSERT_EQ(f.import(SREP_S16B_INT, channels, 0, frames), 1);
    for (int i = 0; i < frames; ++i)
        for (int t = 0; t < channels; ++t) {
            // Frame 1 of track 2 is at byte 2 * (1 * 3 + 2) = 10.
            size_t k = 2 * (size_t(i) * channels + t);
            ASSERT_EQ(f.storage[t][i], int16_t(bytes[k] << 8 | bytes[k + 1])) << i << " " << t;
        }
}

std::vector<int> progressseen;
// The progress hook takes a plain function, which cannot capture, so the percentages go to a
// file-level vector.
void recordprogress(int percentage) { progressseen.push_back(percentage); }

TEST(ImportSamples, InterleavedProgressEvery4096Frames) {
    IMPORTFIXTURE f(Bytes(8193 * 2), 8193);
    progressseen.clear();
    VORAL_setprogress(recordprogress);
    ASSERT_EQ(f.import(SREP_U8_INT, 2, 0, 8193), 1);
    // Progress is measured against the last frame index, 8192, so frames 0, 4096 and 8192 give
    // exactly 0, 50 and 100.
    EXPECT_EQ(progressseen, (std::vector<int>{0, 50, 100}));
    // A single frame: its last index is 0, reported as 0 percent.
    progressseen.clear();
    // Here the divisor would be 0, so this case needs an answer of its own.
    ASSERT_EQ(f.import(SREP_U8_INT, 1, 0, 1), 1);
    EXPECT_EQ(progressseen, (std::vector<int>{0}));
    // Block readers stay quiet.
    progressseen.clear();
    ASSERT_EQ(f.import(SREP_S8_BLK, 1, 0, 8193), 1);
    EXPECT_TRUE(progressseen.empty());
    VORAL_setprogress(nullptr);
}

}  // namespace
