// The resampler: its lowpass table, the worked conversions, exact output
// counts on every length, the optimised sums against a plain resampler
// written from the algorithm (resamplereference.h), the tap-sum kernels
// against each other, and the failures of resampling and down-sampling to
// fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "scripts/lowpassdesign.h"
#include "sound/core/filterfixture.h"
#include "sound/core/resample.h"
#include "sound/core/resamplereference.h"
#include "support/faultinject.h"

namespace {

using namespace resampletest;

// Runs the resampler on x and hands back exactly `count` samples for comparison. The output is
// prefilled with 0x5555, so a sample left unwritten shows up as a mismatch instead of passing as
// silence. The buffer holds at least one sample so that data() points at real storage when count
// is 0; the resize then cuts that spare one off.
Track library(const Track& x, double factor, int32_t count, bool interpolate = false, bool plain = false) {
    Track y(size_t(std::max(count, 1)), int16_t(0x5555));
    int32_t made = resamplebufferwith(factor, x.data(), y.data(), int32_t(x.size()), count, interpolate, plain);
    EXPECT_EQ(made, count);
    y.resize(size_t(count));
    return y;
}

// ---- the table

TEST(LowpassWing, ListedEntriesAndShape) {
    // Samples the table at every 256th entry. The listed zeros follow from crossings 256 / 0.9 =
    // 284.44 entries apart: entry 10 * 256 = 2560 is the 9th crossing, 5120 the 18th and 7680 the
    // 27th.
    const int16_t listed[32] = {32767, 3566, -3349, 3011, -2577, 2088, -1579, 1091, -650, 283, 0,
                                -193,  306,  -347,  336,  -287,  222,  -151,  88,   -35,  0,   22,
                                -30,   32,   -26,   20,   -12,   7,    -2,    1,    0,    0};
    for (int k = 0; k < 32; k++) EXPECT_EQ(lowpasswing[k * 256], listed[k]) << "entry " << k * 256;
    // The wing has to end in zeros: 8100 is the last entry that adds anything to a sum.
    int lastnonzero = 0;
    for (int i = 0; i < LOWPASSWINGLENGTH; i++)
        if (lowpasswing[i]) lastnonzero = i;
    EXPECT_EQ(lastnonzero, 8100);
    // the first zero crossings, 256 / 0.9 entries apart
    for (int after : {284, 568, 853}) {
        // Crossings at 284.4, 568.9 and 853.3 each lie between `after` and `after + 1`. The wing
        // falls through zero at the first and third and rises at the second, so the sign is
        // flipped for 568 to let one pair of checks serve all three.
        EXPECT_GT(lowpasswing[after] * (after == 568 ? -1 : 1), 0) << after;
        EXPECT_LT(lowpasswing[after + 1] * (after == 568 ? -1 : 1), 0) << after;
    }
    for (int i = 0; i + 1 < LOWPASSWINGLENGTH; i++)
        ASSERT_EQ(lowpassdelta[i], lowpasswing[i + 1] - lowpasswing[i]) << i;
    // The last entry has no successor to take a difference with, so its delta is fixed at 0.
    EXPECT_EQ(lowpassdelta[LOWPASSWINGLENGTH - 1], 0);
}

// Ties the stored table to lowpassdesign::entry: changing either one alone fails here at the first
// entry that differs.
TEST(LowpassWing, IsWhatItsGeneratorMakes) {
    for (int i = 0; i < LOWPASSWINGLENGTH; i++) ASSERT_EQ(lowpasswing[i], lowpassdesign::entry(i)) << "entry " << i;
}

// ---- the conversion's constants

TEST(Resample, PlanOfTheWorkedFactors) {
    RESAMPLEPLAN plan;
    // The time step is 32768 / factor: 65536 at 0.5 and 16384 at 2.0. The guard fits 33 / factor +
    // 10 when down-sampling, 33 / 0.5 + 10 = 76, and stays at 33 + 10 = 43 when up-sampling. The
    // gain at 0.5 is half of that at 2.0, because a filter stretched over twice as many samples
    // sums to twice as much.
    ASSERT_TRUE(resampleplan(0.5, false, &plan));
    EXPECT_EQ(plan.gain, 7004);
    EXPECT_EQ(plan.tablestep, 16384u);
    EXPECT_EQ(plan.timestep, 65536u);
    EXPECT_EQ(plan.guard, 76);
    ASSERT_TRUE(resampleplan(2.0, false, &plan));
    EXPECT_EQ(plan.gain, 14008);
    EXPECT_EQ(plan.timestep, 16384u);
    EXPECT_EQ(plan.tablestep, 0u);
    EXPECT_EQ(plan.guard, 43);
    // 44.1 to 48 kHz: 30105.6 rounds up to 30106
    ASSERT_TRUE(resampleplan(48000.0 / 44100.0, false, &plan));
    EXPECT_EQ(plan.timestep, 30106u);
}

TEST(Resample, RefusedFactors) {
    RESAMPLEPLAN plan;
    // the guard reaches 2048 just below 33 / 2038
    EXPECT_TRUE(resampleplan(0.01620, false, &plan));
    EXPECT_EQ(plan.guard, 2047);
    EXPECT_EQ(plan.blockin, 2);
    EXPECT_FALSE(resampleplan(0.01619, false, &plan));
    EXPECT_FALSE(resampleplan(714.0 / 44100, false, &plan));
    // the time step stays at least 1 up to 65536
    EXPECT_TRUE(resampleplan(65536.0, false, &plan));
    EXPECT_EQ(plan.timestep, 1u);
    EXPECT_FALSE(resampleplan(65537.0, false, &plan));
    for (double bad : {0.0, -1.0, double(INFINITY), double(NAN)}) EXPECT_FALSE(resampleplan(bad, false, &plan)) << bad;
    Track x(100, 1000), y(100, 7);
    // A refused factor reports 0 samples made and leaves the output buffer as it was, hence the 7
    // still in place.
    EXPECT_EQ(resamplebuffer(0.01, x.data(), y.data(), 100, 1), 0);
    EXPECT_EQ(y[0], 7);
}

// ---- against the plain resampler

TEST(Resample, MatchesThePlainResamplerSampleForSample) {
    // The decimal point in 44100. forces floating division; with two integers 16000 / 44100 would
    // be 0. The list runs from 0.0163, just above the lowest accepted factor, to 300.
    const double factors[] = {
        0.5,           2.0,    4.0, 0.25, 48000 / 44100., 44100 / 48000., 16000 / 44100., 44100 / 16000., 22050 / 8000.,
        1000 / 44100., 0.0163, 3.0, 1.0,  300.0,          11025 / 44100.};
    int seed = 1;
    for (double factor : factors) {
        for (int n : {0, 1, 37, 3000, 9000}) {
            SCOPED_TRACE("factor " + std::to_string(factor) + " length " + std::to_string(n));
            seed++;
            // Odd seeds give full-scale noise and even ones quiet noise. With five lengths per
            // factor the parity shifts from one factor to the next, so a given length meets both
            // levels.
            Track x = noise(n, uint32_t(seed), seed % 2 ? 32767 : 9000);
            int32_t count = int32_t(factor * n);
            // 9000 samples at a factor of 300 would be 2.7 million outputs; the cap also exercises
            // a count smaller than factor times length.
            if (factor > 100) count = std::min(count, 20000);
            Track expected = referenceresample(x, factor, count);
            // One reference result judges both the default path and the plain one, so a failure of
            // only one of the two lines tells which path went wrong.
            EXPECT_EQ(library(x, factor, count), expected);
            EXPECT_EQ(library(x, factor, count, false, true), expected);
        }
    }
    // long enough for rows over all 16384 phases of 44.1 to 48 kHz
    Track x = noise(70000, 77);
    double factor = 48000 / 44100.;
    // The step of 30106 shares only a factor of 2 with 32768, so the phase repeats after 16384
    // outputs. 70000 inputs give 76190 outputs, enough to go round more than four times.
    int32_t count = int32_t(factor * 70000);
    EXPECT_EQ(library(x, factor, count), referenceresample(x, factor, count));
}

TEST(Resample, InterpolatedCoefficientsMatchThePlainResampler) {
    for (double factor : {0.5, 2.0, 48000 / 44100., 16000 / 44100.}) {
        SCOPED_TRACE(factor);
        Track x = noise(5000, 99);
        int32_t count = int32_t(factor * 5000);
        Track expected = referenceresample(x, factor, count, true);
        EXPECT_EQ(library(x, factor, count, true), expected);
        EXPECT_EQ(library(x, factor, count, true, true), expected);
        // at 2:1 and 1:2 every coefficient falls on a table entry
        if (factor != 0.5 && factor != 2.0) {
            // Guards against an interpolate flag that is ignored everywhere: were it dropped by
            // both the library and the reference, the equalities above would still hold.
            EXPECT_NE(expected, referenceresample(x, factor, count, false));
        }
    }
}

// Compares the kernels from runkernels() in two stages. The plain path is computed once per case
// and, on the shorter lengths, checked against the reference; then each kernel has to reproduce
// the plain result bit for bit.
TEST(Resample, RunKernelsMatchThePlainResampler) {
    // rows keyed by table phase (44.1 to 48 kHz and other up-sampling),
    // by phase (2:1, 1:2, interpolated), rows with many taps kept apart
    // (steep down-sampling), full-scale and quiet input
    struct Case {
        double factor;
        bool interpolate;
    } cases[] = {{48000 / 44100., false},
                 {44100 / 48000., false},
                 {0.5, false},
                 {2.0, false},
                 {3.0, false},
                 {22050 / 8000., false},
                 {16000 / 44100., false},
                 {0.0163, false},
                 {48000 / 44100., true},
                 {16000 / 44100., true},
                 {0.5, true},
                 {1.0, false}};
    int seed = 500;
    for (const Case& c : cases) {
        for (int n : {1, 40, 9000, 70000}) {
            if (c.interpolate && n > 9000) continue;
            SCOPED_TRACE("factor " + std::to_string(c.factor) + " interpolate " + std::to_string(c.interpolate) +
                         " length " + std::to_string(n));
            seed++;
            Track x = noise(n, uint32_t(seed), seed % 2 ? 32767 : 3000);
            // the extremes where products are largest
            for (int i = 0; i < n; i += 97) x[size_t(i)] = int16_t(i % 2 ? 32767 : -32768);
            int32_t count = int32_t(c.factor * n);
            // The extra sample keeps the buffer non-empty when the count truncates to 0, as with
            // 0.0163 * 40 = 0.65.
            Track plain(size_t(count) + 1, 0);
            ASSERT_EQ(resamplebufferwith(c.factor, x.data(), plain.data(), n, count, c.interpolate, true), count);
            plain.resize(size_t(count));
            // At 70000 samples the reference is skipped and the plain path alone serves as the
            // expected result.
            if (n <= 9000) {
                EXPECT_EQ(plain, referenceresample(x, c.factor, count, c.interpolate));
            }
            for (RESAMPLERUN run : runkernels()) {
                Track y(size_t(count) + 1, 0x5555);
                ASSERT_EQ(resamplebufferusing(c.factor, x.data(), y.data(), n, count, c.interpolate, run), count);
                // The sample just past the end must keep its filler; a kernel that writes whole
                // vectors beyond `count` would overwrite it.
                EXPECT_EQ(y[size_t(count)], 0x5555);
                y.resize(size_t(count));
                EXPECT_EQ(y, plain);
            }
        }
    }
}

// ---- counts and the shape of the output

TEST(Resample, EveryLengthGivesExactlyFactorTimesLength) {
    struct PAIR {
        int from, to;
    } pairs[] = {{22050, 44100}, {44100, 22050}, {16000, 44100}, {44100, 48000}, {48000, 44100}, {44100, 16000},
                 {44100, 1000},  {8000, 44100},  {44100, 11025}, {32000, 22050}, {11025, 44100}, {44100, 32000}};
    // The fixed seed repeats the same lengths on each run with a given standard library. 3000
    // rounds over the 12 pairs test 250 lengths for each conversion.
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> length(0, 6000);
    auto check = [](int from, int to, int n) {
        double factor = double(to) / from;
        int32_t count = int32_t(factor * n);
        Track x = noise(n, uint32_t(n), 20000);
        Track y(size_t(count) + 1, 0);
        int32_t made = resamplebuffer(factor, x.data(), y.data(), n, count);
        // ASSERT_EQ returns from the lambda only, so a failing length is reported and the loop
        // goes on to the next.
        ASSERT_EQ(made, count) << from << " -> " << to << ", " << n << " samples";
    };
    for (int i = 0; i < 3000; i++) {
        const PAIR& p = pairs[size_t(i) % (sizeof pairs / sizeof pairs[0])];
        check(p.from, p.to, length(random));
    }
    // lengths whose end falls in the last guard entries of a window fill,
    // rounded-up time steps, and a low target rate
    check(22050, 44100, 4011);
    check(44100, 22050, 3982);
    check(16000, 44100, 16160);
    check(44100, 48000, 441000);
    check(44100, 1000, 100000);
}

TEST(Resample, ConstantThroughDoubling) {
    Track x(1000, 10000);
    Track y = library(x, 2.0, 2000);
    // a unity gain of 0.95: 10000 becomes 9507 wherever the filter sees only the constant
    for (int k = 80; k < 1920; k += 2) ASSERT_EQ(y[size_t(k)], 9507) << k;
    for (int k = 81; k < 1920; k += 2) ASSERT_NEAR(y[size_t(k)], 9507, 10) << k;
    // the first output sits on the first sample with nothing but zeros to
    // its left; the last, half a sample past the end, sees half zeros
    EXPECT_EQ(y[0], 9029);
    // Output 1999 lies at input time 999.5, midway between the last sample and the first zero
    // after it, so about half of 9507 is left.
    EXPECT_NEAR(y[1999], 9507 / 2, 300);
}

// ---- the public calls

SINFO* timbreof(const std::vector<Track>& tracks, int rate) {
    // Sets the rate of the first timbre only. The caller owns the result and releases it with
    // VORAL_freesinfo.
    SINFO* sinfo = sinfowithtracks(tracks);
    sinfo->timbre[0].samplerate = rate;
    return sinfo;
}

TEST(Resample, WorkedConversions) {
    Track x = noise(1000, 5, 12000);
    {
        SINFO* s = timbreof({x, x}, 44100);
        s->timbre[0].loopstart = 100;
        s->timbre[0].loopend = 900;
        ASSERT_EQ(VORAL_resamplesinfo(s, 22050), 1);
        const STIMBRE& t = s->timbre[0];
        EXPECT_EQ(t.numsamples, 500);
        EXPECT_EQ(t.samplerate, 22050);
        EXPECT_EQ(t.loopstart, 50);
        EXPECT_EQ(t.loopend, 450);
        EXPECT_EQ(track(t, 0), referenceresample(x, 0.5, 500));
        // Both channels carry the same noise, so a difference would mean that converting the first
        // left something behind that reached the second.
        EXPECT_EQ(track(t, 1), track(t, 0));
        VORAL_freesinfo(s);
    }
    {
        SINFO* s = timbreof({x}, 22050);
        ASSERT_EQ(VORAL_resamplesound(&s->timbre[0], 44100), 1);
        EXPECT_EQ(s->timbre[0].numsamples, 2000);
        EXPECT_EQ(s->timbre[0].samplerate, 44100);
        EXPECT_EQ(track(s->timbre[0], 0), referenceresample(x, 2.0, 2000));
        VORAL_freesinfo(s);
    }
    {
        SINFO* s = timbreof({x}, 22050);
        int16_t* before = s->timbre[0].samples[0];
        ASSERT_EQ(VORAL_resamplesound(&s->timbre[0], 22050), 1);
        // At an unchanged rate the call succeeds and keeps the very same buffer, so pointers into
        // it stay valid.
        EXPECT_EQ(s->timbre[0].samples[0], before);
        EXPECT_EQ(track(s->timbre[0], 0), x);
        VORAL_freesinfo(s);
    }
}

TEST(Resample, LoopsKeepTheirLength) {
    struct LOOPCASE {
        int n, start, end, rate;  // from 44100
        int newstart, newend;
    } cases[] = {
        {1000, 100, 900, 22050, 50, 450},  {1000, 100, 101, 22050, 50, 51},  // not squeezed onto one point
        {1000, 0, 1, 22050, 0, 1},                                           // an end of 0 would mean no loop
        {1000, 0, 1, 11025, 0, 1},         {102, 100, 101, 22050, 49, 50},   // kept inside the shorter track
        {1000, 300, 300, 22050, 150, 150}, {1000, 10, 500, 88200, 20, 1000},
    };
    for (const LOOPCASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end) + " to " + std::to_string(c.rate));
        SINFO* s = timbreof({Track(size_t(c.n), 0)}, 44100);
        s->timbre[0].loopstart = c.start;
        s->timbre[0].loopend = c.end;
        ASSERT_EQ(VORAL_resamplesound(&s->timbre[0], c.rate), 1);
        EXPECT_EQ(s->timbre[0].loopstart, c.newstart);
        EXPECT_EQ(s->timbre[0].loopend, c.newend);
        VORAL_freesinfo(s);
    }
}

