// The N64 codec's SSE2 kernels against the plain ones. The designer's
// frame correlations: the same integers on real and random frames and at
// the 16-bit extremes. The designer's frame vectors and refinement sums:
// the same bits on music, noise, squares, silence and frames that meet
// each of the skip tests, for every count of frames around the SSE2
// kernel's runs, and on predictors and vectors with equal, NaN and
// infinite distortions; its reflection clamp on the edge values; whole
// codebooks as the designer has always made them. The encoder's open-loop predictor search: the same residuals,
// energies and exactness verdict, bit for bit, on designed and extreme codebooks, real and random frames and histories
// up to the 32-bit limits (so through the SSE2 kernel's 16-bit path, its fallback when a residual or the history leaves
// 16 bits, and its double path; the AVX2 16-bit path where the processor has it), and the largest and smallest residual
// of each predictor. The closed-loop quantiser for narrow codebooks: the same codes, reconstruction and retry verdict
// from both kernels, and (in either build) the same frames and state from the encoder as its general 64-bit quantiser
// gives. The decoder's reconstruction for narrow codebooks: the same state from both kernels, and from the decoder the
// same samples and state as its general 64-bit reconstruction.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "sound/codecs/n64/n64closedloop_plain.h"
#include "sound/codecs/n64/n64closedloop_sse2.h"
#include "sound/codecs/n64/n64correlate_plain.h"
#include "sound/codecs/n64/n64correlate_sse2.h"
#include "sound/codecs/n64/n64decode_plain.h"
#include "sound/codecs/n64/n64decode_sse2.h"
#include "sound/codecs/n64/n64design_plain.h"
#include "sound/codecs/n64/n64design_sse2.h"
#include "sound/codecs/n64/n64openloop_avx2.h"
#include "sound/codecs/n64/n64openloop_plain.h"
#include "sound/codecs/n64/n64openloop_sse2.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "tests/sound/codecs/n64signal.h"

