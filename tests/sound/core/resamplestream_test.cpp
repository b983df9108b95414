// The resampler fed a piece at a time: one track's stream against the
// whole-buffer call and the plain resampler for every kernel, factor,
// length and piece size; the window form against VORAL_resamplesound and
// VORAL_filterdownsampletofitsound on whole timbres, with their errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "sound/core/filterfixture.h"
#include "sound/core/resample.h"
#include "sound/core/resamplereference.h"
#include "sound/core/resamplewindows.h"
#include "support/faultinject.h"

namespace {

using namespace resampletest;

// ---- one track

// The sizes of the pieces put in and taken out: a fixed size, or random
// sizes up to `size`; put, or written in place.
struct PIECES {
    // With `random` set this is the largest piece, and each is drawn from 1 up to it; otherwise it
    // is the size asked for every time, cut only where the track, the room or the outputs run
    // short.
    int32_t size;
    bool random;
    bool inplace;
};
// Pieces of 1 and 3 cross the window's fills in small steps, while a random piece of up to 9000
// can hold a whole track of the first test.
const PIECES piecesizes[] = {
    {1, false, false}, {3, false, false}, {4096, false, false}, {9000, true, false}, {5000, true, true}};

std::string kernelname(RESAMPLERUN run) {
    if (!run) return "table";
    if (run == resamplerun_plain) return "plain";
#if VORAL_SSE2
    if (run == resamplerun_sse2) return "sse2";
#endif
    // The pointers named here come from everykernel or runkernels, so what is left can only be the
    // AVX2 kernel.
    return "avx2";
}

// The table walk, then every run kernel this machine has.
std::vector<RESAMPLERUN> everykernel() {
    std::vector<RESAMPLERUN> kernels = {nullptr};
    for (RESAMPLERUN run : runkernels()) kernels.push_back(run);
    return kernels;
}

// The track through a stream, in pieces put and taken as `pieces` says;
// the stream must take every input and give every output. A sentinel
// after the outputs shows nothing is written past them.
Track streamed(double factor, const Track& x, int32_t count, bool interpolate, RESAMPLERUN run, PIECES pieces,
               uint32_t seed) {
    RESAMPLER resampler;
    // The stream is given a pointer to this resampler, so resamplerend waits until after the last
    // stream call.
    EXPECT_TRUE(resamplerbegin(&resampler, factor, interpolate, count, run));
    auto stream = std::make_unique<RESAMPLESTREAM>();
    const int32_t n = int32_t(x.size());
    resamplestreambegin(stream.get(), &resampler, n, count);
    std::mt19937 random(seed);
    // The smallest draw is 1, so a piece is never empty by chance; the stuck check below depends
    // on that.
    std::uniform_int_distribution<int32_t> size(1, pieces.size);
    auto next = [&] { return pieces.random ? size(random) : pieces.size; };
    Track y(size_t(count) + 1, int16_t(0x5555));
    int32_t consumed = 0, produced = 0;
    // Both conditions are needed: when few outputs are asked for, inputs are left after the last
    // output, and when many are, outputs are left after the last input.
    while (produced < count || consumed < n) {
        int32_t put = std::min(next(), n - consumed);
        if (pieces.inplace) {
            int32_t room = -1;
            // The samples go straight into the stream's own memory, so the piece is cut to the
            // room reported before the copy, and resamplestreamfilled then tells the stream how
            // many were written.
            int16_t* space = resamplestreamspace(stream.get(), &room);
            put = std::min(put, room);
            std::copy(x.begin() + consumed, x.begin() + consumed + put, space);
            resamplestreamfilled(stream.get(), put);
        } else {
            // The stream may accept fewer samples than offered, so the count it returns, not the
            // offer, moves the input on.
            put = resamplestreamput(stream.get(), x.data() + consumed, put);
        }
        consumed += put;
        int32_t taken = resamplestreamtake(stream.get(), y.data() + produced, std::min(next(), count - produced));
        produced += taken;
        // One of the two may be 0 in a round, as `put` is once the input has run out. Both at 0
        // means the round changed nothing, and the loop could go on for ever.
        if (put == 0 && taken == 0) {
            ADD_FAILURE() << "stuck at input " << consumed << " of " << n << ", output " << produced << " of " << count;
            break;
        }
    }
    EXPECT_EQ(resamplestreamput(stream.get(), x.data(), 1), 0) << "an input past the track's end";
    // Starting from -1 shows that the call itself set the room to 0.
    int32_t room = -1;
    resamplestreamspace(stream.get(), &room);
    EXPECT_EQ(room, 0) << "room past the track's end";
    EXPECT_EQ(resamplestreamtake(stream.get(), y.data(), 1), 0) << "an output past the last";
    EXPECT_EQ(y[size_t(count)], 0x5555);
    // The sentinel is dropped so that the result can be compared directly with a whole-buffer
    // track of `count` samples.
    y.resize(size_t(count));
    resamplerend(&resampler);
    return y;
}

Track whole(double factor, const Track& x, int32_t count, bool interpolate, RESAMPLERUN run) {
    // At least one element is made, so the call gets a real buffer even when no output is wanted;
    // the resize below restores the true length.
    Track y(size_t(std::max(count, 1)), 0);
    EXPECT_EQ(resamplebufferusing(factor, x.data(), y.data(), int32_t(x.size()), count, interpolate, run), count);
    y.resize(size_t(count));
    return y;
}

// Lengths around the window's fills (the first takes RESAMPLE_WINDOW -
// guard inputs, every later one a block's worth more) and around the
// window's size.
std::vector<int32_t> lengthsaround(double factor, int32_t longest) {
    RESAMPLEPLAN plan;
    EXPECT_TRUE(resampleplan(factor, false, &plan));
    std::vector<int32_t> lengths;
    for (int32_t n : {0, 1, 2, 37})
        if (n <= longest) lengths.push_back(n);
    // Each base is tried one below, exactly and one above, to catch a fill that is off by one.
    // Lengths that come out at zero or less, or above `longest`, are dropped, so for a factor with
    // a short limit the small lengths above may be all that is left.
    for (int32_t base : {int32_t(RESAMPLE_WINDOW) - plan.guard, RESAMPLE_WINDOW - plan.guard + plan.blockin,
                         RESAMPLE_WINDOW - plan.guard + 3 * plan.blockin, int32_t(RESAMPLE_WINDOW)})
        for (int32_t delta : {-1, 0, 1})
            if (base + delta > 0 && base + delta <= longest) lengths.push_back(base + delta);
    return lengths;
}

// Three results are compared in turn: the plain reference, the whole-buffer call and the stream.
// The first comparison settles a kernel's arithmetic, so a mismatch in the second points to how
// the stream cuts the track up. The asserts end the test at the first difference.
TEST(ResampleStream, EqualsTheWholeTrackForEveryKernelLengthAndPiece) {
    struct CASE {
        const char* name;
        double factor;
        int32_t longest;  // the longest track, for the factors that make or read many samples a block
    } cases[] = {
        {"44100 -> 22050", 0.5, 9000},
        {"44100 -> 48000", 48000 / 44100., 9000},
        {"8000 -> 44100", 44100 / 8000., 9000},
        {"48000 -> 11025", 11025 / 48000., 9000},
        {"22050 -> 44100", 2.0, 9000},
        {"same rate", 1.0, 9000},
        {"steepest accepted", 0.01620, 9000},
        {"1000 Hz from 44100", 1000 / 44100., 9000},
        {"300 times", 300.0, 40},
        {"largest accepted", 65536.0, 3},
    };
    const std::vector<RESAMPLERUN> kernels = everykernel();
    uint32_t seed = 40;
    for (const CASE& c : cases) {
        for (bool interpolate : {false, true}) {
            for (int32_t n : lengthsaround(c.factor, c.longest)) {
                seed++;
                // Odd seeds give full-scale noise, whose sums can reach the 16-bit clamp; even
                // seeds stay within -6001 to 6000.
                Track x = noise(n, seed, seed % 2 ? 32767 : 6000);
                // The count is cut to a whole number: 37 samples give 18 outputs at 0.5 and none
                // at 0.01620, where the stream must still take all 37.
                int32_t count = int32_t(c.factor * n);
                SCOPED_TRACE(std::string(c.name) + (interpolate ? " interpolated" : "") + ", " + std::to_string(n) +
                             " samples");
                Track reference = referenceresample(x, c.factor, count, interpolate);
                for (RESAMPLERUN run : kernels) {
                    SCOPED_TRACE(kernelname(run));
                    Track expected = whole(c.factor, x, count, interpolate, run);
                    ASSERT_EQ(expected, reference);
                    for (const PIECES& pieces : piecesizes) {
                        SCOPED_TRACE("pieces of " + std::string(pieces.random ? "up to " : "") +
                                     std::to_string(pieces.size) + (pieces.inplace ? " in place" : ""));
                        // The same seed drives the random piece sizes, so a failing case cuts the
                        // track the same way when it is run again.
                        ASSERT_EQ(streamed(c.factor, x, count, interpolate, run, pieces, seed), expected);
                    }
                }
            }
        }
    }
}

TEST(ResampleStream, LongTrackWithRowsOverEveryPhase) {
    // rows over all 16384 phases of 44.1 to 48 kHz, and a track much longer
    // than the window
    Track x = noise(200000, 7);
    // In the reference's arithmetic, 48000 / 44100 gives a timestep of 30106, which shares only a
    // factor of 2 with 32768, so the phase takes 16384 values before it repeats. 22050 / 44100
    // steps by 65536 and stays at phase 0.
    for (double factor : {48000 / 44100., 22050 / 44100.}) {
        // This gives 217687 outputs for the first factor and 100000 for the second.
        int32_t count = int32_t(factor * 200000);
        for (RESAMPLERUN run : runkernels()) {
            SCOPED_TRACE(kernelname(run) + " " + std::to_string(factor));
            Track expected = whole(factor, x, count, false, run);
            EXPECT_EQ(streamed(factor, x, count, false, run, {5000, true, false}, 3), expected);
        }
    }
}

TEST(ResampleStream, OutputCountsOtherThanTheFactorsOwn) {
    // fewer outputs than the factor gives: the inputs left over are taken
    // and weigh nothing; more: the tail is the response to silence
    Track x = noise(10000, 12, 20000);
    // The factor's own count is 5000. Output k sits at input 2k and, in the reference's walk, its
    // left wing reaches 63 samples further back, so from output 5032 on only silence is weighed
    // and 7000 tests a long empty tail.
    for (int32_t count : {0, 1, 4999, 5000, 5001, 7000}) {
        SCOPED_TRACE(count);
        for (const PIECES& pieces : piecesizes)
            EXPECT_EQ(streamed(0.5, x, count, false, resamplerunkernel(), pieces, 5),
                      whole(0.5, x, count, false, resamplerunkernel()));
    }
}

TEST(ResampleStream, RefusedFactorsGiveNoResampler) {
    RESAMPLER resampler;
    // The first two lie just outside 0.01620 and 65536, the limits the first test shows to be
    // accepted. No resamplerend follows a refused begin.
    for (double factor : {0.01619, 65537.0, 0.0, -1.0})
        EXPECT_FALSE(resamplerbegin(&resampler, factor, false, 10, nullptr));
}

// ---- the window form

// A sound's tracks handed out a window at a time, checking that windows
// come in order, and failing where asked to with a message of its own.
struct SOURCE {
    std::vector<Track> tracks;
    // Frames handed out so far, which is also where the next window must start; a failed window
    // leaves it unchanged.
    int32_t read = 0;
    int32_t failat = -1;  // the window holding this frame fails
    // Counted so that a test can show that opening reads nothing from the source.
    int32_t calls = 0;
    bool inorder = true;

