// The block encoder's SSE2 kernels against its plain ones: the planner's
// clamp, peaks and residuals, the quantiser chains (fast pass and exact
// pass alike) and the nibble packing give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sound/codecs/xa/xaencode_plain.h"
#include "sound/codecs/xa/xaencode_sse2.h"
#include "sound/codecs/samplecodec.h"

#if VORAL_SSE2

namespace {

// A block as the planner holds it: two history values, then the block.
struct BLOCK16 {
    // The block starts at index 8, which is 16 bytes in and so still aligned for SSE2. The two
    // history values sit right before it at 6 and 7, and four spare samples follow it.
    alignas(16) int16_t x16[8 + ADPCM_BLOCKSAMPLES + 4];
    const int16_t* block() const { return x16 + 8; }
};

// The kind picks the signal by its remainder and also shifts the phase of the wave, so later
// trials get different waves.
std::vector<int16_t> someblock(std::mt19937& random, int kind) {
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> s(ADPCM_BLOCKSAMPLES);
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        switch (kind % 4) {
        case 0: s[k] = int16_t(any(random)); break;                       // noise, full range
        case 1: s[k] = int16_t(k & 1 ? 32767 : -32768); break;            // clamped extremes
        case 2: s[k] = int16_t(20000 * std::sin(0.3 * k + kind)); break;  // a smooth wave
        // The remainder keeps its sign, so the values run from -7 to 7.
        default: s[k] = int16_t(any(random) % 8); break;                  // near silence
        }
    }
    return s;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and also able to match a NaN with itself.
bool samebits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(AdpcmEncodeKernels, PlannerClampPeaksAndResidualsAgree) {
    // The fixed seed makes each run the same, so the trial number in a message is enough to repeat
    // a failure.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> any(-32768, 32767);
    const plain::ADPCMTAPS plaintaps;
    const sse2::ADPCMTAPS ssetaps;
    for (int trial = 0; trial < 400; trial++) {
        std::vector<int16_t> samples = someblock(random, trial);
        BLOCK16 a, b;
        a.x16[6] = b.x16[6] = int16_t(any(random));
        a.x16[7] = b.x16[7] = int16_t(any(random));
        plain::ADPCMNARROW::clamp(samples.data(), a.x16 + 8);
        sse2::ADPCMNARROW::clamp(samples.data(), b.x16 + 8);
        // Compares from the history at index 6 to the end of the array. The four samples after the
        // block are included, so both clamps have to leave the same values there.
        ASSERT_EQ(0, std::memcmp(a.x16 + 6, b.x16 + 6, sizeof a.x16 - 6 * sizeof a.x16[0])) << "trial " << trial;

        bool withfour = trial & 1;
        plain::ADPCMNARROW plainnarrow;
        sse2::ADPCMNARROW ssenarrow;
        double plainpeaks[ADPCM_VAGFILTERS], ssepeaks[ADPCM_VAGFILTERS];
        if (withfour) {
            plainnarrow.measure<4>(a.block(), plaintaps, plainpeaks);
            ssenarrow.measure<4>(b.block(), ssetaps, ssepeaks);
        } else {
            plainnarrow.measure<3>(a.block(), plaintaps, plainpeaks);
            ssenarrow.measure<3>(b.block(), ssetaps, ssepeaks);
        }
        // measure<4> is held to five peaks and measure<3> to four, as filter 0 is counted too;
        // beyond that the arrays are not read.
        for (int i = 0; i < (withfour ? 5 : 4); i++)
            ASSERT_EQ(plainpeaks[i], ssepeaks[i]) << "trial " << trial << " filter " << i;

        for (int filter = 0; filter < (withfour ? 5 : 4); filter++) {
            // Powers of two from 1/64 to 64, so the scaling itself adds no rounding.
            double factor = double(1 << (trial % 13)) / 64.0;
            alignas(16) double plainout[ADPCM_BLOCKSAMPLES], sseout[ADPCM_BLOCKSAMPLES];
            plainnarrow.residuals(a.block(), plaintaps, filter, factor, plainout);
            ssenarrow.residuals(b.block(), ssetaps, filter, factor, sseout);
            for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++)
                ASSERT_TRUE(samebits(plainout[k], sseout[k])) << "trial " << trial << " filter " << filter;
        }
    }
}

