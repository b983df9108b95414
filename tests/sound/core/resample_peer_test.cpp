// The resampler's sound, measured on sines and noise that sox makes and
// beside sox's own rate conversion of the same signals: passband level and
// ripple, the transition band, aliases and images, THD+N and delay. The
// bounds are a little under what this filter measures (a 0.90 cutoff and
// 0.95 of unity gain); sox's figures are printed beside ours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sound/core/resample.h"
#include "testutil/testutil.h"

namespace {

typedef std::vector<int16_t> Track;
using testutil::shellquote;

const double PI = 3.14159265358979323846;

struct PEER {
    testutil::TempDir dir;

    Track readraw(const std::string& path) {
        std::vector<uint8_t> bytes = testutil::readfile(path);
        Track x(bytes.size() / 2);
        for (size_t i = 0; i < x.size(); i++) x[i] = int16_t(uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8));
        return x;
    }

    // One second (by default) of sox's `synth` at the rate, as 16-bit samples.
    Track synth(int rate, const std::string& what, double seconds = 1.0) {
        std::string out = dir.file("synth.raw");
        auto r = testutil::run("sox -D -n -r " + std::to_string(rate) + " -c 1 -b 16 -e signed -t raw " +
                                   shellquote(out) + " synth " + std::to_string(seconds) + " " + what,
                               "", true);
        EXPECT_EQ(r.status, 0) << r.output;
        return readraw(out);
    }

    Track sox(const Track& x, int from, int to) {
        std::string in = dir.file("in.raw"), out = dir.file("out.raw");
        std::vector<uint8_t> bytes;
        for (int16_t s : x) {
            bytes.push_back(uint8_t(s));
            bytes.push_back(uint8_t(uint16_t(s) >> 8));
        }
        testutil::writefile(in, bytes);
        std::string format = " -t raw -e signed -b 16 -c 1 ";
        auto r = testutil::run("sox -D" + format + "-r " + std::to_string(from) + " " + shellquote(in) + format +
                                   "-r " + std::to_string(to) + " " + shellquote(out),
                               "", true);
        EXPECT_EQ(r.status, 0) << r.output;
        return readraw(out);
    }
};

Track ours(const Track& x, int from, int to, bool interpolate = false) {
    double factor = double(to) / from;
    int32_t count = int32_t(factor * double(x.size()));
    Track y(static_cast<size_t>(count));
    EXPECT_EQ(resamplebufferwith(factor, x.data(), y.data(), int32_t(x.size()), count, interpolate, false), count);
    return y;
}

// A least-squares fit of a sine at `frequency` (with a constant) over the
// middle of the signal, away from the ends' transients.
struct FIT {
    double amplitude;
    double phase;     // radians, of the cosine at sample 0
    double residual;  // RMS of what the sine and constant leave
};

FIT fit(const Track& y, double frequency, int rate) {
    size_t first = y.size() / 8, last = y.size() - y.size() / 8;
    double w = 2 * PI * frequency / rate;
    // normal equations of [cos, sin, 1]
    double m[3][4] = {};
    for (size_t i = first; i < last; i++) {
        double b[3] = {std::cos(w * double(i)), std::sin(w * double(i)), 1.0};
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 3; c++) m[r][c] += b[r] * b[c];
            m[r][3] += b[r] * y[i];
        }
    }
    for (int p = 0; p < 3; p++)
        for (int r = 0; r < 3; r++)
            if (r != p) {
                double k = m[r][p] / m[p][p];
                for (int c = 0; c < 4; c++) m[r][c] -= k * m[p][c];
            }
    double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], d = m[2][3] / m[2][2];
    double error = 0;
    for (size_t i = first; i < last; i++) {
        double e = y[i] - a * std::cos(w * double(i)) - b * std::sin(w * double(i)) - d;
        error += e * e;
    }
    return {std::hypot(a, b), std::atan2(-b, a), std::sqrt(error / double(last - first))};
}

double db(double ratio) { return 20 * std::log10(ratio); }

// The fit at the frequency, within 60 ppm of it, that leaves the least:
// where the time step is rounded the output runs a few ppm fast, and a
// distortion analyser tunes its notch to the tone it is given.
FIT tunedfit(const Track& y, double frequency, int rate, double* tuned) {
    FIT best = fit(y, frequency, rate);
    *tuned = frequency;
    for (double ppm = -60; ppm <= 60; ppm += 1) {
        FIT f = fit(y, frequency * (1 + ppm * 1e-6), rate);
        if (f.residual < best.residual) {
            best = f;
            *tuned = frequency * (1 + ppm * 1e-6);
        }
    }
    return best;
}

