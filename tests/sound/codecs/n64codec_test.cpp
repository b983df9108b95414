// N64 ADPCM: worked frames of the encoder, the codebook design, the
// exporter's bytes, codebook and loop state, and the decoder and import
// row against the encoder's own closed-loop reconstruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64export.h"
#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "support/faultinject.h"
#include "support/gfile.h"
#include "support/gmem.h"
#include "testutil/testutil.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "tests/sound/codecs/n64signal.h"

namespace {

typedef std::vector<uint8_t> Bytes;
typedef std::vector<int16_t> Samples;

Bytes frame(std::initializer_list<int> bytes) { return Bytes(bytes.begin(), bytes.end()); }

// Tables of a one-predictor codebook whose every row is given.
struct ONEPREDICTOR {
    explicit ONEPREDICTOR(std::vector<int16_t> entries) {
        tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
        n64tablesfrombook(entries.data(), 1, tables);
    }
    ~ONEPREDICTOR() { n64freetables(tables); }
    N64TABLES* tables;
};

// Every sample predicted as the one before it: c1 = 1.0, c2 = 0.
std::vector<int16_t> previoussample() {
    std::vector<int16_t> entries(16, 0);
    for (int k = 0; k < 8; k++) entries[8 + k] = 2048;
    return entries;
}

Bytes encodeframe(const Samples& x, int32_t state[16], const N64TABLES* tables) {
    Bytes out(9, 0xEE);
    EXPECT_EQ(sencoden64(x.data(), out.data(), int(x.size()), state, tables), 0);
    return out;
}

TEST(N64Encoder, WorkedFrames) {
    ONEPREDICTOR zero(std::vector<int16_t>(16, 0));
    ONEPREDICTOR previous(previoussample());
    struct {
        const char* what;
        const N64TABLES* tables;
        Samples x;
        int32_t history;  // state[14] and state[15]
        Bytes expected;
    } cases[] = {
        {"silence", zero.tables, Samples(16, 0), 0, Bytes(9, 0)},
        {"8 needs one halving", zero.tables, {8}, 0, frame({0x10, 0x40, 0, 0, 0, 0, 0, 0, 0})},
        {"-8 fits at scale 0", zero.tables, {-8}, 0, frame({0x00, 0x80, 0, 0, 0, 0, 0, 0, 0})},
        {"7 fits at scale 0", zero.tables, {7, -1}, 0, frame({0x00, 0x7F, 0, 0, 0, 0, 0, 0, 0})},
        // a ramp of 127 a sample: at scale 4 the second code would need 9,
        // two beyond 7, so the frame is quantised again at scale 5; the
        // last residual, 112, is 3.5 steps and rounds toward zero
        {"retry at the next scale",
         previous.tables,
         {127, 254, 381, 508, 635, 762, 889, 1016, 1143, 1270, 1397, 1524, 1651, 1778, 1905, 2032},
         0,
         frame({0x50, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x43})},
        // from -32768 to 32767: the residual is clamped to 32767 for the
        // scale search (scale 12); the retry stays at 12 and still clamps
        {"second overflow stays", previous.tables, {32767}, -32768, frame({0xC0, 0x71, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (auto& c : cases) {
        int32_t state[16] = {};
        state[14] = state[15] = c.history;
        EXPECT_EQ(encodeframe(c.x, state, c.tables), c.expected) << c.what;
    }
}

TEST(N64Encoder, ReconstructionIsTheUnclampedState) {
    ONEPREDICTOR previous(previoussample());
    int32_t state[16] = {};
    state[14] = state[15] = -32768;
    encodeframe({32767}, state, previous.tables);
    EXPECT_EQ(state[0], -32768 + 7 * 4096);
    EXPECT_EQ(state[1], 0);

    // 767 above 32000 at scale 7 rounds up to 6 * 128 = 768: the
    // reconstruction 32768 is kept as it is, and predicts the next frame.
    int32_t over[16] = {};
    over[14] = over[15] = 32000;
    EXPECT_EQ(encodeframe(Samples(16, 32767), over, previous.tables), frame({0x70, 0x60, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(over, over + 16), std::vector<int32_t>(16, 32768));
    EXPECT_EQ(encodeframe(Samples(16, 32767), over, previous.tables), frame({0x00, 0xF0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(N64Encoder, MoreThanSixteenSamplesFail) {
    ONEPREDICTOR zero(std::vector<int16_t>(16, 0));
    Samples x(17, 100);
    Bytes out(9, 0xEE);
    int32_t state[16] = {};
    VORAL_reporterror("No Error");
    EXPECT_EQ(sencoden64(x.data(), out.data(), 17, state, zero.tables), -1);
    EXPECT_STREQ(VORAL_lasterror(), "sencoden64 - MAXFRAMES > 16.\n");
    EXPECT_EQ(out, Bytes(9, 0xEE));
}

TEST(N64Encoder, FirstOfEqualEnergiesWins) {
    // Four predictors; the second and third equally good, the third later.
    std::vector<int16_t> book(64, 0);
    for (int p = 1; p < 3; p++)
        for (int k = 0; k < 8; k++) book[16 * p + 8 + k] = 2048;
    N64TABLES* tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
    n64tablesfrombook(book.data(), 4, tables);
    int32_t state[16] = {};
    state[15] = 1000;
    Bytes out = encodeframe(Samples(16, 1000), state, tables);
    EXPECT_EQ(out[0], 0x01);  // predictor 1, scale 0, all residuals 0
    EXPECT_EQ(Bytes(out.begin() + 1, out.end()), Bytes(8, 0));
    n64freetables(tables);
}

struct DESIGNED {
    explicit DESIGNED(const Samples& x) { EXPECT_EQ(n64designbook(x.data(), int32_t(x.size()), book, &tables), 1); }
    ~DESIGNED() { n64freetables(tables); }
    int16_t book[64];
    N64TABLES* tables = nullptr;
};

TEST(N64Codebook, SilenceAndShortSoundsGiveTheZeroBook) {
    Samples quiet(1000, 0);
    quiet[300] = 3;  // frame energy 9: too quiet to analyse
    for (const Samples& x : {Samples(1000, 0), Samples(16, 20000), Samples(1, -5), quiet}) {
        DESIGNED d(x);
        EXPECT_EQ(std::vector<int16_t>(d.book, d.book + 64), std::vector<int16_t>(64, 0)) << x.size();
    }
}

TEST(N64Codebook, ASineIsPredictedByItsRecurrence) {
    // x[n] = 2 cos(w) x[n-1] - x[n-2]: c1[0] = 2 cos(w), c2[0] = -1 (the
    // reflection coefficient clamped just inside the unit circle).
    const double w = 2 * M_PI * 440 / 22050;
    Samples x(4000);
    for (size_t i = 0; i < x.size(); i++) x[i] = int16_t(std::lround(12000 * std::sin(w * double(i))));
    DESIGNED d(x);
    EXPECT_NEAR(d.book[8], std::lround(4096 * std::cos(w)), 2);
    EXPECT_NEAR(d.book[0], -2048, 1);
    // c1[1] = c1[0]^2 + c2[0]: the response one step further
    double c1 = d.book[8] / 2048.0, c2 = d.book[0] / 2048.0;
    EXPECT_NEAR(d.book[9] / 2048.0, c1 * c1 + c2, 0.002);
    // Every frame has the same predictor: the split copies are left
    // without frames and become (1, 0, 0), all-zero rows.
    EXPECT_EQ(std::vector<int16_t>(d.book + 16, d.book + 64), std::vector<int16_t>(48, 0));
    // Encoded with its codebook the sine comes back clean.
    n64test::ROUNDTRIP r = n64test::roundtrip(x, d.tables);
    EXPECT_GT(adpcmtest::snrdb(x, r.decoded), 40.0);
}

TEST(N64Codebook, DesignIsPinned) {
    // The codebook and frames of a fixed signal, byte for byte; the design
    // runs on doubles in a fixed order, so this holds on every machine.
    Samples x = adpcmtest::musiclike(20000, 3);
    DESIGNED d(x);
    EXPECT_EQ(
        std::vector<int16_t>(d.book, d.book + 16),
        (std::vector<int16_t>{1013, 422, 677, 490, 539, 467, 461, 423, 852, 1368, 991, 1089, 944, 932, 855, 817}));
    n64test::ROUNDTRIP r = n64test::roundtrip(x, d.tables);
    EXPECT_EQ(adpcmtest::fnv1a(r.encoded), 15289540968326264493u);
}

// A timbre over the given tracks, with states and offsets.
struct N64FIXTURE {
    explicit N64FIXTURE(std::vector<Samples> tracks) : data(std::move(tracks)) {
        VORAL_initsound(&timbre);
        timbre.samplerep = SREP_N64_BLK;
        timbre.numchannels = int8_t(data.size());
        timbre.numsamples = int32_t(data[0].size());
        for (size_t t = 0; t < data.size(); t++) timbre.samples[t] = data[t].data();
        EXPECT_EQ(VORAL_allocstates(states), 0);
    }
    ~N64FIXTURE() {
        VORAL_freestates(states);
        for (int t = 0; t < VORAL_MAXTRACKS; t++) {
            if (timbre.book[t]) gfree(timbre.book[t]);
            if (timbre.loopstate[t]) gfree(timbre.loopstate[t]);
        }
    }
    Bytes tomemory(int32_t* size) {
        uint8_t* block = nullptr;
        *size = exporttomemory(&block, timbre.numsamples, 0, states, offsets, &timbre);
        Bytes out;
        if (*size > 0) {
            out.assign(block, block + *size);
            gfree(block);
        }
        return out;
    }
    Bytes tofile(int32_t* size) {
        testutil::TempDir dir;
        GFILE* file = gwopen(dir.file("out.bin").c_str());
        *size = isexportsamples(file, nullptr, 0, timbre.numsamples, 0, states, offsets, &timbre);
        gclose(file);
        return *size != 0 ? testutil::readfile(dir.file("out.bin")) : Bytes();
    }
    std::vector<Samples> data;
    STIMBRE timbre;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    int32_t offsets[VORAL_MAXTRACKS] = {};
};

int16_t bookentry(const uint8_t* book, int i) { return int16_t(uint16_t(book[2 * i] << 8 | book[2 * i + 1])); }

TEST(N64Export, HundredSamplesAreSevenFramesWithAZeroFilledLast) {
    Samples x = adpcmtest::musiclike(100, 5);
    N64FIXTURE f({x});
    int32_t size;
    Bytes out = f.tomemory(&size);
    ASSERT_EQ(size, 63);
    EXPECT_EQ(f.timbre.encodedsize[0], 63);
    EXPECT_EQ(f.timbre.bookorder[0], 2);
    EXPECT_EQ(f.timbre.booknpred[0], 4);
    ASSERT_EQ(f.timbre.booksize[0], 128);
    EXPECT_EQ(f.timbre.loopstate[0], nullptr);

    // The codebook is designed from the 100 samples, the frames encoded
    // from a zero state; the last holds samples 96..99 and 12 zeros.
    DESIGNED d(x);
    for (int i = 0; i < 64; i++) EXPECT_EQ(bookentry(f.timbre.book[0], i), d.book[i]) << i;
    Samples padded(x);
    padded.resize(112, 0);
    int32_t state[16] = {};
    Bytes expected;
    for (int s = 0; s < 112; s += 16) {
        Bytes b = encodeframe(Samples(padded.begin() + s, padded.begin() + s + 16), state, d.tables);
        expected.insert(expected.end(), b.begin(), b.end());
    }
    EXPECT_EQ(out, expected);
}

TEST(N64Export, LoopStateFollowsTheFrameHoldingTheLoopStart) {
    Samples x = adpcmtest::musiclike(80, 7);
    for (auto& v : x) v = int16_t(v > 16383 ? 32767 : v < -16384 ? -32768 : v * 2);  // some overshoot
    N64FIXTURE f({x, Samples(80, 0)});
    for (int t = 0; t < 4; t++) {
        f.states[t]->vagloopstart = 40;
        f.states[t]->vagloopend = 70;
    }
    int32_t size;
    Bytes out = f.tomemory(&size);
    ASSERT_EQ(size, 90);
    EXPECT_EQ(f.timbre.encodedsize[0], 45);

    DESIGNED d(x);
    int32_t state[16] = {};
    for (int s = 0; s <= 32; s += 16) encodeframe(Samples(x.begin() + s, x.begin() + s + 16), state, d.tables);
    ASSERT_EQ(f.timbre.loopstatesize[0], 32);
    for (int i = 0; i < 16; i++) {
        int32_t v = state[i] > 32767 ? 32767 : state[i] < -32767 ? -32767 : state[i];
        EXPECT_EQ(bookentry(f.timbre.loopstate[0], i), v) << i;
    }
    // The silent track's loop state is zeros.
    ASSERT_EQ(f.timbre.loopstatesize[1], 32);
    EXPECT_EQ(Bytes(f.timbre.loopstate[1], f.timbre.loopstate[1] + 32), Bytes(32, 0));

    // Without a loop end no loop state is kept.
    N64FIXTURE unlooped({x});
    unlooped.states[0]->vagloopstart = 40;
    unlooped.states[0]->vagloopend = 0;
    unlooped.tomemory(&size);
    EXPECT_EQ(unlooped.timbre.loopstate[0], nullptr);
    EXPECT_EQ(unlooped.timbre.loopstatesize[0], 0);
}

TEST(N64Export, SilentSoundHasTheZeroCodebookAndZeroFrames) {
    N64FIXTURE f({Samples(300, 0)});
    int32_t size;
    Bytes out = f.tomemory(&size);
    ASSERT_EQ(size, 19 * 9);
    EXPECT_EQ(out, Bytes(19 * 9, 0));
    EXPECT_EQ(Bytes(f.timbre.book[0], f.timbre.book[0] + 128), Bytes(128, 0));
}

TEST(N64Export, ReexportReplacesTheBlocksAndAllocationFailuresReport) {
    Samples x = adpcmtest::musiclike(500, 2), y = adpcmtest::musiclike(500, 3);
    for (int tracks = 1; tracks <= 2; tracks++) {
        std::vector<Samples> data = {x, y};
        data.resize(size_t(tracks));
        auto loop = [](N64FIXTURE& g) {
            for (int t = 0; t < 2; t++) {
                g.states[t]->vagloopstart = 100;
                g.states[t]->vagloopend = 400;
            }
        };
        N64FIXTURE f(data);
        loop(f);
        int32_t size;
        Bytes first = f.tomemory(&size);
        Bytes again = f.tomemory(&size);  // the old codebooks and loop states are released
        EXPECT_EQ(first, again);
        auto same = [&](N64FIXTURE& g, const Bytes& out) {
            EXPECT_EQ(out, first);
            for (int t = 0; t < tracks; t++) {
                EXPECT_EQ(Bytes(g.timbre.book[t], g.timbre.book[t] + 128),
                          Bytes(f.timbre.book[t], f.timbre.book[t] + 128));
                EXPECT_EQ(Bytes(g.timbre.loopstate[t], g.timbre.loopstate[t] + 32),
                          Bytes(f.timbre.loopstate[t], f.timbre.loopstate[t] + 32));
            }
        };
        // every allocation from the n-th on refused: a clean failure
        // until there are enough
        for (int n = 0;; n++) {
            N64FIXTURE g(data);
            loop(g);
            gfault_allocfailafter(n);
            Bytes out = g.tomemory(&size);
            gfault_reset();
            if (size > 0) {
                same(g, out);
                break;
            }
            ASSERT_LT(n, 20);
        }
        // Only the n-th refused. Into memory, tracks are encoded in place;
        // to a file, stereo tracks side by side need memory for the second
        // track's frames, and without it go one at a time, with the same
        // bytes.
        for (bool file : {false, true}) {
            int survived = 0;
            for (int n = 0;; n++) {
                N64FIXTURE g(data);
                loop(g);
                gfault_allocfailonce(n);
                Bytes out = file ? g.tofile(&size) : g.tomemory(&size);
                bool fired = gfault_allocfailed();
                gfault_reset();
                if (size != 0) same(g, out);
                if (!fired) break;
                survived += size != 0;
                ASSERT_LT(n, 20);
            }
            EXPECT_EQ(survived, file ? tracks - 1 : 0) << tracks << " tracks, file " << file;
        }
    }
}

// However many tracks, side by side or not, each track's frames, codebook
// and loop state are those of the track exported alone.
TEST(N64Export, TracksAreEncodedAsAlone) {
    std::vector<Samples> tracks = {adpcmtest::musiclike(1000, 11), n64test::noise(1000, 12), n64test::square(1000, 13),
                                   adpcmtest::musiclike(1000, 14)};
    for (size_t count = 2; count <= 4; count++) {
        std::vector<Samples> data(tracks.begin(), tracks.begin() + long(count));
        N64FIXTURE together(data);
        for (size_t t = 0; t < count; t++) {
            together.states[t]->vagloopstart = 300;
            together.states[t]->vagloopend = 900;
        }
        int32_t size;
        Bytes all = together.tomemory(&size);
        Bytes alone;
        for (size_t t = 0; t < count; t++) {
            N64FIXTURE one({data[t]});
            one.states[0]->vagloopstart = 300;
            one.states[0]->vagloopend = 900;
            Bytes frames = one.tomemory(&size);
            alone.insert(alone.end(), frames.begin(), frames.end());
            EXPECT_EQ(Bytes(together.timbre.book[t], together.timbre.book[t] + 128),
                      Bytes(one.timbre.book[0], one.timbre.book[0] + 128));
            EXPECT_EQ(Bytes(together.timbre.loopstate[t], together.timbre.loopstate[t] + 32),
                      Bytes(one.timbre.loopstate[0], one.timbre.loopstate[0] + 32));
        }
        EXPECT_EQ(all, alone) << count << " tracks";
        EXPECT_EQ(together.timbre.encodedsize[0], 63 * 9);
    }
}

// Tracks are encoded two at a time, so a pair's frames report together;
// a short last frame reports the end of its track, never more.
TEST(N64Export, ProgressCoversEveryTrack) {
    static std::vector<int> seen;
    struct {
        std::vector<Samples> tracks;
        std::vector<int> expected;
    } cases[] = {
        {{Samples(64, 1), Samples(64, 2)}, {25, 50, 75, 100}},
        {{Samples(64, 1), Samples(64, 2), Samples(64, 3)}, {16, 33, 50, 66, 75, 83, 91, 100}},
        {{Samples(40, 1)}, {40, 80, 100}},
    };
    for (auto& c : cases) {
        seen.clear();
        VORAL_setprogress([](int p) { seen.push_back(p); });
        N64FIXTURE f(c.tracks);
        int32_t size;
        f.tomemory(&size);
        VORAL_setprogress(nullptr);
        EXPECT_EQ(seen, c.expected) << c.tracks.size() << " tracks";
    }
}

// The decoder gives back the encoder's state after every frame and its
// 16-bit clamp as output.
TEST(N64Decoder, FollowsTheEncodersReconstruction) {
    struct {
        const char* what;
        Samples x;
    } cases[] = {
        {"music", adpcmtest::musiclike(30000, 4)},
        {"noise", n64test::noise(20000, 9)},
        {"square", n64test::square(20000, 50)},
        {"square, fast", n64test::square(5000, 3)},
        {"silence", Samples(2000, 0)},
    };
    for (auto& c : cases) {
        DESIGNED d(c.x);
        n64test::ROUNDTRIP r = n64test::roundtrip(c.x, d.tables);
        EXPECT_TRUE(r.statesagree) << c.what;
        EXPECT_TRUE(r.outputagrees) << c.what;
    }
    // The square's reconstruction runs past 32767: the unclamped history
    // is what both sides carry.
    Samples sq = n64test::square(20000, 50);
    DESIGNED d(sq);
    EXPECT_GT(n64test::roundtrip(sq, d.tables).peak, 32767);
}

TEST(N64Decoder, PredictorOutsideTheBookIsRefused) {
    ONEPREDICTOR zero(std::vector<int16_t>(16, 0));
    int32_t state[16] = {};
    int16_t out[16];
    const uint8_t good[9] = {0x00, 0x12};
    const uint8_t bad[9] = {0x01, 0x12};
    EXPECT_EQ(n64decodeframe(good, out, state, zero.tables), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    EXPECT_EQ(n64decodeframe(bad, out, state, zero.tables), 0);
}

// Export through the dispatcher, then import the bytes from a file with
// the exported codebook in the states.
struct IMPORTED {
    IMPORTED(N64FIXTURE& f, const Bytes& bytes, int32_t count) {
        testutil::TempDir dir;
        testutil::writefile(dir.file("n64.bin"), bytes);
        GFILE* file = gopen(dir.file("n64.bin").c_str());
        EXPECT_EQ(VORAL_allocstates(states), 0);
        int16_t* buffers[VORAL_MAXTRACKS] = {};
        int32_t positions[VORAL_MAXTRACKS] = {};
        for (int t = 0; t < f.timbre.numchannels; t++) {
            tracks[t].assign(size_t(count), 0x5A5A);
            buffers[t] = tracks[t].data();
            states[t]->book = f.timbre.book[t];
            states[t]->booksize = f.timbre.booksize[t];
            states[t]->booknpred = f.timbre.booknpred[t];
            states[t]->bookorder = f.timbre.bookorder[t];
            states[t]->vagloopstart = f.states[t]->vagloopstart;
            states[t]->vagloopend = f.states[t]->vagloopend;
        }
        result = importsamples(file, positions, 0, 0, count, f.timbre.numchannels, SREP_N64_BLK, states, buffers);
        gclose(file);
    }
    ~IMPORTED() { VORAL_freestates(states); }
    int result;
    Samples tracks[VORAL_MAXTRACKS];
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
};

TEST(N64Import, StereoRoundTripWithLoopState) {
    Samples left = adpcmtest::musiclike(5003, 1), right = n64test::square(5003, 40);
    N64FIXTURE f({left, right});
    for (int t = 0; t < 2; t++) {
        f.states[t]->vagloopstart = 1000;
        f.states[t]->vagloopend = 5000;
    }
    int32_t size;
    Bytes bytes = f.tomemory(&size);
    ASSERT_EQ(size, 2 * 313 * 9);
    IMPORTED in(f, bytes, 5003);
    ASSERT_EQ(in.result, 1);
    for (int t = 0; t < 2; t++) {
        N64TABLES* tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
        int16_t book[64];
        for (int i = 0; i < 64; i++) book[i] = bookentry(f.timbre.book[t], i);
        n64tablesfrombook(book, 4, tables);
        n64test::ROUNDTRIP r = n64test::roundtrip(f.data[t], tables);
        n64freetables(tables);
        EXPECT_EQ(in.tracks[t], Samples(r.decoded.begin(), r.decoded.begin() + 5003)) << t;
        ASSERT_EQ(in.states[t]->loopstatesize, 32);
        EXPECT_EQ(Bytes(in.states[t]->loopstate, in.states[t]->loopstate + 32),
                  Bytes(f.timbre.loopstate[t], f.timbre.loopstate[t] + 32));
    }
}

TEST(N64Import, RefusalsAndShortData) {
    Samples x = adpcmtest::musiclike(160, 1);
    N64FIXTURE f({x});
    int32_t size;
    Bytes bytes = f.tomemory(&size);
    {
        IMPORTED in(f, Bytes(bytes.begin(), bytes.begin() + 50), 160);
        EXPECT_EQ(in.result, 0);
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't read N64 samples.");
    }
    {
        Bytes bad(bytes);
        bad[18] = 0x07;  // frame 2 names predictor 7
        IMPORTED in(f, bad, 160);
        EXPECT_EQ(in.result, 0);
        EXPECT_STREQ(VORAL_lasterror(), "N64 ADPCM frame names a predictor its codebook does not hold.");
        EXPECT_EQ(Samples(in.tracks[0].begin() + 32, in.tracks[0].end()), Samples(128, 0x5A5A));
    }
    // A track without a codebook (or one of another order) cannot be
    // decoded.
    f.timbre.bookorder[0] = 3;
    {
        IMPORTED in(f, bytes, 160);
        EXPECT_EQ(in.result, 0);
        EXPECT_STREQ(VORAL_lasterror(), "N64 ADPCM track has no usable codebook.");
    }
    f.timbre.bookorder[0] = 2;
    gfree(f.timbre.book[0]);
    f.timbre.book[0] = nullptr;
    IMPORTED in(f, bytes, 160);
    EXPECT_EQ(in.result, 0);
    EXPECT_STREQ(VORAL_lasterror(), "N64 ADPCM track has no usable codebook.");
}

}  // namespace

namespace {

// The frame encoder written out plainly from its description, in 64-bit
// integers, for the comparison below.
void naiveencode(const int16_t* in, int n, int32_t state[16], const int32_t rows[][8][10], int npred, uint8_t out[9]) {
    int64_t x[16] = {};
    for (int i = 0; i < n; i++) x[i] = in[i];
    auto openloop = [&](int p, int64_t e[16]) {
        for (int half = 0; half < 2; half++) {
            int64_t h2 = half ? x[6] : state[14], h1 = half ? x[7] : state[15];
            for (int k = 0; k < 8; k++) {
                int64_t sum = rows[p][k][0] * h2 + rows[p][k][1] * h1;
                for (int j = 0; j < k; j++) sum += rows[p][k][2 + j] * e[half * 8 + j];
                int64_t floordiv = sum >= 0 ? sum / 2048 : -((-sum + 2047) / 2048);
                int64_t r = x[half * 8 + k] - floordiv;
                const int64_t limit = int64_t{1} << 40;  // keeps the sums within 64 bits
                e[half * 8 + k] = r > limit ? limit : r < -limit ? -limit : r;
            }
        }
    };
    float best = 1e30f;
    int predictor = 0;
    for (int p = 0; p < npred; p++) {
        int64_t e[16];
        openloop(p, e);
        float energy = 0;
        for (int i = 0; i < 16; i++) energy += float(e[i]) * float(e[i]);
        if (energy < best) {
            best = energy;
            predictor = p;
        }
    }
    int64_t e[16];
    openloop(predictor, e);
    int64_t v = 0;
    for (int i = 0; i < 16; i++) {
        int64_t c = e[i] < -32768 ? -32768 : e[i] > 32767 ? 32767 : e[i];
        if ((c < 0 ? -c : c) > (v < 0 ? -v : v)) v = c;
    }
    int scale = 0;
    while ((v < -8 || v > 7) && scale < 13) {
        v /= 2;
        scale++;
    }
    scale = scale > 12 ? 12 : scale;
    int32_t saved[2] = {state[14], state[15]};
    int codes[16];
    for (int attempt = 0; attempt < 2; attempt++) {
        int64_t worst = 0;
        for (int half = 0; half < 2; half++) {
            int64_t h2 = half ? state[6] : saved[0], h1 = half ? state[7] : saved[1];
            int64_t d[8];
            for (int k = 0; k < 8; k++) {
                int64_t sum = rows[predictor][k][0] * h2 + rows[predictor][k][1] * h1;
                for (int j = 0; j < k; j++) sum += rows[predictor][k][2 + j] * d[j];
                int64_t prediction = sum >= 0 ? sum / 2048 : -((-sum + 2047) / 2048);
                double t = double(x[half * 8 + k] - prediction) / double(1 << scale);
                int64_t q = int64_t(t > 0 ? t + 0.4999999 : t - 0.4999999);
                int64_t c = q < -8 ? -8 : q > 7 ? 7 : q;
                worst = std::max(worst, c > q ? c - q : q - c);
                codes[half * 8 + k] = int(c);
                d[k] = c * (int64_t{1} << scale);
                int64_t r = d[k] + prediction;
                state[half * 8 + k] = int32_t(r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : r);
            }
        }
        if (attempt == 0 && worst >= 2)
            scale = std::min(scale + 1, 12);
        else
            break;
    }
    out[0] = uint8_t(scale << 4 | predictor);
    for (int i = 0; i < 16; i += 2) out[1 + i / 2] = uint8_t((codes[i] & 15) << 4 | (codes[i + 1] & 15));
}

TEST(N64Encoder, SideBySideSearchMatchesThePlainEncoder) {
    struct {
        const char* what;
        Samples x;
        std::vector<int16_t> book;  // empty: designed from x
        int32_t history;
    } cases[] = {
        {"music", adpcmtest::musiclike(20000, 6), {}, 0},
        {"noise", n64test::noise(8000, 3), {}, 0},
        {"square", n64test::square(8000, 21), {}, 0},
        // a runaway history: sums beyond 2^52 take the exact 64-bit path
        {"huge history", n64test::noise(64, 5), std::vector<int16_t>(64, 32767), INT32_MAX},
    };
    for (auto& c : cases) {
        DESIGNED d(c.x);
        N64TABLES* tables = d.tables;
        N64TABLES* given = nullptr;
        if (!c.book.empty()) {
            given = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
            n64tablesfrombook(c.book.data(), 4, given);
            tables = given;
        }
        int32_t ours[16] = {}, plain[16] = {};
        ours[14] = ours[15] = plain[14] = plain[15] = c.history;
        bool same = true;
        for (size_t s = 0; s < c.x.size() && same; s += 16) {
            int n = int(std::min<size_t>(16, c.x.size() - s));
            uint8_t a[9], b[9];
            sencoden64(&c.x[s], a, n, ours, tables);
            naiveencode(&c.x[s], n, plain, tables->row, 4, b);
            same = memcmp(a, b, 9) == 0 && memcmp(ours, plain, sizeof ours) == 0;
            EXPECT_TRUE(same) << c.what << " frame " << s / 16;
        }
        if (given) n64freetables(given);
    }
}

}  // namespace

namespace {

// A voice-like test signal: a pulse train at a gliding pitch through two
// integer resonators, in syllables separated by silence and by a faint
// hiss (frames too quiet for the design to analyse).
Samples voicelike(int32_t n) {
    Samples out(size_t(n), 0);
    int64_t y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    uint32_t seed = 77;
    int32_t phase = 0;
    for (int32_t i = 0; i < n; i++) {
        int32_t syllable = i % 6000;
        seed = seed * 1664525u + 1013904223u;
        int64_t excitation = 0;
        if (syllable < 4200) {
            int32_t period = 90 + syllable / 100;
            if (++phase >= period) {
                phase = 0;
                excitation = 6000;
            }
            excitation += int32_t(seed >> 26) - 32;
        } else if (syllable >= 5000) {
            out[size_t(i)] = int16_t(int32_t(seed >> 30) - 2);  // -2 .. 1
            continue;
        }
        // resonators: y = x + 1.8 y1 - 0.9 y2 and z = y + 1.2 z1 - 0.7 z2 (Q10)
        int64_t y = excitation + (1843 * y1 - 922 * y2) / 1024;
        int64_t z = y / 4 + (1229 * z1 - 717 * z2) / 1024;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
        int64_t v = z / 8;
        out[size_t(i)] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
    return out;
}

// The exported frames, codebooks and loop states of several signals,
// byte for byte: any change to the encoder's or the designer's results
// shows here.
TEST(N64Export, OutputIsPinned) {
    struct {
        const char* what;
        std::vector<Samples> tracks;
        int32_t loopstart;
        uint64_t hash;
    } cases[] = {
        {"music", {adpcmtest::musiclike(30001, 8), adpcmtest::musiclike(30001, 9)}, 20000, 1376251978623282317u},
        {"voice", {voicelike(40000)}, 0, 1111874275885347697u},
        {"noise", {n64test::noise(20000, 11)}, 17, 14678356495466826140u},
        {"square", {n64test::square(9000, 37)}, 1000, 4589747194018880532u},
        {"faint", {Samples(4000, 3)}, -1, 6898694991048289405u},
    };
    for (auto& c : cases) {
        N64FIXTURE f(c.tracks);
        for (size_t t = 0; t < c.tracks.size(); t++) {
            f.states[t]->vagloopstart = c.loopstart;
            f.states[t]->vagloopend = c.loopstart >= 0 ? f.timbre.numsamples - 1 : 0;
        }
        int32_t size;
        Bytes all = f.tomemory(&size);
        for (size_t t = 0; t < c.tracks.size(); t++) {
            all.insert(all.end(), f.timbre.book[t], f.timbre.book[t] + f.timbre.booksize[t]);
            if (f.timbre.loopstate[t])
                all.insert(all.end(), f.timbre.loopstate[t], f.timbre.loopstate[t] + f.timbre.loopstatesize[t]);
        }
        EXPECT_EQ(adpcmtest::fnv1a(all), c.hash) << c.what << " " << all.size();
    }
}

}  // namespace
