// The synthesis filterbank: the floating-point path against the standard's
// algorithm computed naively in double precision, the two implementations
// of the 16-bit path against each other, and the two paths side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sound/mpeg/mpegdecoder.h"

namespace {

// The standard's synthesis window D[i], times 65536.
const int32_t standardwindow[512] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,
    228,    227,    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,
    -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
    -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,
    -2080,  -2063,  2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,
    3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,  -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,  74992,  74856,  74630,  74313,  73908,  73415,  72835,  72169,  71420,
    70590,  69679,  68692,  67629,  66494,  65290,  64019,  62684,  61289,  59838,  58333,  56778,  55178,  53534,
    51853,  50137,  48390,  46617,  44821,  43006,  41176,  39336,  37489,  35640,  33791,  31947,  30112,  28289,
    26482,  24694,  22929,  21189,  19478,  17799,  16155,  14548,  12980,  11455,  9975,   8540,   7154,   5818,
    4533,   3300,   2122,   998,    -70,    -1082,  -2037,  -2935,  -3776,  -4561,  -5288,  -5959,  6574,   7134,
    7640,   8092,   8492,   8840,   9139,   9389,   9592,   9750,   9863,   9935,   9966,   9959,   9916,   9838,
    9727,   9585,   9416,   9219,   8998,   8755,   8491,   8209,   7910,   7597,   7271,   6935,   6589,   6237,
    5879,   5517,   5153,   4788,   4425,   4063,   3705,   3351,   3004,   2663,   2330,   2006,   1692,   1388,
    1095,   814,    545,    288,    45,     -185,   -402,   -605,   -794,   -970,   -1131,  -1280,  -1414,  -1535,
    -1644,  -1739,  -1822,  -1893,  -1952,  -2000,  2037,   2063,   2080,   2087,   2085,   2075,   2057,   2032,
    2001,   1962,   1919,   1870,   1817,   1759,   1698,   1634,   1567,   1498,   1428,   1356,   1283,   1210,
    1137,   1064,   991,    919,    848,    779,    711,    645,    581,    519,    459,    401,    347,    294,
    244,    197,    153,    111,    72,     36,     2,      -29,    -57,    -83,    -106,   -127,   -146,   -163,
    -177,   -189,   -200,   -208,   -215,   -221,   -224,   -227,   -228,   -228,   -227,   -225,   -222,   -218,
    213,    208,    202,    196,    190,    183,    176,    169,    161,    154,    147,    139,    132,    125,
    117,    111,    104,    97,     91,     85,     79,     73,     68,     63,     58,     53,     49,     45,
    41,     38,     35,     31,     29,     26,     24,     21,     19,     17,     16,     14,     13,     11,
    10,     9,      8,      7,      7,      6,      5,      5,      4,      4,      3,      3,      2,      2,
    2,      2,      1,      1,      1,      1,      1,      1,
};

// The standard's synthesis for one channel: matrixing into a shifted
// 1024-value V, building U, windowing.
struct NaiveSynthesis {
    // Holds the last sixteen 64-value results of the matrixing, newest first. It carries over from
    // one step to the next, so an instance has to follow one channel from its start; the zeros
    // stand for the silence before the first step.
    std::vector<double> v = std::vector<double>(1024, 0.0);
    void step(const double* s, double* out) {
        // Copying from the top down reads each value before it is overwritten: v[1023] takes
        // v[959] first and v[64] takes v[0] last. Going upwards would spread the newest 64 values
        // over the whole array.
        for (int i = 1023; i >= 64; i--) v[i] = v[i - 64];
        for (int i = 0; i < 64; i++) {
            double sum = 0;
            for (int k = 0; k < 32; k++) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * s[k];
            v[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < 32; j++) {
                // From each 128 values of V the first 32 and the last 32 go into U. For i = 1,
                // v[128..159] lands in u[64..95] and v[224..255] in u[96..127].
                u[i * 64 + j] = v[i * 128 + j];
                u[i * 64 + 32 + j] = v[i * 128 + 96 + j];
            }
        for (int j = 0; j < 32; j++) {
            double sum = 0;
            // Output j gathers the 16 entries of U that lie 32 apart, starting at j: for j = 3
            // they are 3, 35, 67 and so on up to 483. The division takes the table's scale back
            // out.
            for (int i = 0; i < 16; i++) sum += u[j + 32 * i] * standardwindow[j + 32 * i] / 65536.0;
            // Full scale 1.0 becomes 32768. The result is neither rounded nor clipped, so a caller
            // has to clip it before comparing it with 16-bit samples.
            out[j] = sum * 32768.0;
        }
    }
};

// The caller owns the result; the tests put it straight into a unique_ptr. They pass 32 subband
// values per call for one channel and 64 for two, the second channel's after the first's.
MpegDecoder* freshdecoder(int channels) {
    MpegDecoder* d = new MpegDecoder;
    d->channels = channels;
    return d;
}

TEST(Synthesis, FloatPathFollowsTheStandardWithinRounding) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-0.4, 0.4);
    std::unique_ptr<MpegDecoder> d(freshdecoder(2));
    NaiveSynthesis naive[2];
    double worst = 0;
    for (int call = 0; call < 60; call++) {
        float block[64];
        double s[2][32];
        for (int c = 0; c < 2; c++)
            for (int k = 0; k < 32; k++) {
                // Fewer active bands in later calls, so quiet passages are covered too.
                s[c][k] = k < 32 - call / 3 ? level(random) / (1 + k / 4) : 0.0;
                block[32 * c + k] = (float)s[c][k];
                // The reference gets the value after its rounding to float, which is what the
                // decoder sees. Otherwise that rounding would be counted as an error of the
                // synthesis.
                s[c][k] = block[32 * c + k];
            }
        int16_t pcm[64];
        d->synthesize(pcm, block);
        // The slot steps down by one per call and wraps at 16: 0 after call 0, 15 after call 1, 1
        // after call 15, then 0 again.
        EXPECT_EQ(d->ringslot(), (16 - call) & 15);
        for (int c = 0; c < 2; c++) {
            double expected[32];
            naive[c].step(s[c], expected);
            for (int j = 0; j < 32; j++) {
                // The decoder's samples stop at the 16-bit limits, while the reference has none,
                // so it is clipped here before the difference is taken.
                double clipped = std::fmax(-32768.0, std::fmin(32767.0, expected[j]));
                worst = std::fmax(worst, std::fabs(pcm[2 * j + c] - clipped));
            }
        }
    }
    // Perfect rounding to an integer is already off by up to 0.5; the other 0.02 is the room left
    // for single-precision arithmetic.
    EXPECT_LE(worst, 0.52);
}