    static int next(void* context, int32_t start, int32_t count, int16_t* out[VORAL_MAXTRACKS]) {
        SOURCE& s = *static_cast<SOURCE*>(context);
        s.calls++;
        // A wrong request is only noted here, and the test looks at the flag after all windows are
        // pulled.
        if (start != s.read || count <= 0 || start + count > int32_t(s.tracks[0].size())) s.inorder = false;
        // A window covers start up to but not including start + count, so the default of -1
        // matches no window that starts at 0 or later.
        if (s.failat >= start && s.failat < start + count) {
            VORAL_reporterror("the source broke");
            return 0;
        }
        for (size_t t = 0; t < s.tracks.size(); t++)
            std::copy(s.tracks[t].begin() + start, s.tracks[t].begin() + start + count, out[t]);
        s.read = start + count;
        return 1;
    }
    // The result points back to this object, so the SOURCE must stay where it is and outlive
    // whatever reads its windows.
    SOUNDWINDOWS windows() { return {next, this}; }
};

// A header-only timbre: what a reader describes before the first window.
STIMBRE headerof(const std::vector<Track>& tracks, int32_t rate, int32_t loopstart, int32_t loopend) {
    // Whatever is not set below stays zero, the encoded pointers among them, so the code under
    // test has to get its samples from the source.
    STIMBRE t = {};
    t.numchannels = int8_t(tracks.size());
    t.numsamples = tracks.empty() ? 0 : int32_t(tracks[0].size());
    t.samplerate = rate;
    t.loopstart = loopstart;
    t.loopend = loopend;
    return t;
}

// Every window of `resampled` for the timbre, `windowsize` frames at a
// time (0: random sizes); empty on failure. `source` may be checked for
// how far ahead it was read.
std::vector<Track> pullall(RESAMPLEDWINDOWS* resampled, const STIMBRE& timbre, int32_t windowsize, SOURCE* source,
                           double factor) {
    // The timbre must already have been through the open call, because numsamples is taken here as
    // the resampled length. A sound of no frames still gives one empty track per channel, so
    // callers tell failure by the number of tracks.
    std::vector<Track> out(size_t(timbre.numchannels), Track(size_t(timbre.numsamples)));
    const SOUNDWINDOWS* windows = VORAL_resampledwindows(resampled);
    std::mt19937 random(uint32_t(windowsize) + 1);
    std::uniform_int_distribution<int32_t> size(1, 6000);
    for (int32_t start = 0; start < timbre.numsamples;) {
        int32_t count = std::min(windowsize ? windowsize : size(random), timbre.numsamples - start);
        int16_t* tracks[VORAL_MAXTRACKS] = {};
        // Each window is written from the start of the buffer it is given, so the pointers move
        // along with `start`. Entries past the last track stay null.
        for (size_t t = 0; t < out.size(); t++) tracks[t] = out[t].data() + start;
        if (!windows->next(windows->context, start, count, tracks)) return {};
        start += count;
        // memory stays bounded: the source is read no further ahead than
        // one piece and one window past the inputs these outputs need
        if (source && start < timbre.numsamples) {
            // At factor 0.5, 2940 outputs cover 5880 inputs, and the windows and guards added are
            // the read-ahead allowed. The last window is left out because it reads the source to
            // its end.
            EXPECT_LE(source->read, int64_t(start / factor) + 2 * RESAMPLE_WINDOW + 2 * RESAMPLE_MAXGUARD)
                << "after " << start << " frames";
        }
    }
    return out;
}

TEST(ResampleWindows, EqualTheWholeSoundCall) {
    // The rows include loops of a single frame, loops that end on the sound's last frame, a sound
    // of no frames and one of a single frame. 715 Hz from 44100 is one step above the rate refused
    // further down.
    struct CASE {
        int from, to;
        int length, numtracks;
        int loopstart, loopend;
        bool interpolate;
    } cases[] = {
        {44100, 22050, 30000, 2, 100, 29000, false},
        {44100, 48000, 20000, 1, 0, 0, false},
        {8000, 44100, 5000, 3, 10, 4999, false},
        {48000, 11025, 50000, 4, 200, 50000, false},
        {44100, 22050, 30000, 2, 1000, 1001, true},
        {22050, 44100, 9000, 1, 0, 1, true},
        {44100, 714 + 1, 200000, 1, 5, 199000, false},
        {44100, 44100 * 3, 0, 2, 0, 0, false},
        {44100, 32000, 1, 1, 0, 0, false},
        {16000, 44100, 4011, 2, 0, 4011, false},
    };
    uint32_t seed = 900;
    for (const CASE& c : cases) {
        std::vector<Track> tracks;
        // Each track has its own seed, and neighbours differ in loudness, so tracks that were
        // swapped or mixed would show.
        for (int t = 0; t < c.numtracks; t++) tracks.push_back(noise(c.length, seed++, t % 2 ? 32767 : 9000));
        SINFO* sinfo = sinfowithtracks(tracks);
        STIMBRE& expected = sinfo->timbre[0];
        expected.samplerate = c.from;
        expected.loopstart = c.loopstart;
        expected.loopend = c.loopend;
        ASSERT_EQ(
            c.interpolate ? VORAL_resamplesoundinterpolated(&expected, c.to) : VORAL_resamplesound(&expected, c.to), 1);
        for (int32_t windowsize : {1, 3, 2940, 0}) {
            SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.length) +
                         " frames of " + std::to_string(c.numtracks) + " tracks, windows of " +
                         std::to_string(windowsize) + (c.interpolate ? ", interpolated" : ""));
            // Only the sound of 200000 frames is skipped, as pulling its source through one output
            // at a time would add little but running time.
            if (windowsize == 1 && c.length > 50000) continue;
            // The header is built from the case's own values, since `expected` already holds the
            // resampled ones.
            STIMBRE timbre = headerof(tracks, c.from, c.loopstart, c.loopend);
            SOURCE source{tracks};
            SOUNDWINDOWS windows = source.windows();
            RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, c.to, c.interpolate, &windows);
            ASSERT_NE(resampled, nullptr) << VORAL_lasterror();
            // the header is changed before the first window
            EXPECT_EQ(source.calls, 0);
            EXPECT_EQ(timbre.numsamples, expected.numsamples);
            EXPECT_EQ(timbre.samplerate, c.to);
            EXPECT_EQ(timbre.loopstart, expected.loopstart);
            EXPECT_EQ(timbre.loopend, expected.loopend);
            std::vector<Track> out = pullall(resampled, timbre, windowsize, &source, double(c.to) / c.from);
            VORAL_resamplewindowsclose(resampled);
            ASSERT_EQ(out.size(), size_t(c.numtracks)) << VORAL_lasterror();
            for (int t = 0; t < c.numtracks; t++) EXPECT_EQ(out[size_t(t)], track(expected, t)) << "track " << t;
            EXPECT_TRUE(source.inorder);
            // read to the end by the last window (when there is one)
            if (timbre.numsamples > 0) {
                // The source is read to its last frame even where the final outputs don't need it,
                // so a failure near its end can't go unnoticed.
                EXPECT_EQ(source.read, c.length);
            }
        }
        VORAL_freesinfo(sinfo);
    }
}

