// N64 ADPCM codebook design: an order-2 predictor per analysed frame, an
// averaged starting predictor, two rounds of splitting and refinement to
// four predictors (vector quantisation under the Itakura-style distortion
// of predictor against frame autocorrelation), then each predictor's
// response over a half frame in Q11. All design arithmetic is in doubles,
// in a fixed order, so the codebook is the same on every machine.
#include <cmath>
#include <cstring>

#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/n64/n64design_plain.h"
#include "sound/codecs/n64/n64design_sse2.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// Levinson-Durbin recursion on (1, r1, r2), then clamp and step up.
N64PREDICTOR levinson(N64AUTOCORR r) {
    double error = 1.0;
    double k1 = error > 0.0 ? -r.r1 / error : 0.0;
    double a1 = k1;
    error = (1.0 - k1 * k1) * error;
    double acc = r.r2 + a1 * r.r1;
    double k2 = error > 0.0 ? -acc / error : 0.0;
    return n64clampandstepup(k1, k2);
}

// Levinson-Durbin on a mean autocorrelation; (1, 0, 0) for no vectors.
N64PREDICTOR centroid(double s1, double s2, int32_t n) {
    if (n == 0) return N64PREDICTOR{0.0, 0.0};
    N64AUTOCORR mean = {s1 / n, s2 / n};
    return levinson(mean);
}

// Assigns every vector to the predictor of least distortion, then moves
// each predictor to the centroid of its vectors (each predictor's sums
// taken over its vectors in order).
void refine(N64PREDICTOR* predictors, int n, const N64AUTOCORR* vectors, int32_t count) {
    double s1[N64_NPRED], s2[N64_NPRED];
    int32_t members[N64_NPRED];
    kernel::refinesums(predictors, n, vectors, count, s1, s2, members);
    for (int p = 0; p < n; p++) predictors[p] = centroid(s1[p], s2[p], members[p]);
}

// Response of predictor (1, a1, a2) at positions 0..7 of a half frame to
// the two history samples, in Q11, rounded half away from zero; entries
// beyond 16 bits keep their low 16 bits.
void bookrows(N64PREDICTOR p, int16_t* entries) {
    double h2[N64_HALF] = {}, h1[N64_HALF] = {};
    h2[0] = -p.a2;
    h1[0] = -p.a1;
    h1[1] = -p.a2;
    for (int k = 1; k < N64_HALF; k++) {
        h2[k] -= p.a1 * h2[k - 1];
        h1[k] -= p.a1 * h1[k - 1];
        if (k >= 2) {
            h2[k] -= p.a2 * h2[k - 2];
            h1[k] -= p.a2 * h1[k - 2];
        }
    }
    for (int k = 0; k < N64_HALF; k++) {
        entries[k] = int16_t(uint16_t(int64_t(std::round(h2[k] * 2048.0))));
        entries[N64_HALF + k] = int16_t(uint16_t(int64_t(std::round(h1[k] * 2048.0))));
    }
}

}  // namespace

namespace {

// The last 1..16 samples are never analysed.
int32_t analysedframes(int32_t count) { return count > N64_FRAMESAMPLES ? (count - 1) / N64_FRAMESAMPLES : 0; }

}  // namespace

int64_t n64designworkspace(int32_t count) { return int64_t{analysedframes(count)} * int64_t(sizeof(N64AUTOCORR)); }

int n64designbook(const int16_t* samples, int32_t count, int16_t book[N64_BOOKENTRIES], N64TABLES** tables,
                  void* workspace) {
    *tables = static_cast<N64TABLES*>(galloc(int32_t(sizeof(N64TABLES))));
    if (!*tables) {
        VORAL_reporterror("Couldn't allocate memory for the N64 codebook design.");
        return 0;
    }
    int32_t frames = analysedframes(count);
    N64AUTOCORR* vectors = static_cast<N64AUTOCORR*>(workspace);
    void* owned = nullptr;
    if (frames > 0 && !vectors) {
        vectors = static_cast<N64AUTOCORR*>(owned = galloc(int32_t(sizeof(N64AUTOCORR)) * frames));
        if (!vectors) {
            n64freetables(*tables);
            *tables = nullptr;
            VORAL_reporterror("Couldn't allocate memory for the N64 codebook design.");
            return 0;
        }
    }
    int32_t kept = kernel::framevectors(samples, frames, vectors);

    N64PREDICTOR predictors[N64_NPRED] = {};
    if (kept > 0) {
        double s1 = 0.0, s2 = 0.0;
        for (int32_t v = 0; v < kept; v++) {
            s1 += vectors[v].r1;
            s2 += vectors[v].r2;
        }
        predictors[0] = centroid(s1, s2, kept);
        for (int n = 1; n < N64_NPRED; n *= 2) {
            for (int i = 0; i < n; i++) {
                predictors[n + i] = predictors[i];
                predictors[n + i].a1 += -1.0 * 0.01;
            }
            for (int pass = 0; pass < 2; pass++) refine(predictors, 2 * n, vectors, kept);
        }
        for (int p = 0; p < N64_NPRED; p++) bookrows(predictors[p], book + p * 2 * N64_HALF);
    } else {
        memset(book, 0, sizeof(int16_t) * N64_BOOKENTRIES);
    }
    if (owned) gfree(owned);
    n64tablesfrombook(book, N64_NPRED, *tables);
    return 1;
}