// Compares length, rate and the contents of channel 0; other channels and the loop points are not
// looked at.
void expectunchanged(const STIMBRE& t, const Track& x, int rate) {
    EXPECT_EQ(t.numsamples, int32_t(x.size()));
    EXPECT_EQ(t.samplerate, rate);
    EXPECT_EQ(track(t, 0), x);
}

TEST(Resample, RefusalsLeaveTheTimbreAlone) {
    Track x = noise(2000, 3, 5000);
    // Ratios just under and far under the lower limit, one above 65536, then target rates of zero
    // and below, and a source rate of 0, which gives no finite ratio.
    struct REFUSAL {
        int from, to;
    } refusals[] = {{44100, 714}, {44100, 100}, {1, 100000}, {44100, 0}, {44100, -8000}, {0, 22050}};
    for (const REFUSAL& r : refusals) {
        SCOPED_TRACE(std::to_string(r.from) + " -> " + std::to_string(r.to));
        SINFO* s = timbreof({x}, r.from);
        // Puts a known text in the last-error slot, so the message checked below can only come
        // from this call.
        VORAL_reporterror("No Error");
        EXPECT_EQ(VORAL_resamplesinfo(s, r.to), 0);
        expectunchanged(s->timbre[0], x, r.from);
        EXPECT_EQ(std::string(VORAL_lasterror()), "Can't re-sample from " + std::to_string(r.from) + " Hz to " +
                                                      std::to_string(r.to) + " Hz: the ratio is out of range.");
        VORAL_freesinfo(s);
    }
}