TEST(Synthesis, FixedPathImplementationsAgreeIncludingOverflow) {
#if !VORAL_SSE2
    GTEST_SKIP() << "built with the plain kernels only";
#else
    std::mt19937 random(11);
    std::uniform_int_distribution<int> any(-32768, 32767);
    // Each implementation keeps its own history, so an error in what one of them stores stays
    // visible instead of being shared with the other.
    SYNTHFIXEDHISTORY plainhistory = {}, simdhistory = {};
    for (int call = 0; call < 400; call++) {
        // The slot runs downwards through the ring: 15 for call 0, 0 for call 15, and 15 again for
        // call 16, because -1 & 15 is 15.
        int b = (15 - call) & 15;
        // Aligned loads of an SSE2 register need an address that is a multiple of 16.
        alignas(16) int16_t x[32];
        for (int k = 0; k < 32; k++) {
            // The kind of input changes every 50 calls, more than the 16 slots of the ring, so
            // each slot is used with the same kind several times before the next begins. The 400
            // calls go through the four kinds twice.
            int kind = (call / 50) % 4;
            // Full range, full scale in every band (the sums wrap), near silence, and mixed.
            x[k] = (int16_t)(kind == 0   ? any(random)
                             : kind == 1 ? (call & 1 ? 32767 : -32768)
                             : kind == 2 ? any(random) % 4
                                         : (k & 1 ? any(random) : any(random) / 64));
        }
        int16_t plain[32], simd[32];
        plain::synthfixedchannel(&plainhistory, b, x, plain);
        sse2::synthfixedchannel(&simdhistory, b, x, simd);
        for (int j = 0; j < 32; j++) ASSERT_EQ(plain[j], simd[j]) << "call " << call << " sample " << j;
        // Equal samples are not enough: a difference in the stored history could stay unheard
        // until a later call, so the whole struct is compared after every call.
        ASSERT_EQ(0, std::memcmp(&plainhistory, &simdhistory, sizeof plainhistory));
    }
#endif
}