TEST(ResampleWindows, SameRateHandsOnTheSource) {
    std::vector<Track> tracks = {noise(1000, 3)};
    STIMBRE timbre = headerof(tracks, 22050, 10, 900);
    SOURCE source{tracks};
    SOUNDWINDOWS windows = source.windows();
    RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, 22050, false, &windows);
    ASSERT_NE(resampled, nullptr);
    // The very same object comes back, so at an unchanged rate no layer stands between the reader
    // and the source.
    EXPECT_EQ(VORAL_resampledwindows(resampled), &windows);
    EXPECT_EQ(timbre.numsamples, 1000);
    EXPECT_EQ(timbre.loopend, 900);
    VORAL_resamplewindowsclose(resampled);
}

TEST(ResampleWindows, RefusalsAndFailuresLeaveTheTimbreAlone) {
    std::vector<Track> tracks = {noise(3000, 4, 5000), noise(3000, 5, 5000)};
    struct REFUSAL {
        int from, to;
    } refusals[] = {{44100, 714}, {1, 100000}, {44100, 0}, {0, 22050}};
    // The ratios are too steep, too large, zero, and one with no source rate to divide by.
    for (const REFUSAL& r : refusals) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
        STIMBRE timbre = headerof(tracks, r.from, 0, 0);
        SOURCE source{tracks};
        SOUNDWINDOWS windows = source.windows();
        // A known text is set first, so a message left from an earlier failure can't satisfy the
        // check below.
        VORAL_reporterror("No Error");
        EXPECT_EQ(VORAL_resamplewindowsopen(&timbre, r.to, false, &windows), nullptr);
        EXPECT_EQ(std::string(VORAL_lasterror()), "Can't re-sample from " + std::to_string(r.from) + " Hz to " +
                                                      std::to_string(r.to) + " Hz: the ratio is out of range.");
        EXPECT_EQ(timbre.numsamples, 3000);
        EXPECT_EQ(timbre.samplerate, r.from);
    }
    // no memory for the object: refused; none for the rows: the table walk
    // gives the same samples
    SINFO* sinfo = sinfowithtracks(tracks);
    // The whole-sound call gives the samples expected from the runs below that lose an allocation
    // and still open.
    sinfo->timbre[0].samplerate = 44100;
    ASSERT_EQ(VORAL_resamplesound(&sinfo->timbre[0], 22050), 1);
    for (int fail = 0; fail < 3; fail++) {
        SCOPED_TRACE(fail);
        STIMBRE timbre = headerof(tracks, 44100, 0, 0);
        SOURCE source{tracks};
        SOUNDWINDOWS windows = source.windows();
        VORAL_reporterror("No Error");
        // The failure is armed only around the open call, so the test's own allocations are not
        // hit. With 0 the open is refused; with 1 and 2 it must still succeed.
        gfault_allocfailonce(fail);
        RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, 22050, false, &windows);
        gfault_reset();
        if (fail == 0) {
            EXPECT_EQ(resampled, nullptr);
            EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory needed for re-sampling.");
            EXPECT_EQ(timbre.numsamples, 3000);
            EXPECT_EQ(timbre.samplerate, 44100);
            continue;
        }
        ASSERT_NE(resampled, nullptr);
        std::vector<Track> out = pullall(resampled, timbre, 700, nullptr, 0.5);
        VORAL_resamplewindowsclose(resampled);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[1], track(sinfo->timbre[0], 1));
    }
    VORAL_freesinfo(sinfo);
}