namespace {

struct TABLES {
    explicit TABLES(const std::vector<int16_t>& book) {
        tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
        n64tablesfrombook(book.data(), N64_NPRED, tables);
    }
    ~TABLES() { n64freetables(tables); }
    N64TABLES* tables;
};

std::vector<int16_t> designed(const std::vector<int16_t>& x) {
    std::vector<int16_t> book(N64_BOOKENTRIES);
    N64TABLES* tables;
    EXPECT_EQ(n64designbook(x.data(), int32_t(x.size()), book.data(), &tables), 1);
    n64freetables(tables);
    return book;
}

// Frames that meet the designer's skip tests, with the frame before each
// as its context: too quiet; a zero row; singular (a constant, where the
// pivot rows tie); near-singular (a constant but for one sample); a
// predictor with a2 = 1 (1 - k2^2 = 0); a growing sequence (|k1| > 1); and
// between them ordinary frames and one whose pivot rows tie (|R12| = R11)
// without being singular; then more such ties.
std::vector<int16_t> skipframes() {
    std::vector<int16_t> x;
    auto frame = [&](auto sample) {
        for (int i = 0; i < N64_FRAMESAMPLES; i++) x.push_back(int16_t(sample(i)));
    };
    const std::vector<int16_t> music = adpcmtest::musiclike(4000, 3);
    for (int round = 0; round < 6; round++) {
        frame([](int i) { return i == 0 ? 1 : 0; });
        frame([](int i) { return i == 15 ? 100 : 0; });
        frame([](int) { return 0; });
        frame([&](int) { return 1000 * (round + 1); });
        frame([&](int) { return 1000 * (round + 1); });
        frame([&](int i) { return i < 12 ? 1000 * (round + 1) : 0; });
        frame([&](int i) { return i == 7 ? 1001 * (round + 1) : 1000 * (round + 1); });
        frame([&](int i) { return (i % 4 == 1 ? 3000 : i % 4 == 3 ? -3000 : 0) * (round + 1); });
        frame([&](int i) { return (i & 1 ? -1 : 1) * (1 << (i < 14 ? i : 14)) * (round % 2 + 1); });
        frame([&](int i) { return music[size_t(round * 97 + i)]; });
        frame([&](int i) { return (round % 3 - 1) * 32768 + (i & 1); });
    }
    // frames of small random samples after a context chosen so that the
    // pivot rows tie: with x[-1] = 1 and x[-2] = 1 - S, where S = sum over
    // j = 0..14 of x[j] (x[j-1] - x[j]), R12 - R11 = x[-1] (x[-2] - x[-1]) + S = 0
    uint32_t seed = 5;
    for (int t = 0; t < 60; t++) {
        int16_t y[N64_FRAMESAMPLES];
        for (auto& v : y) {
            seed = seed * 1664525u + 1013904223u;
            v = int16_t(int(seed >> 26) - 32);
        }
        int32_t sum = 0;
        for (int j = 0; j < 15; j++) sum += y[j] * ((j ? y[j - 1] : 1) - y[j]);
        frame([&](int i) { return i == 14 ? 1 - sum : i == 15 ? 1 : 0; });
        frame([&](int i) { return y[i]; });
    }
    return x;
}

#if VORAL_SSE2

// How many of the frames of `x` (with the designer's context) the plain
// frame test keeps and skips.
void keptandskipped(const std::vector<int16_t>& x, int* kept, int* skipped) {
    *kept = *skipped = 0;
    for (size_t at = N64_FRAMESAMPLES; at + N64_FRAMESAMPLES <= x.size(); at += N64_FRAMESAMPLES) {
        N64PREDICTOR p;
        (plain::framepredictor(&x[at], &p) ? *kept : *skipped)++;
    }
}

TEST(N64Kernels, FrameCorrelations) {
    std::mt19937 random(16);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> music = adpcmtest::musiclike(20000, 2);
    for (int trial = 0; trial < 20000; trial++) {
        int16_t w[2 + N64_FRAMESAMPLES];
        for (int i = 0; i < 2 + N64_FRAMESAMPLES; i++) {
            switch (trial % 5) {
            case 0: w[i] = music[size_t(trial) % (music.size() - 18) + size_t(i)]; break;
            case 1: w[i] = int16_t(any(random)); break;
            case 2: w[i] = int16_t(any(random) < 0 ? -32768 : 32767); break;  // sums that wrap 32 bits
            case 3: w[i] = -32768; break;
            default: w[i] = int16_t(any(random) % 3); break;
            }
        }
        int64_t a[3], b[3];
        plain::framecorrelations(w + 2, a);
        sse2::framecorrelations(w + 2, b);
        ASSERT_EQ(std::vector<int64_t>(a, a + 3), std::vector<int64_t>(b, b + 3)) << trial;
        if (trial % 5 == 3) {
            ASSERT_EQ(a[2], int64_t{16} << 30);
        }
    }
}

TEST(N64Kernels, DesignFrameVectors) {
    std::mt19937 random(58);
    std::uniform_int_distribution<int> small(-3, 3);
    std::vector<int16_t> tiny(20000);  // samples of -3..3: ties, zero rows and singular frames galore
    for (auto& v : tiny) v = int16_t(small(random));
    const std::vector<int16_t> skips = skipframes();
    int kept, skipped;
    keptandskipped(skips, &kept, &skipped);
    EXPECT_GT(kept, 10);
    EXPECT_GT(skipped, 20);
    // frames that pass the quiet test and whose pivot rows tie, some kept
    int ties = 0, tieskept = 0;
    for (size_t at = N64_FRAMESAMPLES; at + N64_FRAMESAMPLES <= skips.size(); at += N64_FRAMESAMPLES) {
        int64_t r11 = 0, r12 = 0, c0 = 0;
        for (size_t k = at; k < at + N64_FRAMESAMPLES; k++) {
            c0 += skips[k] * skips[k];
            r11 += skips[k - 1] * skips[k - 1];
            r12 += skips[k - 1] * skips[k - 2];
        }
        N64PREDICTOR p;
        bool tie = c0 > 10 && (r12 == r11 || r12 == -r11);
        ties += tie;
        tieskept += tie && plain::framepredictor(&skips[at], &p);
    }
    EXPECT_GT(ties, 60);
    EXPECT_GT(tieskept, 30);
    const std::vector<std::vector<int16_t>> signals = {adpcmtest::musiclike(30000, 6),
                                                       n64test::noise(20000, 4),
                                                       n64test::square(20000, 11),
                                                       std::vector<int16_t>(3000),
                                                       tiny,
                                                       skips};
    for (size_t s = 0; s < signals.size(); s++) {
        const std::vector<int16_t>& x = signals[s];
        const int32_t most = int32_t(x.size() / N64_FRAMESAMPLES);
        // every count of frames up to 140 (so every way of ending a run),
        // from the start and from a later frame, then the whole signal
        std::vector<int32_t> counts;
        for (int32_t n = 0; n <= 140 && n <= most - 2; n++) counts.push_back(n);
        counts.push_back(most);
        for (int32_t n : counts)
            for (int32_t from : {0, 1, 2}) {
                if (n + from > most) continue;
                const int16_t* start = x.data() + from * N64_FRAMESAMPLES;
                std::vector<N64AUTOCORR> a(size_t(n) + 1), b(size_t(n) + 1);
                int32_t ka = plain::framevectors(start, n, a.data());
                int32_t kb = sse2::framevectors(start, n, b.data());
                ASSERT_EQ(ka, kb) << s << " " << n << " " << from;
                ASSERT_EQ(memcmp(a.data(), b.data(), sizeof(N64AUTOCORR) * size_t(ka)), 0)
                    << s << " " << n << " " << from;
            }
    }
}

TEST(N64Kernels, DesignRefineSums) {
    std::mt19937 random(47);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<N64AUTOCORR> vectors(2000);
    int32_t count = sse2::framevectors(adpcmtest::musiclike(40000, 8).data(), 2000, vectors.data());
    ASSERT_GT(count, 1000);
    // vectors beyond the music's: random ones, signed zeros, NaN and
    // values whose distortion is infinite or at least 1e30
    const double nan = std::nan(""), inf = 1.0 / 0.0;
    const N64AUTOCORR odd[] = {{0.0, -0.0},  {-0.0, -0.0},  {nan, 0.5},  {0.5, nan},      {inf, 0.0}, {-inf, 0.0},
                               {1e30, 1e30}, {-1e30, 2e30}, {4e29, 0.0}, {1e300, -1e300}, {-0.0, 0.0}};
    vectors.resize(size_t(count));
    for (int i = 0; i < 300; i++) {
        vectors.push_back(odd[size_t(i) % (sizeof odd / sizeof odd[0])]);
        vectors.push_back(N64AUTOCORR{unit(random), unit(random)});
    }
    std::vector<std::vector<N64PREDICTOR>> sets;
    for (int i = 0; i < 40; i++)
        sets.push_back({{unit(random), unit(random)},
                        {unit(random), unit(random)},
                        {unit(random), unit(random)},
                        {unit(random), unit(random)}});
    sets.push_back({{0.3, -0.2}, {0.3, -0.2}, {0.3, -0.2}, {0.3, -0.2}});  // every distortion ties
    sets.push_back({{0.3, -0.2}, {-1.2, 0.5}, {0.3, -0.2}, {-1.2, 0.5}});
    sets.push_back({{-1.9, 0.95}, {-1.9, 0.95}, {-1.2, 0.5}, {-1.2, 0.5}});
    sets.push_back({{0.0, 0.0}, {-0.01, 0.0}, {nan, 0.0}, {0.0, 0.0}});
    sets.push_back({{nan, nan}, {inf, 0.0}, {0.0, 0.0}, {1e200, 1e200}});
    for (size_t k = 0; k < sets.size(); k++)
        for (int n : {2, 4})
            for (int32_t upto : {0, 1, 7, int32_t(vectors.size())}) {
                double s1a[N64_NPRED], s2a[N64_NPRED], s1b[N64_NPRED], s2b[N64_NPRED];
                int32_t ma[N64_NPRED], mb[N64_NPRED];
                plain::refinesums(sets[k].data(), n, vectors.data(), upto, s1a, s2a, ma);
                sse2::refinesums(sets[k].data(), n, vectors.data(), upto, s1b, s2b, mb);
                ASSERT_EQ(memcmp(ma, mb, sizeof ma), 0) << k << " " << n << " " << upto;
                ASSERT_EQ(memcmp(s1a, s1b, sizeof s1a), 0) << k << " " << n << " " << upto;
                ASSERT_EQ(memcmp(s2a, s2b, sizeof s2a), 0) << k << " " << n << " " << upto;
            }
}

// The SSE2 reflection clamp on the values where its min/max form could
// part from the plain tests: +-1 and their neighbours, N64_NEARONE, signed
// zeros, infinities and NaN (which frames never reach).
TEST(N64Kernels, DesignReflectionClamp) {
    const double nan = std::nan(""), inf = 1.0 / 0.0;
    const double values[] = {1.0,
                             -1.0,
                             std::nextafter(1.0, 0.0),
                             std::nextafter(-1.0, 0.0),
                             std::nextafter(1.0, 2.0),
                             std::nextafter(-1.0, -2.0),
                             N64_NEARONE,
                             -N64_NEARONE,
                             0.0,
                             -0.0,
                             0.5,
                             -0.75,
                             3.0,
                             -3.0,
                             inf,
                             -inf,
                             nan,
                             -nan,
                             1e-310,
                             -1e-310};
    for (size_t i = 0; i + 1 < sizeof values / sizeof values[0]; i += 2) {
        double out[2];
        _mm_storeu_pd(out, sse2::clampreflection(_mm_set_pd(values[i + 1], values[i])));
        for (int lane = 0; lane < 2; lane++) {
            const double expected = n64clampreflection(values[i + size_t(lane)]);
            EXPECT_EQ(memcmp(&out[lane], &expected, sizeof expected), 0) << values[i + size_t(lane)];
        }
    }
}

TEST(N64Kernels, OpenLoopSearch) {
    std::mt19937 random(64);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> music = adpcmtest::musiclike(40000, 4), noise = n64test::noise(4000, 9);
    std::vector<int16_t> extreme(N64_BOOKENTRIES);
    for (auto& v : extreme) v = int16_t(any(random) < 0 ? -32768 : 32767);
    std::vector<int16_t> wild(N64_BOOKENTRIES);
    for (auto& v : wild) v = int16_t(any(random));
    std::vector<std::vector<int16_t>> books = {designed(music), designed(noise), designed(n64test::square(4000, 13)),
                                               extreme, wild};
    const int32_t histories[] = {0, 1, -1, 32767, -32768, 40000, -1000000, INT32_MAX, INT32_MIN};
    int inexact = 0, compared = 0, narrowed = 0, widened = 0;
    std::vector<std::unique_ptr<TABLES>> tables;
    for (auto& book : books) tables.push_back(std::make_unique<TABLES>(book));
#if VORAL_AVX2
    int avx2checked = 0, pairs = 0;
    // the last frame through the 16-bit path, to search beside the next
    struct {
        const N64TABLES* tables = nullptr;
        int32_t x[N64_FRAMESAMPLES], h2, h1;
        bool done;
        int32_t e[N64_HALF][2 * N64_NPRED];
        float f[N64_NPRED];
        int32_t extremes[2][N64_NPRED];
    } before;
#endif
    for (size_t b = 0; b < books.size(); b++) {
        TABLES& t = *tables[b];
        // designed codebooks take the 16-bit path, the extreme ones not
        EXPECT_EQ(t.tables->narrow, b < 3 ? 1 : 0) << b;
        for (int trial = 0; trial < 3000; trial++) {
            int32_t x[N64_FRAMESAMPLES];
            size_t at = size_t(trial) * 13 % (music.size() - N64_FRAMESAMPLES);
            for (int i = 0; i < N64_FRAMESAMPLES; i++) {
                switch (trial % 4) {
                case 0: x[i] = music[at + size_t(i)]; break;
                case 1: x[i] = any(random); break;
                case 2: x[i] = i & 1 ? 32767 : -32768; break;
                default: x[i] = any(random) % 5; break;
                }
            }
            int32_t h2 = trial % 3 ? x[3] : histories[size_t(trial / 3) % 9];
            int32_t h1 = trial % 3 ? x[9] : histories[size_t(trial / 5) % 9];
            int32_t ep[N64_HALF][2 * N64_NPRED], es[N64_HALF][2 * N64_NPRED];
            float fp[N64_NPRED], fs[N64_NPRED];
            int32_t xp[2][N64_NPRED], xs[2][N64_NPRED];
            bool okp = plain::openloopfour(t.tables, x, h2, h1, ep, fp, xp);
            bool oks = sse2::openloopfour(t.tables, x, h2, h1, es, fs, xs);
            ASSERT_EQ(okp, oks) << b << " " << trial;
            ASSERT_EQ(memcmp(xp, xs, sizeof xp), 0) << b << " " << trial;
            ASSERT_EQ(memcmp(fp, fs, sizeof fp), 0) << b << " " << trial;
            ASSERT_EQ(memcmp(ep, es, sizeof ep), 0) << b << " " << trial;
            inexact += !okp;
            if (t.tables->narrow && h2 >= -32768 && h2 <= 32767 && h1 >= -32768 && h1 <= 32767) {
                int32_t en[N64_HALF][2 * N64_NPRED];
                float fn[N64_NPRED];
                int32_t xn[2][N64_NPRED];
                bool done = sse2::openloopnarrow(t.tables, x, h2, h1, en, fn, xn);
                (done ? narrowed : widened)++;
#if VORAL_AVX2
                // the AVX2 form of the 16-bit path: the same verdict, and
                // the same results when it holds
                if (voraluseavx2()) {
                    int32_t ea[N64_HALF][2 * N64_NPRED];
                    float fa[N64_NPRED];
                    int32_t xa[2][N64_NPRED];
                    ASSERT_EQ(openloopnarrow_avx2(t.tables, x, h2, h1, ea, fa, xa), done) << b << " " << trial;
                    if (done) {
                        ASSERT_EQ(memcmp(ea, en, sizeof ea), 0) << b << " " << trial;
                        ASSERT_EQ(memcmp(fa, fn, sizeof fa), 0) << b << " " << trial;
                        ASSERT_EQ(memcmp(xa, xn, sizeof xa), 0) << b << " " << trial;
                    }
                    avx2checked++;
                    // side by side with the last such frame (under another
                    // codebook when the codebook changed): each track as
                    // alone
                    if (before.tables) {
                        N64OPENLOOPPAIR pair = {};
                        pair.tables[0] = t.tables;
                        pair.tables[1] = before.tables;
                        pair.x[0] = x;
                        pair.x[1] = before.x;
                        pair.history[0][0] = h2;
                        pair.history[0][1] = h1;
                        pair.history[1][0] = before.h2;
                        pair.history[1][1] = before.h1;
                        openloopnarrowpair_avx2(&pair);
                        ASSERT_EQ(pair.done[0], done) << b << " " << trial;
                        ASSERT_EQ(pair.done[1], before.done) << b << " " << trial;
                        if (done) {
                            ASSERT_EQ(memcmp(pair.residuals[0], en, sizeof en), 0) << b << " " << trial;
                            ASSERT_EQ(memcmp(pair.energies[0], fn, sizeof fn), 0) << b << " " << trial;
                            ASSERT_EQ(memcmp(pair.extremes[0], xn, sizeof xn), 0) << b << " " << trial;
                        }
                        if (before.done) {
                            ASSERT_EQ(memcmp(pair.residuals[1], before.e, sizeof before.e), 0) << b << " " << trial;
                            ASSERT_EQ(memcmp(pair.energies[1], before.f, sizeof before.f), 0) << b << " " << trial;
                            ASSERT_EQ(memcmp(pair.extremes[1], before.extremes, sizeof before.extremes), 0)
                                << b << " " << trial;
                        }
                        pairs += done && before.done;
                    }
                    before.tables = t.tables;
                    memcpy(before.x, x, sizeof before.x);
                    before.h2 = h2;
                    before.h1 = h1;
                    before.done = done;
                    memcpy(before.e, en, sizeof en);
                    memcpy(before.f, fn, sizeof fn);
                    memcpy(before.extremes, xn, sizeof xn);
                }
#endif
            }
            compared++;
        }
    }
    // both ways through the 16-bit path: to the end, and back to doubles
    // when a residual leaves 16 bits
    EXPECT_GT(narrowed, 1000);
    EXPECT_GT(widened, 100);
#if VORAL_AVX2
    if (voraluseavx2()) {
        EXPECT_EQ(avx2checked, narrowed + widened);
        EXPECT_GT(pairs, 1000);
    }
#endif
    // the extreme codebooks drive some frames past the exact range
    EXPECT_GT(inexact, 0);
    EXPECT_LT(inexact, compared);
}

TEST(N64Kernels, ClosedLoopNarrow) {
    std::mt19937 random(32);
    std::uniform_int_distribution<int> any(-32768, 32767);
    std::vector<int16_t> music = adpcmtest::musiclike(40000, 5), noise = n64test::noise(4000, 3);
    std::vector<int16_t> square = n64test::square(4000, 7);
    std::vector<std::vector<int16_t>> books = {designed(music), designed(noise), designed(square)};
    const int32_t histories[] = {0, 1, -1, 32767, -32768, 32768, -32769, 40000, -1000000};
    int handled = 0, declined = 0, far = 0;
    for (auto& book : books) {
        TABLES t(book);
        ASSERT_EQ(t.tables->narrow, 1);
        // the last frame the kernel took, to run beside the next one
        int32_t beforex[N64_FRAMESAMPLES], beforestate[N64_FRAMESAMPLES];
        int beforecodes[N64_FRAMESAMPLES];
        N64CLOSEDLOOP before = {};
        for (int trial = 0; trial < 4000; trial++) {
            int32_t x[N64_FRAMESAMPLES];
            size_t at = size_t(trial) * 7 % (music.size() - N64_FRAMESAMPLES);
            for (int i = 0; i < N64_FRAMESAMPLES; i++) {
                switch (trial % 4) {
                case 0: x[i] = music[at + size_t(i)]; break;
                case 1: x[i] = any(random); break;
                case 2: x[i] = i & 1 ? 32767 : -32768; break;
                default: x[i] = square[at % 3000 + size_t(i)]; break;
                }
            }
            int32_t history[2] = {trial % 3 ? x[2] : histories[size_t(trial / 3) % 9],
                                  trial % 3 ? x[5] : histories[size_t(trial / 7) % 9]};
            int predictor = trial % N64_NPRED, scale = trial / 4 % (N64_MAXSCALE + 1);
            int cp[N64_FRAMESAMPLES], cs[N64_FRAMESAMPLES];
            int32_t rp[N64_FRAMESAMPLES], rs[N64_FRAMESAMPLES];
            N64CLOSEDLOOP fp = {t.tables, x, {history[0], history[1]}, predictor, scale, cp, rp, false};
            N64CLOSEDLOOP fs = {t.tables, x, {history[0], history[1]}, predictor, scale, cs, rs, false};
            bool okp = plain::closedloopnarrow<1>(&fp);
            bool oks = sse2::closedloopnarrow<1>(&fs);
            // the SSE2 kernel leaves scale 0 to the plain one
            ASSERT_EQ(okp && scale > 0, oks) << trial;
            if (okp && !oks) oks = plain::closedloopnarrow<1>(&fs);
            if (!okp) {
                declined++;
                continue;
            }
            ASSERT_EQ(fp.far, fs.far) << trial;
            ASSERT_EQ(memcmp(cp, cs, sizeof cp), 0) << trial;
            ASSERT_EQ(memcmp(rp, rs, sizeof rp), 0) << trial;
            handled++;
            far += fp.far;
            // side by side with the frame before at another predictor and
            // scale: the same as each alone
            if (before.tables && scale > 0 && before.scale > 0) {
                int c2[2][N64_FRAMESAMPLES];
                int32_t r2[2][N64_FRAMESAMPLES];
                N64CLOSEDLOOP pair[2] = {{t.tables, x, {history[0], history[1]}, predictor, scale, c2[0], r2[0], false},
                                         before};
                pair[1].codes = c2[1];
                pair[1].reconstructed = r2[1];
                ASSERT_TRUE(sse2::closedloopnarrow<2>(pair)) << trial;
                ASSERT_EQ(pair[0].far, fp.far) << trial;
                ASSERT_EQ(pair[1].far, before.far) << trial;
                ASSERT_EQ(memcmp(c2[0], cp, sizeof cp), 0) << trial;
                ASSERT_EQ(memcmp(r2[0], rp, sizeof rp), 0) << trial;
                ASSERT_EQ(memcmp(c2[1], beforecodes, sizeof beforecodes), 0) << trial;
                ASSERT_EQ(memcmp(r2[1], beforestate, sizeof beforestate), 0) << trial;
            }
            memcpy(beforex, x, sizeof beforex);
            memcpy(beforecodes, cp, sizeof beforecodes);
            memcpy(beforestate, rp, sizeof beforestate);
            before = fp;
            before.x = beforex;
            before.codes = beforecodes;
            before.reconstructed = beforestate;
        }
    }
    EXPECT_GT(handled, 5000);
    EXPECT_GT(declined, 100);  // a history or a reconstruction past 16 bits
    EXPECT_GT(far, 100);       // frames that go on to the retry
}

#endif

// Whole codebooks of either build, as the designer has always made them.
TEST(N64Kernels, DesignedBooks) {
    struct CASE {
        std::vector<int16_t> x;
        uint64_t hash;
    };
    const CASE cases[] = {
        {adpcmtest::musiclike(100000, 2), 8816831173396934311u},
        {n64test::noise(30000, 6), 17036362629264750946u},
        {n64test::square(30000, 5), 14136536639993041843u},
        {skipframes(), 7751768464869206462u},
        {adpcmtest::musiclike(1041, 4), 9396788581602517457u},
        {n64test::noise(17, 3), 213387542176414963u},   // one frame analysed
        {n64test::noise(33, 3), 6795908428910225493u},  // two
        {n64test::noise(16, 3), 9521082481390710053u},  // none: a book of zeros
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; c++) {
        std::vector<int16_t> book = designed(cases[c].x);
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(book.data()),
                                   reinterpret_cast<const uint8_t*>(book.data() + book.size()));
        EXPECT_EQ(adpcmtest::fnv1a(bytes), cases[c].hash) << c;
    }
}