TEST(Resample, AllocationFailuresChangeNothing) {
    Track x = noise(3000, 4, 5000);
    // Fails the first and then the second of the two channel buffers. In the second case channel 0
    // already has its new buffer, yet the timbre must still hold the old samples: nothing may be
    // swapped in until both buffers exist.
    for (int fail = 0; fail < 2; fail++) {
        SINFO* s = timbreof({x, x}, 44100);
        VORAL_reporterror("No Error");
        gfault_allocfailafter(fail);
        int ok = VORAL_resamplesound(&s->timbre[0], 22050);
        // The fault is lifted straight after the call, ahead of the checks, so that it covers
        // nothing but the resampling.
        gfault_reset();
        EXPECT_EQ(ok, 0);
        expectunchanged(s->timbre[0], x, 44100);
        EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory needed for re-sampling.");
        VORAL_freesinfo(s);
    }
    // past the track buffers only the coefficient rows are allocated: without
    // them the sums come from the table, with the same result
    SINFO* s = timbreof({x, x}, 44100);
    gfault_allocfailafter(2);
    int ok = VORAL_resamplesound(&s->timbre[0], 22050);
    gfault_reset();
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(track(s->timbre[0], 1), referenceresample(x, 0.5, 1500));
    VORAL_freesinfo(s);
}