TEST(ResampleWindows, SourceFailuresAndWindowsOutOfOrder) {
    std::vector<Track> tracks = {noise(20000, 6, 5000)};
    // a source that fails part way, or in its last frame: the window
    // that needs the frame fails
    for (int32_t failat : {100, 9000, 19999}) {
        SCOPED_TRACE(failat);
        STIMBRE timbre = headerof(tracks, 44100, 0, 0);
        SOURCE source{tracks};
        source.failat = failat;
        SOUNDWINDOWS windows = source.windows();
        RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, 11025, false, &windows);
        ASSERT_NE(resampled, nullptr);
        VORAL_reporterror("No Error");
        // The five windows of 1000 are asked for in turn, and pullall gives up at the first that
        // fails. The message must still be the source's own, not one put over it.
        EXPECT_TRUE(pullall(resampled, timbre, 1000, nullptr, 0.25).empty());
        EXPECT_STREQ(VORAL_lasterror(), "the source broke");
        VORAL_resamplewindowsclose(resampled);
    }
    STIMBRE timbre = headerof(tracks, 44100, 0, 0);
    SOURCE source{tracks};
    SOUNDWINDOWS windows = source.windows();
    RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, 22050, false, &windows);
    const SOUNDWINDOWS* out = VORAL_resampledwindows(resampled);
    Track y(20000);
    int16_t* tracksout[VORAL_MAXTRACKS] = {y.data()};
    ASSERT_EQ(out->next(out->context, 0, 100, tracksout), 1);
    // After frames 0 to 99, the next window must start at 100. The rows repeat the first window,
    // step back, skip a frame, end at 10001 of 10000 frames, and ask for a negative count.
    struct BAD {
        int32_t start, count;
    } bad[] = {{0, 100}, {50, 10}, {101, 10}, {100, 9901}, {100, -1}};
    for (const BAD& b : bad) {
        VORAL_reporterror("No Error");
        EXPECT_EQ(out->next(out->context, b.start, b.count, tracksout), 0) << b.start << " " << b.count;
        EXPECT_STREQ(VORAL_lasterror(), "Re-sampled windows must be asked for in order and within the sound.");
    }
    // The refused requests must not have moved the position: 100 + 9900 is exactly the 10000
    // frames of the sound.
    EXPECT_EQ(out->next(out->context, 100, 9900, tracksout), 1);
    VORAL_resamplewindowsclose(resampled);
}