const double AMPLITUDE = 0.5 * 32767;

std::string sine(double frequency, double volume = 0.5) {
    char text[64];
    snprintf(text, sizeof text, "sine %.3f vol %.2f", frequency, volume);
    return text;
}

struct RATIO {
    int from, to;
};
std::string name(const RATIO& r) { return std::to_string(r.from) + " -> " + std::to_string(r.to); }

// 2:1 down, 1:2 up and 4:1 down: ratios whose phases fall on table entries.
const RATIO WHOLERATIOS[] = {{44100, 22050}, {22050, 44100}, {44100, 11025}};

TEST(ResamplePeer, PassbandAndTransitionBand) {
    SKIP_WITHOUT_PEERS();
    PEER peer;
    for (const RATIO& r : WHOLERATIOS) {
        SCOPED_TRACE(name(r));
        double nyquist = std::min(r.from, r.to) / 2.0;
        double lowest = 1e9, highest = -1e9;
        for (double at = 0.05; at < 0.801; at += 0.05) {
            Track x = peer.synth(r.from, sine(at * nyquist));
            double level = db(fit(ours(x, r.from, r.to), at * nyquist, r.to).amplitude / AMPLITUDE);
            lowest = std::min(lowest, level);
            highest = std::max(highest, level);
        }
        Track x = peer.synth(r.from, sine(0.5 * nyquist));
        double soxlevel = db(fit(peer.sox(x, r.from, r.to), 0.5 * nyquist, r.to).amplitude / AMPLITUDE);
        printf("%s: passband %.3f .. %.3f dB to 0.80 of Nyquist (sox %.3f dB at 0.5)\n", name(r).c_str(), lowest,
               highest, soxlevel);
        EXPECT_NEAR(lowest, -0.45, 0.05);
        EXPECT_NEAR(highest, -0.45, 0.05);
        EXPECT_LE(highest - lowest, 0.05);
        double at90 =
            db(fit(ours(peer.synth(r.from, sine(0.90 * nyquist)), r.from, r.to), 0.90 * nyquist, r.to).amplitude /
               AMPLITUDE);
        double at95 =
            db(fit(ours(peer.synth(r.from, sine(0.95 * nyquist)), r.from, r.to), 0.95 * nyquist, r.to).amplitude /
               AMPLITUDE);
        printf("%s: %.2f dB at 0.90, %.2f dB at 0.95 of Nyquist\n", name(r).c_str(), at90, at95);
        EXPECT_NEAR(at90, -6.5, 0.3);
        EXPECT_LE(at95, -26.0);
    }
}

// Tones above the new Nyquist frequency fold back below it when
// down-sampling; tones of the old rate leave images above the old Nyquist
// frequency when up-sampling.
double foldedlevel(PEER& peer, const RATIO& r, double frequency, bool withsox = false, bool interpolate = false) {
    Track x = peer.synth(r.from, sine(frequency));
    double folded = r.to < r.from ? r.to - frequency : r.from - frequency;
    Track y = withsox ? peer.sox(x, r.from, r.to) : ours(x, r.from, r.to, interpolate);
    return db(fit(y, folded, r.to).amplitude / AMPLITUDE);
}

TEST(ResamplePeer, AliasesAndImages) {
    SKIP_WITHOUT_PEERS();
    PEER peer;
    struct CASE {
        RATIO r;
        double bound, interpolated;
    } cases[] = {{{44100, 22050}, -79, -79}, {{22050, 44100}, -77, -77}, {{44100, 11025}, -81, -81},
                 {{44100, 48000}, -58, -80}, {{16000, 44100}, -59, -82}, {{44100, 16000}, -56, -87}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(name(c.r));
        double nyquist = std::min(c.r.from, c.r.to) / 2.0;
        double worst = -1000;
        // from just past the stopband's edge to near the old rate's Nyquist
        // frequency when down-sampling; over the passband when up-sampling
        std::vector<double> tones;
        if (c.r.to < c.r.from) {
            for (double f = 1.12 * nyquist; f < c.r.from / 2.0 * 0.98; f += (c.r.from / 2.0 - nyquist) / 7)
                tones.push_back(f);
        } else {
            for (double at = 0.1; at < 0.85; at += 0.1) tones.push_back(at * nyquist);
        }
        for (double f : tones) worst = std::max(worst, foldedlevel(peer, c.r, f));
        double soxworst = foldedlevel(peer, c.r, tones[0], true);
        printf("%s: worst alias or image %.1f dB (sox %.1f dB at %.0f Hz)\n", name(c.r).c_str(), worst, soxworst,
               tones[0]);
        EXPECT_LE(worst, c.bound);
        double hqworst = -1000;
        for (double f : tones) hqworst = std::max(hqworst, foldedlevel(peer, c.r, f, false, true));
        printf("    interpolated coefficients: %.1f dB\n", hqworst);
        EXPECT_LE(hqworst, c.interpolated);
    }
}

