// N64 ADPCM codebook design: an order-2 predictor per analysed frame, an
// averaged starting predictor, two rounds of splitting and refinement to
// four predictors (vector quantisation under the Itakura-style distortion
// of predictor against frame autocorrelation), then each predictor's
// response over a half frame in Q11. All design arithmetic is in doubles,
// in a fixed order, so the codebook is the same on every machine.
#include <cmath>
#include <cstring>

#include "sound/codecs/n64codec.h"
#include "sound/codecs/n64correlate_plain.h"
#include "sound/codecs/n64correlate_sse2.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

// A predictor or frame vector (1, a1, a2): x^ = -a1 x[-1] - a2 x[-2].
struct PREDICTOR {
    double a1, a2;
};

// Normalised autocorrelation (1, r1, r2) of a frame vector.
struct AUTOCORR {
    double r1, r2;
};

const double nearone = 0.9999999999;

double clampreflection(double k) {
    if (k >= 1.0) return nearone;
    if (!(k > -1.0)) return -nearone;
    return k;
}

// Reflection coefficients to predictor (step-up).
PREDICTOR stepup(double k1, double k2) {
    PREDICTOR p;
    p.a1 = k1 + k2 * k1;
    p.a2 = k2;
    return p;
}

PREDICTOR clampandstepup(double k1, double k2) { return stepup(clampreflection(k1), clampreflection(k2)); }

// The least-squares predictor of one frame of 16 samples x[0..15], with
// the two samples before it, x[-2] and x[-1], as context. False when the
// frame is too quiet or its normal equations are (nearly) singular, or the
// predictor it gives is not stable.
bool framepredictor(const int16_t* x, PREDICTOR* out) {
    // Every sum is of at most 16 products of 16-bit samples: exact in 64
    // bits and in doubles, so summing them as integers gives the same
    // values. The covariance terms follow from the correlations by moving
    // the window: R11 = sum x[k-1]^2 = c0 + x[-1]^2 - x[15]^2, and so on.
    int64_t x1 = x[-1], x2 = x[-2];
    int64_t c[3];
    kernel::framecorrelations(x, c);
    int64_t last = x[15], before = x[14];
    int64_t r11 = c[0] + x1 * x1 - last * last;
    int64_t r22 = r11 + x2 * x2 - before * before;
    int64_t r12 = c[1] + x1 * x2 - last * before;
    double r[3] = {-double(c[0]), -double(c[1]), -double(c[2])};
    if (!(std::fabs(r[0]) > 10.0)) return false;

    double m[2][2] = {{double(r11), double(r12)}, {double(r12), double(r22)}};
    double b[2] = {r[1], r[2]};
    for (int i = 0; i < 2; i++)
        if (m[i][0] == 0.0 && m[i][1] == 0.0) return false;

    // LU decomposition with partial pivoting (ties keep the first row).
    if (std::fabs(m[1][0]) > std::fabs(m[0][0])) {
        for (int j = 0; j < 2; j++) {
            double t = m[0][j];
            m[0][j] = m[1][j];
            m[1][j] = t;
        }
        double t = b[0];
        b[0] = b[1];
        b[1] = t;
    }
    if (m[0][0] == 0.0) return false;
    double l = m[1][0] / m[0][0];
    double u11 = m[1][1] - l * m[0][1];
    if (u11 == 0.0) return false;
    double p0 = std::fabs(m[0][0]), p1 = std::fabs(u11);
    double smallest = p0 < p1 ? p0 : p1, largest = p0 < p1 ? p1 : p0;
    if (smallest / largest < 1e-10) return false;
    double y1 = b[1] - l * b[0];
    double a2 = y1 / u11;
    double a1 = (b[0] - m[0][1] * a2) / m[0][0];

    // Step-down to reflection coefficients.
    double k2 = a2;
    double denominator = 1.0 - k2 * k2;
    if (denominator == 0.0) return false;
    double k1 = (a1 - k2 * a1) / denominator;
    if (std::fabs(k1) > 1.0) return false;
    *out = clampandstepup(k1, k2);
    return true;
}