TEST(FitWindows, EqualTheWholeSoundCall) {
    Track x = noise(10000, 8, 8000);
    // The last row keeps 165 of 10000 frames, a factor of 0.0165 against the 0.01620 known to be
    // accepted. Rows with `most` at 10000 or more need no work.
    struct FITCASE {
        int most, rate;
        int32_t loopstart, loopend;
    } cases[] = {
        {5000, 22050, 0, 0},  {3000, 44100, 100, 9000}, {7777, 44100, 0, 10000},
        {9999, 44100, 0, 0},  {10000, 44100, 0, 0},  // fits already
        {20000, 48000, 0, 0}, {165, 44100, 0, 0},    // near the steepest factor
    };
    for (const FITCASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.most) + " at " + std::to_string(c.rate));
        SINFO* sinfo = sinfowithtracks({x, x});
        STIMBRE& expected = sinfo->timbre[0];
        expected.samplerate = c.rate;
        expected.loopstart = c.loopstart;
        expected.loopend = c.loopend;
        ASSERT_EQ(VORAL_filterdownsampletofitsound(&expected, c.most), 1) << VORAL_lasterror();
        STIMBRE timbre = headerof({x, x}, c.rate, c.loopstart, c.loopend);
        SOURCE source{{x, x}};
        SOUNDWINDOWS windows = source.windows();
        RESAMPLEDWINDOWS* fit = VORAL_fitwindowsopen(&timbre, c.most, &windows);
        ASSERT_NE(fit, nullptr) << VORAL_lasterror();
        EXPECT_EQ(timbre.numsamples, expected.numsamples);
        EXPECT_EQ(timbre.samplerate, expected.samplerate);
        EXPECT_EQ(timbre.loopstart, expected.loopstart);
        EXPECT_EQ(timbre.loopend, expected.loopend);
        // nothing to do: the source's own windows
        EXPECT_EQ(VORAL_resampledwindows(fit) == &windows, c.most >= 10000);
        // Without a source to check, pullall doesn't use the factor, so the 1.0 has no effect.
        std::vector<Track> out = pullall(fit, timbre, 1000, nullptr, 1.0);
        VORAL_resamplewindowsclose(fit);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0], track(expected, 0));
        EXPECT_EQ(out[1], track(expected, 1));
        VORAL_freesinfo(sinfo);
    }
    // a timbre in file coding is left as it is
    STIMBRE timbre = headerof({x}, 44100, 0, 0);
    uint8_t coded = 0;
    // A non-null pointer here is what marks the timbre as coded. The limit of 100 frames below
    // would be refused for plain samples, as the next test shows, so a successful open proves the
    // resampling was passed over.
    timbre.encoded[0] = &coded;
    SOURCE source{{x}};
    SOUNDWINDOWS windows = source.windows();
    RESAMPLEDWINDOWS* fit = VORAL_fitwindowsopen(&timbre, 100, &windows);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(VORAL_resampledwindows(fit), &windows);
    EXPECT_EQ(timbre.numsamples, 10000);
    VORAL_resamplewindowsclose(fit);
}

