// The MPEG decoder's SSE2 kernels against its plain ones: the float
// synthesis' DCT split and window sums, the subband values to 16-bit fixed
// point, the interleaver and the Huffman stage's gain products give the
// same bits, over ordinary values and the ones that clip, round to even or
// are not numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "sound/mpeg/layer3gains_plain.h"
#include "sound/mpeg/layer3gains_sse2.h"
#include "sound/mpeg/mpegdecoder_plain.h"
#include "sound/mpeg/mpegdecoder_sse2.h"
#include "sound/mpeg/synthesis.h"
#include "sound/mpeg/synthfloat_plain.h"
#include "sound/mpeg/synthfloat_sse2.h"

#if VORAL_SSE2

namespace {

bool samefloats(const float* a, const float* b, int n) { return std::memcmp(a, b, sizeof(float) * size_t(n)) == 0; }

// Ordinary values, values far beyond full scale, exact halves and quarters
// (ties for the rounding) and now and then a NaN or an infinity.
float somevalue(std::mt19937& random, int kind) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    switch (kind % 5) {
    case 0: return unit(random);
    case 1: return unit(random) * 3.0f;
    case 2: return float(int(random() % 65) - 32) / 8.0f;
    case 3: return float(int(random() % 9) - 4) * 0.5f / 16384.0f;
    default: {
        int pick = int(random() % 4);
        return pick == 0   ? std::numeric_limits<float>::quiet_NaN()
               : pick == 1 ? std::numeric_limits<float>::infinity()
               : pick == 2 ? -std::numeric_limits<float>::infinity()
                           : unit(random) * 1e30f;
    }
    }
}

template <int N>
void checksplit(std::mt19937& random, int kind) {
    alignas(16) float x[N], a[N], b[N];
    double c[N / 2];
    for (float& v : x) v = kind % 5 == 4 ? somevalue(random, 0) * 1000.0f : somevalue(random, kind) * 1000.0f;
    for (double& v : c) v = double(somevalue(random, 0)) * 10.0;
    plain::synthdctsplit<N>(x, a, c);
    sse2::synthdctsplit<N>(x, b, c);
    ASSERT_TRUE(samefloats(a, b, N)) << N << " values, kind " << kind;
}

}  // namespace

TEST(SynthesisKernels, DctSplitAgrees) {
    std::mt19937 random(3);
    for (int trial = 0; trial < 500; trial++) {
        checksplit<32>(random, trial);
        checksplit<16>(random, trial);
        checksplit<8>(random, trial);
        checksplit<4>(random, trial);
        checksplit<2>(random, trial);
    }
}

TEST(SynthesisKernels, WindowSumsAgreeIncludingClipping) {
    std::mt19937 random(4);
    alignas(16) float recent[SYNTH_HALF];
    for (int trial = 0; trial < 2000; trial++) {
        // The history holds finite values: a scale that keeps most sums in
        // range, one that clips most of them, and exact ties.
        float scale = trial % 3 == 0 ? 20000.0f : trial % 3 == 1 ? 200000.0f : 1.0f;
        for (float& v : recent) v = trial % 3 == 2 ? float(int(random() % 9) - 4) * 0.5f : somevalue(random, 0) * scale;
        int offset = 16 - int(random() % 16);
        int16_t a[32], b[32];
        plain::synthwindow(recent, offset, a);
        sse2::synthwindow(recent, offset, b);
        for (int j = 0; j < 32; j++) ASSERT_EQ(a[j], b[j]) << "trial " << trial << " sample " << j;
    }
}

TEST(SynthesisKernels, FixedPointAndInterleavingAgree) {
    std::mt19937 random(6);
    for (int trial = 0; trial < 2000; trial++) {
        float in[32];
        for (float& v : in) v = somevalue(random, trial + int(random() % 5));
        int16_t a[32], b[32];
        plain::tofixed16(in, a);
        sse2::tofixed16(in, b);
        for (int k = 0; k < 32; k++) ASSERT_EQ(a[k], b[k]) << "trial " << trial << " value " << in[k];

        int16_t pa[64], pb[64];
        plain::interleave32(a, b, pa);
        sse2::interleave32(a, b, pb);
        ASSERT_EQ(0, std::memcmp(pa, pb, sizeof pa));
    }
}

TEST(SynthesisKernels, GainProductsAgree) {
    std::mt19937 random(8);
    for (int trial = 0; trial < 1000; trial++) {
        alignas(16) float values[4], lanes[4];
        for (int k = 0; k < 4; k++) {
            values[k] = float(int(random() % 8207) - 4103);
            lanes[k] = somevalue(random, trial);
        }
        float gain = somevalue(random, trial + 1);
        alignas(16) float a[4], b[4];
        plain::storepair(a, values, plain::pairgain(gain));
        sse2::storepair(b, values, sse2::pairgain(gain));
        ASSERT_TRUE(samefloats(a, b, 2) || std::isnan(gain));
        plain::storequad(a, values, plain::quadgain(gain));
        sse2::storequad(b, values, sse2::quadgain(gain));
        ASSERT_TRUE(samefloats(a, b, 4) || std::isnan(gain));
        plain::storequad(a, values, plain::quadgainlanes(lanes));
        sse2::storequad(b, values, sse2::quadgainlanes(lanes));
        for (int k = 0; k < 4; k++) ASSERT_TRUE(samefloats(a + k, b + k, 1) || std::isnan(lanes[k]));
    }
}

#else

TEST(SynthesisKernels, DctSplitAgrees) { GTEST_SKIP() << "built with the plain kernels only"; }

#endif
