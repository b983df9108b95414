// N64 patches and banks in N64 ADPCM written by our writer and read back
// through our reader and decoder: every timbre's samples are the
// encoder's own reconstruction of what it was given, its codebooks and
// loop states are the exporter's, looped and stereo timbres and
// reconstructions past the 16-bit range included.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sound/codecs/n64/n64codec.h"
#include "sound/core/voralint.h"
#include "sound/formats/modulefixture.h"
#include "tests/sound/codecs/n64signal.h"

using namespace modulefixture;
using testutil::TempDir;

namespace {

// Three timbres: a mono one, a stereo looped one and a looped full-scale
// square wave (its reconstruction overshoots 16 bits).
SINFO* makeelement(uint32_t seed) {
    SINFO* sinfo = makesinfo(1, 22050, SREP_N64_BLK, testsignal(1000, 1, seed));
    SINFO* stereo = makesinfo(2, 11025, SREP_N64_BLK, testsignal(700, 2, seed + 1));
    SINFO* square = makesinfo(1, 32000, SREP_N64_BLK, n64test::square(333, 7 + int32_t(seed % 5)));
    sinfo->timbre[1] = stereo->timbre[0];
    sinfo->timbre[2] = square->timbre[0];
    gfree(stereo);
    gfree(square);
    sinfo->numtimbres = 3;
    sinfo->timbre[1].loopstart = 100;
    sinfo->timbre[1].loopend = 499;
    sinfo->timbre[2].loopstart = 40;
    sinfo->timbre[2].loopend = 300;
    return sinfo;
}

// What the reader must give for a timbre: the writer's loop-end filter,
// then per track the designed codebook (big-endian), the encoder's
// reconstruction clamped to 16 bits and, for a looped timbre, its state
// after the frame holding the loop start.
struct EXPECTED {
    int32_t numsamples = 0, loopstart = 0, loopend = 0;
    Samples samples;   // interleaved
    Samples original;  // what was encoded, interleaved
    std::vector<Bytes> books, loopstates;
};

EXPECTED expect(const STIMBRE& written) {
    SINFO* copy = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(copy);
    copy->timbre[0] = written;
    SINFO* owned = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    EXPECT_EQ(copysinfo(owned, copy), 1);
    gfree(copy);
    STIMBRE* t = &owned->timbre[0];
    EXPECT_EQ(VORAL_filtertruncateloopendsound(t, N64_FRAMESAMPLES), 1);
    EXPECTED e;
    e.numsamples = t->numsamples;
    e.loopstart = t->loopstart;
    e.loopend = t->loopend;
    e.original = interleaved(*t);
    std::vector<Samples> tracks(size_t(t->numchannels));
    for (int c = 0; c < t->numchannels; c++) {
        const int16_t* x = t->samples[c];
        int16_t book[N64_BOOKENTRIES];
        N64TABLES* tables;
        EXPECT_EQ(n64designbook(x, t->numsamples, book, &tables), 1);
        Bytes bookbytes;
        for (int16_t v : book) be(bookbytes, uint16_t(v), 2);
        e.books.push_back(bookbytes);
        int32_t state[N64_FRAMESAMPLES] = {};
        for (int32_t s = 0; s < t->numsamples; s += N64_FRAMESAMPLES) {
            int n = t->numsamples - s < N64_FRAMESAMPLES ? int(t->numsamples - s) : N64_FRAMESAMPLES;
            uint8_t frame[N64_FRAMEBYTES];
            EXPECT_EQ(sencoden64(x + s, frame, n, state, tables), 0);
            for (int i = 0; i < n; i++)
                tracks[size_t(c)].push_back(int16_t(state[i] > 32767 ? 32767 : state[i] < -32768 ? -32768 : state[i]));
            if (t->loopend > 0 && s / N64_FRAMESAMPLES == t->loopstart / N64_FRAMESAMPLES) {
                Bytes loopstate;
                for (int32_t v : state) be(loopstate, uint16_t(v > 32767 ? 32767 : v < -32767 ? -32767 : v), 2);
                e.loopstates.push_back(loopstate);
            }
        }
        n64freetables(tables);
    }
    for (int32_t i = 0; i < t->numsamples; i++)
        for (const Samples& track : tracks) e.samples.push_back(track[size_t(i)]);
    VORAL_freesinfo(owned);
    return e;
}

TEST(N64BankRoundTrip, PatchAndBankReadBackAsTheEncoderReconstructedThem) {
    TempDir dir;
    SINFO* first = makeelement(5);
    SINFO* second = makeelement(51);
    struct {
        int format;
        std::vector<std::pair<int, SINFO*>> elements;
    } cases[] = {
        {VORAL_FMT_N64PATCH, {{0, first}}},
        {VORAL_FMT_N64BANK, {{0, first}, {2, second}, {3, first}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string path = dir.file("x.bin"), error;
        ASSERT_EQ(writeelements(path, c.format, c.elements, &error), 1) << error;
        GFILE* file = gopen(path.c_str());
        ASSERT_EQ(VORAL_identify(file), c.format);
        SINSTANCE* instance = nullptr;
        ASSERT_GE(VORAL_open(file, &instance, c.format), 1);
        for (auto& e : c.elements) {
            SCOPED_TRACE(e.first);
            SINFO* sinfo = nullptr;
            ASSERT_EQ(VORAL_info(instance, &sinfo, e.first), 1) << VORAL_lasterror();
            ASSERT_EQ(VORAL_read(instance, sinfo, e.first), 1) << VORAL_lasterror();
            ASSERT_EQ(sinfo->numtimbres, 3);
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(k);
                const STIMBRE& r = sinfo->timbre[k];
                EXPECTED want = expect(e.second->timbre[k]);
                EXPECT_EQ(r.samplerep, SREP_N64_BLK);
                EXPECT_EQ(r.numchannels, e.second->timbre[k].numchannels);
                EXPECT_EQ(r.numsamples, want.numsamples);
                EXPECT_EQ(r.loopstart, want.loopstart);
                EXPECT_EQ(r.loopend, want.loopend);
                EXPECT_EQ(interleaved(r), want.samples);
                for (int t = 0; t < r.numchannels; t++) {
                    ASSERT_EQ(r.booksize[t], N64_BOOKBYTES);
                    EXPECT_EQ(r.booknpred[t], N64_NPRED);
                    EXPECT_EQ(r.bookorder[t], N64_ORDER);
                    EXPECT_EQ(Bytes(r.book[t], r.book[t] + N64_BOOKBYTES), want.books[size_t(t)]) << t;
                    if (want.loopend > 0) {
                        ASSERT_EQ(r.loopstatesize[t], N64_LOOPSTATEBYTES) << t;
                        EXPECT_EQ(Bytes(r.loopstate[t], r.loopstate[t] + N64_LOOPSTATEBYTES),
                                  want.loopstates[size_t(t)])
                            << t;
                    } else {
                        EXPECT_EQ(r.loopstate[t], nullptr);
                    }
                }
                // and the round trip is a fair copy of the sound
                double quality = snr(want.original, interleaved(r));
                EXPECT_GT(quality, k == 2 ? 10.0 : 30.0);  // measured: 11 and 33 dB
            }
            VORAL_freesinfo(sinfo);
        }
        EXPECT_EQ(VORAL_close(instance), 1);
        gclose(file);
    }
    VORAL_freesinfo(first);
    VORAL_freesinfo(second);
}

}  // namespace