TEST(FitWindows, FailuresKeepTheirReasonUpFront) {
    Track x = noise(10000, 9, 8000);
    // The new rate follows from the lengths: 44100 * 100 / 10000 is 441 Hz. A limit of -5 is
    // reported as 0 Hz, just like a limit of 0.
    struct FAILCASE {
        int most, rate;
        const char* message;
    } cases[] = {
        {100, 44100, "Can't re-sample from 44100 Hz to 441 Hz: the ratio is out of range."},
        {0, 44100, "Can't re-sample from 44100 Hz to 0 Hz: the ratio is out of range."},
        {-5, 44100, "Can't re-sample from 44100 Hz to 0 Hz: the ratio is out of range."},
        // no rate to lower: the same rate, and still too long
        {5000, 0, "VORAL_filterdownsampletofitsinfo failed to down-sample enough.\n"},
    };
    for (const FAILCASE& c : cases) {
        SCOPED_TRACE(c.most);
        SINFO* sinfo = sinfowithtracks({x});
        sinfo->timbre[0].samplerate = c.rate;
        VORAL_reporterror("No Error");
        // The whole-sound call must fail with the same message as the window form, so both are
        // held to one text.
        EXPECT_EQ(VORAL_filterdownsampletofitsound(&sinfo->timbre[0], c.most), 0);
        EXPECT_STREQ(VORAL_lasterror(), c.message);
        VORAL_freesinfo(sinfo);
        STIMBRE timbre = headerof({x}, c.rate, 0, 0);
        SOURCE source{{x}};
        SOUNDWINDOWS windows = source.windows();
        VORAL_reporterror("No Error");
        EXPECT_EQ(VORAL_fitwindowsopen(&timbre, c.most, &windows), nullptr);
        EXPECT_STREQ(VORAL_lasterror(), c.message);
        EXPECT_EQ(timbre.numsamples, 10000);
        EXPECT_EQ(timbre.samplerate, c.rate);
        // The refusal comes from the header alone, before a single frame is read.
        EXPECT_EQ(source.calls, 0);
    }
}