// Random frames of every scale and predictor, decoded in runs (so that
// the history is what the frames themselves reconstruct, the square's
// past 16 bits included) and from set histories at the 16-bit edges.
struct DECODECASES {
    std::vector<std::vector<int16_t>> books;
    DECODECASES() {
        books = {designed(adpcmtest::musiclike(40000, 5)), designed(n64test::noise(4000, 3)),
                 designed(n64test::square(4000, 7))};
    }
    template <typename CHECK>
    void each(CHECK check) {
        std::mt19937 random(64);
        const int32_t histories[] = {0, 1, -1, 32767, -32768, 32768, -32769, 40000, -1000000};
        for (auto& book : books) {
            TABLES t(book);
            EXPECT_EQ(t.tables->narrow, 1);
            int32_t run[N64_FRAMESAMPLES] = {};
            for (int trial = 0; trial < 20000; trial++) {
                uint8_t frame[N64_FRAMEBYTES];
                for (uint8_t& b : frame) b = uint8_t(random());
                // mostly the scales an encoder writes, some above
                frame[0] = uint8_t((trial % 5 ? trial % (N64_MAXSCALE + 1) : 12 + trial % 4) << 4 | trial % N64_NPRED);
                int32_t set[N64_FRAMESAMPLES] = {};
                set[14] = histories[size_t(trial) % 9];
                set[15] = histories[size_t(trial / 9) % 9];
                check(t.tables, frame, trial % 2 ? run : set);
            }
        }
    }
};