namespace {

// One run of a kernel set over the same plans and states; what it leaves.
struct OUTCOME {
    std::vector<int32_t> q;
    std::vector<double> errors;
    std::vector<uint8_t> bytes;
    // The numbers that quantisepairs hands to its callback, in order; empty when the blocks are
    // quantised plain.
    std::vector<int> stages;
};

template <typename RUN>
OUTCOME runkernels(const BLOCKPLAN* plans, const SCOMPSTATE* states, int ntracks, bool plainblocks, RUN run) {
    // The kernels change the states, so each run works on copies and both sets start from the same
    // input.
    SCOMPSTATE mine[4];
    LANEPAIR pairs[2];
    // The q of unused lanes is compared as well, so it must not hold leftovers from the stack.
    std::memset(pairs, 0, sizeof pairs);
    static const BLOCKPLAN idle = {};
    for (int t = 0; t < 4; t++) {
        mine[t] = states[t];
        // Track t goes to pair t / 2, lane t % 2. With three tracks the last lane has no state,
        // but its plan still points at zeros that a kernel for both lanes can read.
        pairs[t / 2].state[t % 2] = t < ntracks ? &mine[t] : nullptr;
        pairs[t / 2].plan[t % 2] = t < ntracks ? &plans[t] : &idle;
    }
    OUTCOME o;
    // Rounds up: three tracks need two pairs, the second of them half empty.
    run(pairs, (ntracks + 1) / 2, plainblocks, o);
    for (int p = 0; p < 2; p++) o.q.insert(o.q.end(), pairs[p].q, pairs[p].q + 2 * ADPCM_BLOCKSAMPLES);
    for (int t = 0; t < ntracks; t++) {
        o.errors.push_back(mine[t].err1);
        o.errors.push_back(mine[t].err2);
    }
    return o;
}

template <typename K>
struct KERNELSET {
    // Quantises the pairs and then packs the same result in all three forms. The number of pairs
    // is a template argument of the kernels, hence a branch for one and one for two.
    void operator()(LANEPAIR* pairs, int npairs, bool plainblocks, OUTCOME& o) const {
        auto between = [&o](int stage) { o.stages.push_back(stage); };
        if (plainblocks) {
            for (int t = 0; t < 2 * npairs; t++)
                if (pairs[t / 2].state[t % 2]) K::quantiseplain(&pairs[t / 2], t % 2);
        } else if (npairs == 1) {
            K::template quantisepairs<1>(pairs, between);
        } else {
            K::template quantisepairs<2>(pairs, between);
        }
        for (int form : {ADPCM_FORM_QVXA, ADPCM_FORM_CDXA, ADPCM_FORM_VAG}) {
            for (int p = 0; p < npairs; p++) {
                uint8_t block[2][16];
                // The fill makes untouched bytes visible: a lane without a state gets a null
                // output, and its 16 bytes must stay 0xAA in both sets.
                std::memset(block, 0xAA, sizeof block);
                uint8_t* into[2] = {pairs[p].state[0] ? block[0] : nullptr, pairs[p].state[1] ? block[1] : nullptr};
                K::emitpair(pairs[p], form, into);
                o.bytes.insert(o.bytes.end(), &block[0][0], &block[0][0] + sizeof block);
            }
        }
    }
};

// A namespace cannot be a template argument, so this struct and the next one wrap the two sets of
// functions for KERNELSET.
struct PLAINSET {
    static void quantiseplain(LANEPAIR* p, int lane) { plain::quantiseplain(p, lane); }
    template <int P, typename B>
    static void quantisepairs(LANEPAIR* p, B b) {
        plain::quantisepairs<P>(p, b);
    }
    static void emitpair(const LANEPAIR& p, int form, uint8_t* const* out) { plain::emitpair(p, form, out); }
};
struct SSE2SET {
    static void quantiseplain(LANEPAIR* p, int lane) { sse2::quantiseplain(p, lane); }
    template <int P, typename B>
    static void quantisepairs(LANEPAIR* p, B b) {
        sse2::quantisepairs<P>(p, b);
    }
    static void emitpair(const LANEPAIR& p, int form, uint8_t* const* out) { sse2::emitpair(p, form, out); }
};

}  // namespace

TEST(AdpcmEncodeKernels, QuantiserChainsAndPackingAgree) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 2000; trial++) {
        // Residuals mostly inside the step range (the fast pass holds),
        // sometimes far beyond it or NaN-fed (the exact pass takes over).
        int kind = trial % 5;
        BLOCKPLAN plans[4];
        SCOMPSTATE states[4] = {};
        for (int t = 0; t < 4; t++) {
            // Kind 4 takes the plain path, quantised lane by lane, and goes with filter 0 only.
            plans[t].filter = kind == 4 ? 0 : int(random() % 5);
            plans[t].shift = int(random() % 13);
            double reach = kind == 1 ? 60000.0 : kind == 2 ? 1e12 : 28000.0;
            for (double& r : plans[t].residual) r = unit(random) * reach;
            double scale = double(1 << plans[t].shift);
            // The carried errors shrink with the step: up to 2048 at shift 0, but only 0.5 at
            // shift 12.
            states[t].err1 = unit(random) * 2048.0 / scale;
            states[t].err2 = unit(random) * 2048.0 / scale;
            // Only the second track gets the NaN, so its neighbour in the pair shows whether the
            // lanes stay apart.
            if (kind == 3 && t == 1) states[t].err1 = std::numeric_limits<double>::quiet_NaN();
        }
        // Kinds repeat every 5 trials and track counts every 4, so 20 trials go through each
        // combination and the 2000 do so 100 times.
        int ntracks = 1 + trial % 4;
        bool plainblocks = kind == 4;
        OUTCOME a = runkernels(plans, states, ntracks, plainblocks, KERNELSET<PLAINSET>());
        OUTCOME b = runkernels(plans, states, ntracks, plainblocks, KERNELSET<SSE2SET>());
        ASSERT_EQ(a.q, b.q) << "trial " << trial;
        ASSERT_EQ(a.bytes, b.bytes) << "trial " << trial;
        // Equal results are not enough; both sets must also have reported the same stages in the
        // same order.
        ASSERT_EQ(a.stages, b.stages) << "trial " << trial;
        ASSERT_EQ(a.errors.size(), b.errors.size());
        // The errors must agree to the bit, but two NaNs pass even if their bits differ.
        for (size_t i = 0; i < a.errors.size(); i++)
            ASSERT_TRUE(samebits(a.errors[i], b.errors[i]) || (std::isnan(a.errors[i]) && std::isnan(b.errors[i])))
                << "trial " << trial << " error " << i << ": " << a.errors[i] << " against " << b.errors[i];
    }
}

#else

// Keeps the test's name in builds without SSE2, where it is reported as skipped.
TEST(AdpcmEncodeKernels, PlannerClampPeaksAndResidualsAgree) { GTEST_SKIP() << "built with the plain kernels only"; }

#endif