TEST(ResampleWindows, ChainedResampleThenFit) {
    // -R then -L: the fit's source is the resampled windows
    Track x = noise(30000, 10, 12000);
    SINFO* sinfo = sinfowithtracks({x});
    sinfo->timbre[0].samplerate = 44100;
    ASSERT_EQ(VORAL_resamplesound(&sinfo->timbre[0], 48000), 1);
    ASSERT_EQ(VORAL_filterdownsampletofitsound(&sinfo->timbre[0], 20000), 1);
    STIMBRE timbre = headerof({x}, 44100, 0, 0);
    SOURCE source{{x}};
    SOUNDWINDOWS windows = source.windows();
    RESAMPLEDWINDOWS* up = VORAL_resamplewindowsopen(&timbre, 48000, false, &windows);
    ASSERT_NE(up, nullptr);
    // The first open has already rewritten the timbre to 48000 Hz and its new length, so this one
    // fits the resampled sound. The two opens must therefore come in this order.
    RESAMPLEDWINDOWS* fit = VORAL_fitwindowsopen(&timbre, 20000, VORAL_resampledwindows(up));
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(timbre.numsamples, sinfo->timbre[0].numsamples);
    EXPECT_EQ(timbre.samplerate, sinfo->timbre[0].samplerate);
    std::vector<Track> out = pullall(fit, timbre, 2940, nullptr, 1.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], track(sinfo->timbre[0], 0));
    // The fit reads from the windows of `up`, so it is closed first.
    VORAL_resamplewindowsclose(fit);
    VORAL_resamplewindowsclose(up);
    VORAL_freesinfo(sinfo);
}

}  // namespace