TEST(ResamplePeer, DistortionNoiseAndDelay) {
    SKIP_WITHOUT_PEERS();
    PEER peer;
    struct CASE {
        RATIO r;
        double bound, interpolated;  // THD+N of a 1 kHz sine at -1 dBFS, dB
    } cases[] = {{{44100, 22050}, -87, -87}, {{44100, 11025}, -90, -90}, {{22050, 44100}, -80.5, -80.5},
                 {{11025, 44100}, -82, -82}, {{44100, 48000}, -61, -66}, {{44100, 16000}, -53, -68}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(name(c.r));
        Track x = peer.synth(c.r.from, sine(1000, 0.89));
        // exact ratios keep the time grid; the others run a few ppm fast
        bool exact = int64_t(RESAMPLE_ONE) * c.r.from % c.r.to == 0;
        auto measure = [&](const Track& y, double* tuned) {
            *tuned = 1000;
            return exact ? fit(y, 1000, c.r.to) : tunedfit(y, 1000, c.r.to, tuned);
        };
        double tuned, hqtuned;
        FIT in = fit(x, 1000, c.r.from);
        FIT out = measure(ours(x, c.r.from, c.r.to), &tuned);
        FIT hq = measure(ours(x, c.r.from, c.r.to, true), &hqtuned);
        FIT theirs = fit(peer.sox(x, c.r.from, c.r.to), 1000, c.r.to);
        auto thdn = [](const FIT& f) { return db(f.residual / (f.amplitude / std::sqrt(2.0))); };
        // the output's phase at its first sample against the input's at its
        // first: the same instant, when there is no delay
        double delay = (in.phase - out.phase) / (2 * PI * 1000) * c.r.to;
        printf("%s: THD+N %.1f dB at %.4f Hz (interpolated %.1f dB, sox %.1f dB), delay %.4f samples\n",
               name(c.r).c_str(), thdn(out), tuned, thdn(hq), thdn(theirs), delay);
        EXPECT_LE(thdn(out), c.bound);
        EXPECT_LE(thdn(hq), c.interpolated);
        if (exact) {
            EXPECT_NEAR(delay, 0.0, 0.001);
        }
    }
}

// Noise within the passband comes through as sox passes it, at 0.95 of
// the level: both filters are flat there and neither delays.
TEST(ResamplePeer, InBandNoiseAsSoxPassesIt) {
    SKIP_WITHOUT_PEERS();
    PEER peer;
    for (const RATIO& r : WHOLERATIOS) {
        SCOPED_TRACE(name(r));
        double nyquist = std::min(r.from, r.to) / 2.0;
        Track x = peer.synth(r.from, "whitenoise vol 0.5 sinc -" + std::to_string(int(0.7 * nyquist)));
        Track a = ours(x, r.from, r.to), b = peer.sox(x, r.from, r.to);
        ASSERT_EQ(a.size(), b.size());
        double ab = 0, bb = 0, error = 0;
        for (size_t i = a.size() / 8; i < a.size() - a.size() / 8; i++) {
            ab += double(a[i]) * b[i];
            bb += double(b[i]) * b[i];
        }
        double gain = ab / bb;
        for (size_t i = a.size() / 8; i < a.size() - a.size() / 8; i++)
            error += (a[i] - gain * b[i]) * (a[i] - gain * b[i]);
        double difference = 10 * std::log10(error / (gain * gain * bb));
        printf("%s: in-band noise at %.4f of sox's level, difference %.1f dB\n", name(r).c_str(), gain, difference);
        EXPECT_NEAR(gain, 0.95, 0.006);
        EXPECT_LE(difference, -68.0);
    }
}

}  // namespace
