// The N64 codec's SSE2 kernels against the plain ones. The designer's
// frame correlations: the same integers on real and random frames and at
// the 16-bit extremes. The encoder's open-loop predictor search: the same residuals, energies and exactness verdict,
// bit for bit, on designed and extreme codebooks, real and random frames and histories up to the 32-bit limits (so
// through the SSE2 kernel's 16-bit path, its fallback when a residual or the history leaves 16 bits, and its double
// path).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sound/codecs/n64correlate_plain.h"
#include "sound/codecs/n64correlate_sse2.h"
#include "sound/codecs/n64openloop_plain.h"
#include "sound/codecs/n64openloop_sse2.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"
#include "tests/sound/codecs/n64signal.h"

#if VORAL_SSE2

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
    for (size_t b = 0; b < books.size(); b++) {
        TABLES t(books[b]);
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
            bool okp = plain::openloopfour(t.tables, x, h2, h1, ep, fp);
            bool oks = sse2::openloopfour(t.tables, x, h2, h1, es, fs);
            ASSERT_EQ(okp, oks) << b << " " << trial;
            ASSERT_EQ(memcmp(fp, fs, sizeof fp), 0) << b << " " << trial;
            ASSERT_EQ(memcmp(ep, es, sizeof ep), 0) << b << " " << trial;
            inexact += !okp;
            if (t.tables->narrow && h2 >= -32768 && h2 <= 32767 && h1 >= -32768 && h1 <= 32767) {
                int32_t en[N64_HALF][2 * N64_NPRED];
                float fn[N64_NPRED];
                (sse2::openloopnarrow(t.tables, x, h2, h1, en, fn) ? narrowed : widened)++;
            }
            compared++;
        }
    }
    // both ways through the 16-bit path: to the end, and back to doubles
    // when a residual leaves 16 bits
    EXPECT_GT(narrowed, 1000);
    EXPECT_GT(widened, 100);
    // the extreme codebooks drive some frames past the exact range
    EXPECT_GT(inexact, 0);
    EXPECT_LT(inexact, compared);
}

}  // namespace

#endif