// The 16-bit path is integer arithmetic throughout, so its samples are
// exact: their checksum over a fixed input sequence (full range, falling
// with the subband, near silence, full scale in the lowest bands) is
// pinned, and a faster implementation must give the same samples.
TEST(Synthesis, FixedPathSamplesArePinned) {
    std::unique_ptr<MpegDecoder> d(freshdecoder(2));
    std::mt19937 random(2024);
    uint64_t hash = 1469598103934665603ull;  // FNV-1a over the 16-bit samples
    for (int call = 0; call < 600; call++) {
        int16_t block[64], pcm[64];
        // The kind changes every 40 calls, which makes 15 stretches in 600 calls. The histories
        // run on across the changes, so the pinned value depends on this order as well as on the
        // seed.
        int kind = (call / 40) % 4;
        for (int k = 0; k < 64; k++) {
            // The top 16 bits of the raw generator output, moved to -32768..32767. The C++
            // standard fixes what mt19937 produces but not how the distributions use it, so a
            // distribution here could give other samples, and another checksum, with another
            // library.
            int32_t r = (int32_t)(random() >> 16) - 32768;
            // Both channels get the same treatment per subband: k = 37 is subband 5 of the second
            // one.
            int sb = k & 31;
            block[k] = (int16_t)(kind == 0   ? r
                                 : kind == 1 ? r / (1 + sb)
                                 : kind == 2 ? r / 4096
                                             : (call & 1 ? 32767 : -32768) * (sb < 4));
        }
        d->synthesizefixed(pcm, block);
        for (int k = 0; k < 64; k++) {
            // The cast keeps a negative sample to 16 bits: -1 enters as 0xFFFF. Without it the
            // sign would be extended over the upper 48 bits of the hash.
            hash ^= (uint16_t)pcm[k];
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 0xedb25634b1347ba2ull);
}

TEST(Synthesis, PathsAgreeWithinAFewUnitsAndSample16MovesInStepsOf8) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(-0.3, 0.3);
    // One decoder per path, so that neither path's history can influence the other's output.
    std::unique_ptr<MpegDecoder> f(freshdecoder(1)), x(freshdecoder(1));
    double worst = 0, sum = 0;
    int count = 0;
    for (int call = 0; call < 200; call++) {
        float fb[32];
        int16_t xb[32];
        for (int k = 0; k < 32; k++) {
            // In the 16-bit path 16384 stands for 1.0, so a level of 0.3 in the lowest bands
            // becomes 4915.
            xb[k] = (int16_t)std::lround(level(random) * 16384 / (1 + k / 2));
            // Derived from the rounded integer, and exact because the divisor is a power of two.
            // Both paths therefore start from the same numbers, and what differs afterwards is
            // their own arithmetic.
            fb[k] = xb[k] / 16384.0f;
        }
        int16_t fp[32], xp[32];
        f->synthesize(fp, fb);
        x->synthesizefixed(xp, xb);
        EXPECT_EQ(xp[16] % 8, 0);
        for (int j = 0; j < 32; j++) {
            double e = std::fabs(fp[j] - xp[j]);
            worst = std::fmax(worst, e);
            sum += e * e;
            count++;
        }
    }
    EXPECT_LE(worst, 24.0);
    // The root mean square over 200 * 32 = 6400 samples. It catches a general loss of precision
    // that would still fit under the limit for a single sample.
    EXPECT_LE(std::sqrt(sum / count), 3.0);
}

TEST(Synthesis, FullScaleClipsInBothPaths) {
    std::unique_ptr<MpegDecoder> f(freshdecoder(1)), x(freshdecoder(1));
    int16_t fp[32], xp[32];
    bool fclipped = false, xclipped = false;
    for (int call = 0; call < 40; call++) {
        // Subband 0 at +1.9 and -1.9 in turn: far beyond full scale at the output.
        float level = call & 4 ? -1.9f : 1.9f;
        float fb[32] = {level};
        // 1.9 * 16384 is cut to 31129, which still fits into 16 bits; a level of 2.0 would give
        // 32768 and not fit.
        int16_t xb[32] = {(int16_t)(level * 16384)};
        f->synthesize(fp, fb);
        x->synthesizefixed(xp, xb);
        for (int j = 0; j < 32; j++) {
            // Saturated, never wrapped: both paths agree on the sign of every loud sample.
            if (std::abs(fp[j]) > 20000) {
                // Quieter samples are left out, since close to zero the two paths may round to
                // different signs.
                EXPECT_EQ(fp[j] > 0, xp[j] > 0) << call << " " << j;
            }
            fclipped |= fp[j] == 32767 || fp[j] == -32768;
            xclipped |= xp[j] == 32767 || xp[j] == -32768;
        }
    }
    // Without these two checks the loop would also pass on output that did not reach the limits.
    EXPECT_TRUE(fclipped);
    EXPECT_TRUE(xclipped);
}

TEST(Synthesis, StereoInterleavesAndMonoIsConsecutive) {
    std::unique_ptr<MpegDecoder> stereo(freshdecoder(2)), mono(freshdecoder(1));
    float left[32] = {0.3f, 0.1f}, both[64] = {0.3f, 0.1f};
    // The second channel's subbands begin at index 32. Its lowest band differs from the first
    // channel's, so mixed-up channels show in the samples.
    both[32] = -0.2f;
    int16_t m[32], s[64];
    for (int call = 0; call < 3; call++) {
        mono->synthesize(m, left);
        stereo->synthesize(s, both);
    }
    // The buffers hold the third call's output, which also depends on the history that the first
    // two calls left in each decoder.
    for (int j = 0; j < 32; j++) EXPECT_EQ(s[2 * j], m[j]);
    EXPECT_NE(s[1], s[0]);
}

}  // namespace