#if VORAL_SSE2

TEST(N64Kernels, DecodeNarrow) {
    DECODECASES cases;
    int handled = 0, declined = 0;
    cases.each([&](const N64TABLES* tables, const uint8_t* frame, int32_t* state) {
        const int32_t history[2] = {state[14], state[15]};
        int32_t sp[N64_FRAMESAMPLES], ss[N64_FRAMESAMPLES];
        memcpy(sp, state, sizeof sp);
        memcpy(ss, state, sizeof ss);
        bool okp = plain::decodenarrow(tables, frame[0] & 15, frame[0] >> 4, frame + 1, history, sp);
        bool oks = sse2::decodenarrow(tables, frame[0] & 15, frame[0] >> 4, frame + 1, history, ss);
        ASSERT_EQ(okp, oks);
        if (okp) {
            ASSERT_EQ(memcmp(sp, ss, sizeof sp), 0);
            handled++;
        } else {
            declined++;
        }
        // carry the run on
        int16_t out[N64_FRAMESAMPLES];
        n64decodeframe(frame, out, state, tables);
    });
    EXPECT_GT(handled, 20000);
    EXPECT_GT(declined, 5000);  // scales above 12 and histories past 16 bits
}

#endif

// The decoder of either build against the same codebook with `narrow`
// cleared, which leaves every frame to the 64-bit reconstruction.
TEST(N64Kernels, DecodeMatchesGeneral) {
    DECODECASES cases;
    cases.each([&](const N64TABLES* tables, const uint8_t* frame, int32_t* state) {
        N64TABLES general = *tables;
        general.narrow = 0;
        int32_t other[N64_FRAMESAMPLES];
        memcpy(other, state, sizeof other);
        int16_t a[N64_FRAMESAMPLES], b[N64_FRAMESAMPLES];
        ASSERT_EQ(n64decodeframe(frame, a, state, tables), 1);
        ASSERT_EQ(n64decodeframe(frame, b, other, &general), 1);
        ASSERT_EQ(memcmp(a, b, sizeof a), 0);
        ASSERT_EQ(memcmp(state, other, sizeof other), 0);
    });
}