TEST(DownsampleToFit, ShrinksBelowTheLimit) {
    Track x = noise(10000, 8, 8000);
    // The new rate is 44100 * most / 10000 truncated, and the length follows from that whole rate.
    // For 9999 that is 44095.59, cut to 44095, and 10000 * 44095 / 44100 = 9998.87 gives 9998
    // samples. Truncating can fall a sample short of the limit but does not exceed it.
    struct FITCASE {
        int most, rate, numsamples;
    } cases[] = {
        {5000, 22050, 5000},                           // 44100 * 0.5
        {3000, 13230, 3000},   {7777, 34296, 7776},    // 34296.57 Hz truncated
        {9999, 44095, 9998},   {10000, 44100, 10000},  // fits already
        {20000, 44100, 10000},
    };
    for (const FITCASE& c : cases) {
        SCOPED_TRACE(c.most);
        SINFO* s = timbreof({x}, 44100);
        ASSERT_EQ(VORAL_filterdownsampletofitsinfo(s, c.most), 1);
        EXPECT_EQ(s->timbre[0].samplerate, c.rate);
        EXPECT_EQ(s->timbre[0].numsamples, c.numsamples);
        EXPECT_LE(s->timbre[0].numsamples, c.most);
        VORAL_freesinfo(s);
    }
    // a timbre already in file coding is left as it is
    SINFO* s = timbreof({x}, 44100);
    uint8_t coded = 0;
    s->timbre[0].encoded[0] = &coded;
    // A limit of 100 would need a factor of 0.01, which is refused for plain samples, so a return
    // of 1 shows that the coded timbre was passed over before any ratio was worked out.
    EXPECT_EQ(VORAL_filterdownsampletofitsound(&s->timbre[0], 100), 1);
    expectunchanged(s->timbre[0], x, 44100);
    // The pointer refers to a local variable and must be cleared before the timbre is released.
    s->timbre[0].encoded[0] = nullptr;
    VORAL_freesinfo(s);
}