// The autocorrelation of the process a predictor models: step-down to
// reflection coefficients, then r[i] = -sum a(i)[j] r[i - j].
AUTOCORR autocorrelation(PREDICTOR p) {
    double k2 = p.a2;
    double k1 = (p.a1 - k2 * p.a1) / (1.0 - k2 * k2);
    AUTOCORR r;
    r.r1 = -(k1 * 1.0);
    r.r2 = -(p.a1 * r.r1 + p.a2 * 1.0);
    return r;
}

// Levinson-Durbin recursion on (1, r1, r2), then clamp and step up.
PREDICTOR levinson(AUTOCORR r) {
    double error = 1.0;
    double k1 = error > 0.0 ? -r.r1 / error : 0.0;
    double a1 = k1;
    error = (1.0 - k1 * k1) * error;
    double acc = r.r2 + a1 * r.r1;
    double k2 = error > 0.0 ? -acc / error : 0.0;
    return clampandstepup(k1, k2);
}

// Levinson-Durbin on a mean autocorrelation; (1, 0, 0) for no vectors.
PREDICTOR centroid(double s1, double s2, int32_t n) {
    if (n == 0) return PREDICTOR{0.0, 0.0};
    AUTOCORR mean = {s1 / n, s2 / n};
    return levinson(mean);
}

// Assigns every vector to the predictor of least distortion, then moves
// each predictor to the centroid of its vectors (each predictor's sums
// taken over its vectors in order).
void refine(PREDICTOR* predictors, int n, const AUTOCORR* vectors, int32_t count) {
    double rho[N64_NPRED][3];
    for (int p = 0; p < n; p++) {
        double a1 = predictors[p].a1, a2 = predictors[p].a2;
        rho[p][0] = 1.0 + a1 * a1 + a2 * a2;
        rho[p][1] = a1 + a1 * a2;
        rho[p][2] = a2;
    }
    double s1[N64_NPRED] = {}, s2[N64_NPRED] = {};
    int32_t members[N64_NPRED] = {};
    for (int32_t v = 0; v < count; v++) {
        double best = 1e30;
        int chosen = 0;
        for (int p = 0; p < n; p++) {
            double d = rho[p][0] * 1.0 + 2.0 * (rho[p][1] * vectors[v].r1 + rho[p][2] * vectors[v].r2);
            if (d < best) {
                best = d;
                chosen = p;
            }
        }
        s1[chosen] += vectors[v].r1;
        s2[chosen] += vectors[v].r2;
        members[chosen]++;
    }
    for (int p = 0; p < n; p++) predictors[p] = centroid(s1[p], s2[p], members[p]);
}

// Response of predictor (1, a1, a2) at positions 0..7 of a half frame to
// the two history samples, in Q11, rounded half away from zero; entries
// beyond 16 bits keep their low 16 bits.
void bookrows(PREDICTOR p, int16_t* entries) {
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

int64_t n64designworkspace(int32_t count) { return int64_t{analysedframes(count)} * int64_t(sizeof(AUTOCORR)); }

int n64designbook(const int16_t* samples, int32_t count, int16_t book[N64_BOOKENTRIES], N64TABLES** tables,
                  void* workspace) {
    *tables = static_cast<N64TABLES*>(galloc(int32_t(sizeof(N64TABLES))));
    if (!*tables) {
        VORAL_reporterror("Couldn't allocate memory for the N64 codebook design.");
        return 0;
    }
    int32_t frames = analysedframes(count);
    AUTOCORR* vectors = static_cast<AUTOCORR*>(workspace);
    void* owned = nullptr;
    if (frames > 0 && !vectors) {
        vectors = static_cast<AUTOCORR*>(owned = galloc(int32_t(sizeof(AUTOCORR)) * frames));
        if (!vectors) {
            n64freetables(*tables);
            *tables = nullptr;
            VORAL_reporterror("Couldn't allocate memory for the N64 codebook design.");
            return 0;
        }
    }
    int32_t kept = 0;
    // the first frame's context is two zeros
    int16_t first[2 + N64_FRAMESAMPLES] = {};
    if (frames > 0) memcpy(first + 2, samples, sizeof(int16_t) * N64_FRAMESAMPLES);
    for (int32_t f = 0; f < frames; f++) {
        const int16_t* frame = f == 0 ? first + 2 : samples + int64_t(f) * N64_FRAMESAMPLES;
        PREDICTOR p;
        if (framepredictor(frame, &p)) vectors[kept++] = autocorrelation(p);
    }

    PREDICTOR predictors[N64_NPRED] = {};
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