// The encoder with the 32-bit quantiser of either build against the same
// codebook with `narrow` cleared, which leaves every frame to the 64-bit
// one.
TEST(N64Kernels, ClosedLoopMatchesGeneral) {
    std::vector<int16_t> music = adpcmtest::musiclike(40000, 5), noise = n64test::noise(4000, 3);
    std::vector<int16_t> square = n64test::square(4000, 7);
    for (auto* signal : {&music, &noise, &square}) {
        TABLES fast(designed(*signal));
        N64TABLES general = *fast.tables;
        general.narrow = 0;
        int32_t sa[N64_FRAMESAMPLES] = {}, sb[N64_FRAMESAMPLES] = {};
        for (size_t at = 0; at + N64_FRAMESAMPLES <= signal->size(); at += N64_FRAMESAMPLES) {
            uint8_t a[N64_FRAMEBYTES], b[N64_FRAMEBYTES];
            ASSERT_EQ(sencoden64(signal->data() + at, a, N64_FRAMESAMPLES, sa, fast.tables), 0);
            ASSERT_EQ(sencoden64(signal->data() + at, b, N64_FRAMESAMPLES, sb, &general), 0);
            ASSERT_EQ(memcmp(a, b, sizeof a), 0) << at;
            ASSERT_EQ(memcmp(sa, sb, sizeof sa), 0) << at;
        }
    }
}

}  // namespace