TEST(DownsampleToFit, FailuresKeepTheirReason) {
    Track x = noise(10000, 9, 8000);
    // below 1/62 of the length the factor is out of reach; a limit of 0 asks for 0 Hz
    for (int most : {100, 0, -5}) {
        SCOPED_TRACE(most);
        SINFO* s = timbreof({x}, 44100);
        EXPECT_EQ(VORAL_filterdownsampletofitsinfo(s, most), 0);
        expectunchanged(s->timbre[0], x, 44100);
        // Looks only for the end of the message, since the target rate it quotes differs with the
        // limit.
        EXPECT_NE(std::string(VORAL_lasterror()).find("the ratio is out of range"), std::string::npos)
            << VORAL_lasterror();
        VORAL_freesinfo(s);
    }
    SINFO* s = timbreof({x}, 44100);
    gfault_allocfailafter(0);
    int ok = VORAL_filterdownsampletofitsinfo(s, 5000);
    gfault_reset();
    EXPECT_EQ(ok, 0);
    expectunchanged(s->timbre[0], x, 44100);
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory needed for re-sampling.");
    VORAL_freesinfo(s);
}

TEST(DownsampleToFit, StopsAtTheFirstTimbreThatFails) {
    Track x = noise(4000, 10, 8000);
    Track y = noise(100000, 11, 8000);  // 1000 samples of it need a factor of 0.01
    SINFO* s = timbreof({x}, 44100);
    // Adds two more timbres by hand: the one that cannot fit goes in the middle, and the third is
    // a copy of the first, which would shrink just as well if it were reached.
    s->numtimbres = 3;
    for (int i = 1; i < 3; i++) {
        STIMBRE* t = &s->timbre[i];
        const Track& source = i == 1 ? y : x;
        t->numchannels = 1;
        // The channel and sample counts have to be in place before VORAL_allocsamples, which is
        // given only the timbre.
        t->numsamples = int32_t(source.size());
        t->samplerate = 44100;
        VORAL_allocsamples(t);
        memcpy(t->samples[0], source.data(), source.size() * 2);
    }
    EXPECT_EQ(VORAL_filterdownsampletofitsinfo(s, 1000), 0);
    // There is no rollback: the first timbre keeps its new length, 4000 * 11025 / 44100 = 1000,
    // although the call as a whole returns 0. The untouched third shows that the loop ended at the
    // failure.
    EXPECT_EQ(s->timbre[0].numsamples, 1000);
    EXPECT_EQ(s->timbre[0].samplerate, 11025);
    expectunchanged(s->timbre[1], y, 44100);
    expectunchanged(s->timbre[2], x, 44100);
    VORAL_freesinfo(s);
}

}  // namespace
