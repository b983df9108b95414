// The dvi_int readers and exporter: byte layout for one and two channels,
// the sizes of the reads, a truncated file, and the dispatchers' rows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sound/codecs/dvi/dvicodec.h"
#include "sound/codecs/dvi/dviimport.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/gfile.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

using testutil::TempDir;
using bytes = std::vector<uint8_t>;

namespace {

// One codec state for each possible track, with p as the pointer table that the import and export
// calls take. p points into the same object, so a copied states4 would still refer to the states
// of the original.
struct states4 {
    SCOMPSTATE s[VORAL_MAXTRACKS];
    SCOMPSTATE* p[VORAL_MAXTRACKS];
    states4() {
        for (int i = 0; i < VORAL_MAXTRACKS; i++) {
            VORAL_resetstate(&s[i]);
            p[i] = &s[i];
        }
    }
};

// A linear congruential generator modulo 2^32, so a seed gives the same bytes on every run. The
// top byte is taken because the low bits of such a generator repeat after short periods.
bytes pseudorandom(size_t n, uint32_t seed) {
    bytes out(n);
    for (uint8_t& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

// Reads `count` samples per channel with the reader the dispatcher picks;
// `position` receives the file position after the read.
int readwith(const bytes& file, int channels, int32_t count, std::vector<int16_t> out[2], int32_t* position) {
    TempDir dir;
    testutil::writefile(dir.file("d.raw"), file);
    GFILE* f = gopen(dir.file("d.raw").c_str());
    states4 st;
    // Each buffer has one element more than the read should fill; ReadSizes checks that the 0x5555
    // there survives in out[0].
    out[0].assign(size_t(count) + 1, 0x5555);
    out[1].assign(size_t(count) + 1, 0x5555);
    int16_t* buffers[VORAL_MAXTRACKS] = {out[0].data(), out[1].data(), nullptr, nullptr};
    int32_t positions[VORAL_MAXTRACKS] = {};
    int result = importsamples(f, positions, 0, 0, count, channels, SREP_DVI_INT, st.p, buffers);
    *position = gtell(f);
    // The position has to be taken before this, while the handle is still open.
    gclose(f);
    return result;
}

}  // namespace

// Mono packs two samples to a byte, rounded up, so 2049 samples need 1025 bytes; stereo uses one
// byte per pair, so 513 need 513. The final position shows that nothing beyond those bytes was
// consumed.
TEST(DviRead, ReadSizes) {
    struct Case {
        int channels;
        int32_t count;
        int32_t bytesread;
    } cases[] = {
        {1, 3, 2}, {1, 2049, 512 + 512 + 1}, {1, 2048, 1024}, {1, 1, 1}, {2, 513, 512 + 1}, {2, 512, 512}, {2, 1, 1},
    };
    // Longer than the largest case needs, so the end of the file cannot be what stops a read.
    bytes file = pseudorandom(4096, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.count);
        std::vector<int16_t> out[2];
        int32_t position = 0;
        ASSERT_EQ(readwith(file, c.channels, c.count, out, &position), 1);
        EXPECT_EQ(position, c.bytesread);
        EXPECT_EQ(out[0][size_t(c.count)], 0x5555) << "wrote past the range";
    }
}

TEST(DviRead, NibbleOrderMatchesTheCodecStep) {
    bytes file = pseudorandom(3000, 7);
    std::vector<int16_t> out[2];
    int32_t position;
    ASSERT_EQ(readwith(file, 1, 5000, out, &position), 1);
    SCOMPSTATE s;
    VORAL_resetstate(&s);
    // Mono holds the earlier sample in the high nibble. Odd samples pass the byte unmasked,
    // leaving dvidecode to look at the low four bits alone.
    for (int32_t i = 0; i < 5000; i++)
        ASSERT_EQ(out[0][size_t(i)], dvidecode((i & 1) ? file[size_t(i / 2)] : file[size_t(i / 2)] >> 4, &s)) << i;

    ASSERT_EQ(readwith(file, 2, 1500, out, &position), 1);
    SCOMPSTATE l, r;
    VORAL_resetstate(&l);
    VORAL_resetstate(&r);
    // In stereo each byte is one moment in time, left high and right low, and each side needs its
    // own predictor state.
    for (int32_t i = 0; i < 1500; i++) {
        ASSERT_EQ(out[0][size_t(i)], dvidecode(file[size_t(i)] >> 4, &l)) << i;
        ASSERT_EQ(out[1][size_t(i)], dvidecode(file[size_t(i)] & 15, &r)) << i;
    }
}

TEST(DviRead, TruncatedAndEmptyFiles) {
    std::vector<int16_t> out[2];
    int32_t position;
    // two bytes where three are needed: the missing byte decodes as zeros,
    // the same on every run
    bytes file = {0x77, 0x77};
    ASSERT_EQ(readwith(file, 1, 6, out, &position), 1);
    // Four codes of 7, then two of 0. The first, at step 7, adds 0 + 7 + 3 + 1 = 11. A zero code
    // still adds an eighth of the step, so the output goes on rising: 240 + 19 = 259, then 259 +
    // 17 = 276.
    const int16_t expect[] = {11, 41, 104, 240, 259, 276};
    for (int i = 0; i < 6; i++) EXPECT_EQ(out[0][size_t(i)], expect[i]) << i;

    // Unlike the short file above, a file with no bytes at all makes the read fail.
    EXPECT_EQ(readwith(bytes(), 1, 6, out, &position), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read DVI samples.");
    EXPECT_EQ(readwith(bytes(), 2, 6, out, &position), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't read DVI samples.");
    // 600 bytes are plenty for six samples, so the refusal comes from the channel count.
    EXPECT_EQ(readwith(bytes(600, 0), 3, 6, out, &position), 0);
    EXPECT_STREQ(VORAL_lasterror(), "Unsupported sample import format.");
}

TEST(DviExport, LayoutSizesAndRoundTrip) {
    for (int channels : {1, 2}) {
        for (int32_t count : {1, 3, 4, 1001}) {
            SCOPED_TRACE(testing::Message() << channels << " x " << count);
            STIMBRE timbre;
            VORAL_initsound(&timbre);
            timbre.numchannels = int8_t(channels);
            timbre.numsamples = count;
            timbre.samplerep = SREP_DVI_INT;
            std::vector<int16_t> pcm[2];
            for (int c = 0; c < channels; c++) {
                pcm[c].resize(size_t(count));
                // A sawtooth from -10000 to 9999 whose sudden drops make the predictor lag; the
                // 7000 offset keeps the two tracks different, so swapped channels would show.
                for (int32_t i = 0; i < count; i++) pcm[c][size_t(i)] = int16_t((i * 331 + c * 7000) % 20000 - 10000);
                timbre.samples[c] = pcm[c].data();
            }
            states4 st;
            int32_t offsets[VORAL_MAXTRACKS] = {};
            uint8_t* block = nullptr;
            int32_t size = exporttomemory(&block, count, 0, st.p, offsets, &timbre);
            ASSERT_EQ(size, exportsize(count, SREP_DVI_INT, channels));
            ASSERT_EQ(size, channels == 1 ? (count + 1) / 2 : count);
            if (channels == 1 && (count & 1)) {
                // With 1001 samples the last byte holds sample 1000 in its high nibble, and the
                // unused low one must be zero.
                EXPECT_EQ(block[size - 1] & 15, 0);
            }

            bytes encoded(block, block + size);
            gfree(block);
            std::vector<int16_t> back[2];
            int32_t position;
            ASSERT_EQ(readwith(encoded, channels, count, back, &position), 1);
            // the decoder follows the encoder's predictor exactly
            for (int c = 0; c < channels; c++) {
                // The exporter began from reset states, so this encoder must too. Its codes are
                // ignored; just the predictor it leaves in hist1 is compared.
                SCOMPSTATE enc;
                VORAL_resetstate(&enc);
                for (int32_t i = 0; i < count; i++) {
                    dviencode(pcm[c][size_t(i)], &enc);
                    ASSERT_EQ(back[c][size_t(i)], enc.hist1) << "track " << c << " sample " << i;
                }
            }
        }
    }
}

TEST(DviExport, OtherChannelCountsAreRefused) {
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    std::vector<int16_t> pcm(10, 0);
    timbre.numchannels = 3;
    timbre.numsamples = 10;
    timbre.samplerep = SREP_DVI_INT;
    for (int c = 0; c < 3; c++) timbre.samples[c] = pcm.data();
    states4 st;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t memory[64];
    EXPECT_EQ(isexportsamples(nullptr, memory, 0, 10, 0, st.p, offsets, &timbre), 0);
    EXPECT_STREQ(VORAL_lasterror(), "DVI exporter cannot handle this numchannels.");
}

namespace {
// The callback carries no context, so its results gather here and must be cleared before each use.
std::vector<int> progresscalls;
void recordprogress(int percent) { progresscalls.push_back(percent); }
}  // namespace

TEST(DviExport, ProgressEvery65536Frames) {
    const int32_t count = 200000;
    std::vector<int16_t> pcm(count, 0);
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    timbre.numchannels = 2;
    timbre.numsamples = count;
    timbre.samplerep = SREP_DVI_INT;
    timbre.samples[0] = timbre.samples[1] = pcm.data();
    states4 st;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    progresscalls.clear();
    VORAL_setprogress(recordprogress);
    uint8_t* block = nullptr;
    EXPECT_EQ(exporttomemory(&block, count, 0, st.p, offsets, &timbre), count);
    // Removed so that later exports don't add to the list.
    VORAL_setprogress(nullptr);
    gfree(block);
    // Reports come at frames 0, 65536, 131072 and 196608 of 200000, with the percentage cut down:
    // 65536 gives 32.7, so 32. No closing 100 is expected.
    EXPECT_EQ(progresscalls, std::vector<int>({0, 32, 65, 98}));
}
