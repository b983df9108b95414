// The VoxPak codec: worked bit examples, the decoder against a plain one
// written here (bit-by-bit code tables, its own lattice-to-direct-form
// conversion and synthesis) on random and damaged bitstreams, the encoder
// and decoder sharing one pitch history, and the two lag-search kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "sound/codecs/voxpak/voxpak.h"
#include "sound/codecs/voxpak/voxpakfilterpair_plain.h"
#include "sound/codecs/voxpak/voxpakfilterpair_sse2.h"
#include "sound/codecs/voxpak/voxpaklagsearch.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Least-significant-first bit writer.
struct BITWRITER {
    Bytes bytes;
    int64_t bits = 0;
    void put(uint64_t value, int n) {
        for (int i = 0; i < n; i++) bit((value >> i) & 1);
    }
    void bit(int b) {
        if (bits % 8 == 0) bytes.push_back(0);
        bytes.back() |= static_cast<uint8_t>(b << (bits % 8));
        bits++;
    }
    void code(const std::string& word) {
        for (char c : word) bit(c == '1');
    }
};

// Code words of the variable-length pulse code, first bit first, with the
// value they stand for (LARGE and RUN continue) and the next state.
const int LARGE = 100, RUN = 101;
struct WORD {
    const char* bits;
    int value;
    int next;
};
const WORD state0words[] = {
    {"00", 0, 0},      {"01", -1, 0},       {"10", 1, 0},       {"1100", -2, 1},        {"1101", 2, 1},
    {"11100", -3, 1},  {"11101", 3, 1},     {"111100", -4, 1},  {"111101", 4, 1},       {"1111100", -5, 1},
    {"1111101", 5, 1}, {"11111100", -6, 1}, {"11111101", 6, 1}, {"11111110", LARGE, 1}, {"11111111", RUN, 0},
};
const WORD state1words[] = {
    {"00", 0, 0},     {"010", -1, 0},     {"011", 1, 0},     {"100", -2, 1},        {"101", 2, 1},
    {"1100", -3, 1},  {"1101", 3, 1},     {"11100", -4, 1},  {"11101", 4, 1},       {"111100", -5, 1},
    {"111101", 5, 1}, {"1111100", -6, 1}, {"1111101", 6, 1}, {"1111110", LARGE, 1}, {"1111111", RUN, 0},
};

// Writes a pulse value (or a run of `run` zeros, 7..70) in the
// variable-length code from `state`; returns the next state.
int putvlc(BITWRITER* w, int state, int value, int run = 0) {
    const WORD* words = state == 0 ? state0words : state1words;
    if (run > 0) {
        w->code(words[14].bits);
        w->put(static_cast<uint32_t>(run - 7), 6);
        return 0;
    }
    int magnitude = std::abs(value);
    if (magnitude >= 7) {
        w->code(words[13].bits);
        for (int i = 7; i < magnitude; i++) w->bit(1);
        w->bit(0);
        w->bit(value > 0);
        return 1;
    }
    for (int i = 0; i < 13; i++) {
        if (words[i].value == value) {
            w->code(words[i].bits);
            return words[i].next;
        }
    }
    ADD_FAILURE() << "no word for " << value;
    return 0;
}

// The decoder written out plainly: bits one at a time, the code words
// matched as strings, a growing excitation history.
class PLAINDECODER {
public:
    PLAINDECODER(const Bytes& data) : data_(data) {
        halfrate_ = bits(1);
        threshold_ = 32 - bits(4);
        int g = bits(4), r = bits(6);
        gains_[0] = static_cast<float>((g + 1) * 8);
        for (int i = 1; i < 64; i++) gains_[i] = static_cast<float>(gains_[i - 1] * (r * 0.001 + 1.04));
        past_.assign(324, 0.0f);
    }

    // One frame's 432 output samples, and the 324 values of excitation
    // history after it.
    void frame(std::vector<float>* out, std::vector<float>* history) {
        float target[12], step[12];
        int i0 = bits(6);
        target[0] = table(i0);
        for (int m = 1; m < 4; m++) target[m] = table(bits(6));
        for (int m = 4; m < 12; m++) target[m] = table(16 + bits(5));
        for (int m = 0; m < 12; m++) step[m] = static_cast<float>((double(target[m]) - k_[m]) * 0.25);
        bool vlc = i0 < threshold_;
        std::vector<float> e(432);
        for (int s = 0; s < 4; s++) {
            int lag = bits(8);
            float gp = static_cast<float>(bits(4) / 15.0);
            float gain = gains_[bits(6)];
            double pulse[108] = {};
            int first = 0, stride = 1;
            bool fill = false;
            if (halfrate_) {
                first = bits(1);
                stride = 2;
                fill = bits(1) == 0;
            }
            pulses(vlc, pulse, first, stride);
            if (fill) {
                for (int m = 1 - first; m < 108; m += 2) {
                    auto v = [&](int i) { return i >= 0 && i < 108 ? double(pulse[i]) : 0.0; };
                    pulse[m] = 0.59738597 * (v(m - 1) + v(m + 1)) - 0.11459156 * (v(m - 3) + v(m + 3)) +
                               0.01803268 * (v(m - 5) + v(m + 5));
                }
                gain = gain / 2;
            }
            // History and the frame so far as one sequence; before the
            // history lies silence.
            for (int n = 0; n < 108; n++) {
                int back = 108 + lag;  // the source lies this far back
                int index = 108 * s + n - back;
                float source;
                if (index >= 0) {
                    source = e[index];
                } else if (324 + index >= 0) {
                    source = past_[324 + index];
                } else {
                    source = 0.0f;
                }
                e[108 * s + n] = static_cast<float>(double(gp) * source + double(gain) * pulse[n]);
            }
        }
        past_.assign(e.begin() + 108, e.end());
        *history = past_;
        out->resize(432);
        for (int group = 0; group < 4; group++) {
            for (int m = 0; m < 12; m++) k_[m] = static_cast<float>(double(k_[m]) + step[m]);
            float a[12];
            directform(a);
            int from = group * 12, to = group < 3 ? from + 12 : 432;
            for (int n = from; n < to; n++) {
                double sum = 0.0;
                for (int j = 0; j < 12; j++) sum += double(a[j]) * y_[j];
                float y = static_cast<float>(e[n] + sum);
                for (int j = 11; j > 0; j--) y_[j] = y_[j - 1];
                y_[0] = y;
                (*out)[n] = y;
            }
        }
    }

    int64_t bitsread() const { return pos_; }

private:
    int bits(int n) {
        int v = 0;
        for (int i = 0; i < n; i++, pos_++) {
            size_t byte = static_cast<size_t>(pos_ / 8);
            int b = byte < data_.size() ? (data_[byte] >> (pos_ % 8)) & 1 : 0;
            v |= b << i;
        }
        return v;
    }

    static float table(int index) {
        static const double v[31] = {0.051587, 0.103175, 0.154762, 0.206349, 0.257937, 0.309524, 0.361111, 0.412698,
                                     0.464286, 0.515873, 0.567460, 0.619048, 0.670635, 0.698611, 0.724405, 0.750198,
                                     0.775992, 0.801786, 0.827579, 0.853373, 0.879167, 0.904960, 0.930754, 0.951637,
                                     0.958085, 0.964534, 0.970982, 0.977431, 0.983879, 0.990327, 0.996776};
        if (index == 0 || index == 32) return 0.0f;
        return static_cast<float>(index > 32 ? v[index - 33] : -v[32 - index - 1]);
    }

    void pulses(bool vlc, double* pulse, int first, int stride) {
        int state = 0;
        for (int n = first; n < 108;) {
            if (!vlc) {
                pulse[n] = bits(1) ? (bits(1) ? 2.0 : -2.0) : 0.0;
                n += stride;
                continue;
            }
            const WORD* words = state == 0 ? state0words : state1words;
            std::string word;
            const WORD* found = nullptr;
            while (!found) {
                word += bits(1) ? '1' : '0';
                for (int i = 0; i < 15; i++)
                    if (word == words[i].bits) found = &words[i];
            }
            state = found->next;
            if (found->value == RUN) {
                int zeros = bits(6) + 7;
                for (; zeros > 0 && n < 108; zeros--, n += stride) pulse[n] = 0.0;
            } else if (found->value == LARGE) {
                int magnitude = 7;
                while (bits(1)) magnitude++;
                pulse[n] = bits(1) ? magnitude : -magnitude;
                n += stride;
            } else {
                pulse[n] = found->value;
                n += stride;
            }
        }
    }

    // Step-down of the lattice by its impulse response: h[i + 1] of the
    // synthesis filter, then a[i] = h[i + 1] - sum a[m] h[i - m].
    void directform(float a[12]) {
        float S[12], M[12];
        S[0] = 1.0f;
        for (int j = 1; j < 12; j++) S[j] = k_[j - 1];
        for (int i = 0; i < 12; i++) {
            double x = -double(k_[11]) * S[11];
            for (int j = 10; j >= 0; j--) {
                x -= double(k_[j]) * S[j];
                S[j + 1] = static_cast<float>(S[j] + x * k_[j]);
            }
            S[0] = static_cast<float>(x);
            M[i] = static_cast<float>(x);
            for (int m = 0; m < i; m++) x -= double(M[i - 1 - m]) * a[m];
            a[i] = static_cast<float>(x);
        }
    }

    const Bytes& data_;
    int64_t pos_ = 0;
    int halfrate_, threshold_;
    float gains_[64];
    float k_[12] = {};
    float y_[12] = {};  // latest first
    std::vector<float> past_;
};

// A random stream of `frames` frames: valid ones, or with lags up to 255
// (beyond the history) and long large values when `damaged`.
Bytes randomstream(std::mt19937* rng, int frames, bool damaged) {
    auto pick = [rng](int n) { return static_cast<int>((*rng)() % static_cast<unsigned>(n)); };
    BITWRITER w;
    int halfrate = pick(2), t = pick(16);
    w.put(halfrate, 1);
    w.put(t, 4);
    w.put(pick(16), 4);
    w.put(pick(64), 6);
    for (int f = 0; f < frames; f++) {
        int i0 = pick(64);
        w.put(i0, 6);
        for (int m = 1; m < 4; m++) w.put(pick(64), 6);
        for (int m = 4; m < 12; m++) w.put(pick(32), 5);
        bool vlc = i0 < 32 - t;
        for (int s = 0; s < 4; s++) {
            w.put(damaged ? pick(256) : pick(217), 8);
            w.put(pick(16), 4);
            w.put(pick(64), 6);
            int first = 0, stride = 1;
            if (halfrate) {
                first = pick(2);
                stride = 2;
                w.put(first, 1);
                w.put(pick(2), 1);
            }
            int state = 0;
            for (int n = first; n < 108;) {
                if (!vlc) {
                    int v = pick(3);
                    w.put(v == 0 ? 0 : v == 1 ? 1 : 3, v == 0 ? 1 : 2);
                    n += stride;
                    continue;
                }
                int kind = pick(10);
                if (kind == 0) {
                    int run = 7 + pick(64);
                    state = putvlc(&w, state, 0, run);
                    n += run * stride;
                } else {
                    int v = kind <= 4   ? pick(3) - 1
                            : kind <= 7 ? pick(13) - 6
                                        : (pick(2) ? 1 : -1) * (7 + pick(damaged ? 40 : 6));
                    state = putvlc(&w, state, v);
                    n += stride;
                }
            }
        }
    }
    return w.bytes;
}

bool samebits(const float* a, const float* b, int n) { return memcmp(a, b, static_cast<size_t>(n) * sizeof *a) == 0; }

// Decodes `frames` frames with both decoders and compares every output
// value and the excitation history bit for bit; stops at the first frame
// that runs past the data (and checks that both see it there).
void comparedecoders(const Bytes& data, int frames) {
    VPDECODER decoder;
    vpdecodestart(&decoder, data.data(), static_cast<int64_t>(data.size()));
    PLAINDECODER plain(data);
    std::vector<float> out, history;
    for (int f = 0; f < frames; f++) {
        vpdecodeframe(&decoder);
        plain.frame(&out, &history);
        ASSERT_EQ(vpbitstaken(&decoder.reader), plain.bitsread()) << "frame " << f;
        ASSERT_TRUE(samebits(decoder.e + VP_HISTORY, out.data(), VP_FRAME)) << "frame " << f;
        ASSERT_TRUE(samebits(decoder.e, history.data(), VP_HISTORY)) << "frame " << f;
        if (vpoverrun(&decoder.reader)) {
            EXPECT_GT(plain.bitsread(), static_cast<int64_t>(data.size()) * 8);
            return;
        }
    }
}

TEST(VoxPakDecoder, MatchesThePlainDecoderOnRandomStreams) {
    std::mt19937 rng(20261215);
    for (int i = 0; i < 150; i++) comparedecoders(randomstream(&rng, 6, false), 6);
}

TEST(VoxPakDecoder, MatchesThePlainDecoderOnDamagedAndTruncatedStreams) {
    std::mt19937 rng(7);
    for (int i = 0; i < 100; i++) {
        // Lags past the history and long large values.
        comparedecoders(randomstream(&rng, 4, true), 4);
        // Noise bytes: every bit pattern parses.
        Bytes noise(200 + rng() % 2000);
        for (auto& b : noise) b = static_cast<uint8_t>(rng());
        comparedecoders(noise, 8);
        // A valid stream cut short, down to nothing.
        Bytes cut = randomstream(&rng, 3, false);
        cut.resize(rng() % (cut.size() + 1));
        comparedecoders(cut, 3);
    }
}

TEST(VoxPakDecoder, StartParametersAndGainTable) {
    // 1, t = 0, g = 0, r = 0
    BITWRITER w;
    w.put(1, 1);
    w.put(0, 4);
    w.put(0, 4);
    w.put(0, 6);
    w.put(0, 8);
    VPDECODER decoder;
    vpdecodestart(&decoder, w.bytes.data(), static_cast<int64_t>(w.bytes.size()));
    EXPECT_EQ(decoder.halfrate, 1);
    EXPECT_EQ(decoder.pulsethreshold, 32);
    EXPECT_EQ(decoder.gaintable[0], 8.0f);
    EXPECT_EQ(decoder.gaintable[1], 8.32f);
    EXPECT_EQ(vpbitstaken(&decoder.reader), 15);
    // The encoder's parameters give the table 64 * 1.068^i.
    float table[VP_GAINS];
    vpgaintable(table, 7, 28);
    EXPECT_EQ(table[0], 64.0f);
    EXPECT_NEAR(table[63], 64.0 * std::pow(1.068, 63), 0.01);
    // The quantiser's levels as float constants of the six-decimal values.
    EXPECT_EQ(vprefltable[0], 0.0f);
    EXPECT_EQ(vprefltable[32], 0.0f);
    EXPECT_EQ(vprefltable[57], 0.958085f);
    EXPECT_EQ(vprefltable[7], -0.958085f);
    EXPECT_EQ(vprefltable[63], 0.996776f);
    EXPECT_EQ(vprefltable[16], -0.750198f);
}

TEST(VoxPakDecoder, AllZeroFrameFromClearedMemoryIsSilent) {
    BITWRITER w;
    w.put(1, 1);
    w.put(0, 4);  // threshold 32: index 0 uses the variable-length code
    w.put(0, 4);
    w.put(0, 6);
    w.put(0, 64);  // the coefficient indexes (index 0 of the 6-bit ones is 0.0)
    for (int s = 0; s < 4; s++) {
        w.put(0, 8 + 4 + 6 + 1 + 1);
        // 54 zeros, each as the word "00"
        for (int i = 0; i < 54; i++) w.put(0, 2);
    }
    w.put(0, 8);
    VPDECODER decoder;
    vpdecodestart(&decoder, w.bytes.data(), static_cast<int64_t>(w.bytes.size()));
    vpdecodeframe(&decoder);
    EXPECT_FALSE(vpoverrun(&decoder.reader));
    for (int n = 0; n < VP_FRAME; n++) ASSERT_EQ(decoder.e[VP_HISTORY + n], 0.0f) << n;
    EXPECT_EQ(vpbitstaken(&decoder.reader), 15 + 64 + 4 * (20 + 108));
}

// Pulses of one call from the bits given as a string, in a decoder started
// on them.
std::vector<double> pulsesfrom(const std::string& word, bool vlc, int first, int step) {
    BITWRITER w;
    w.code(word);
    w.put(0, 16);
    VPDECODER decoder = {};
    vpreaderstart(&decoder.reader, w.bytes.data(), static_cast<int64_t>(w.bytes.size()));
    std::vector<double> out(VP_SUBFRAME, 99.0);
    vpdecodepulses(&decoder, vlc, out.data(), first, step);
    return out;
}

TEST(VoxPakDecoder, PulseCodeWords) {
    // 11111110 then 1101: 7, two 1 bits, the terminating 0, sign 1: +9.
    std::string word =
        "11111110"
        "1101";
    EXPECT_EQ(pulsesfrom(word + std::string(214, '0'), true, 0, 1)[0], 9.0f);
    // In state 1 (after +2) a large value starts with 1111110: -7.
    std::vector<double> v = pulsesfrom(
        "1101"
        "1111110"
        "0"
        "0" +
            std::string(212, '0'),
        true, 0, 1);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], -7.0f);
    EXPECT_EQ(v[2], 0.0f);
    // Ternary: 0, 11 (+2), 10 (-2).
    v = pulsesfrom(
        "0"
        "11"
        "10" +
            std::string(105, '0'),
        false, 0, 1);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], -2.0f);
    // A run of zeros with r = 63 near the end of a half-rate subframe
    // writes only the positions that remain and leaves the others alone.
    std::string ones50;
    for (int i = 0; i < 50; i++) ones50 += "10";  // +1 at 50 positions
    v = pulsesfrom(ones50 +
                       "11111111"
                       "111111" +
                       "10",
                   true, 1, 2);
    for (int i = 0; i < 50; i++) ASSERT_EQ(v[1 + 2 * i], 1.0f);
    for (int i = 50; i < 54; i++) EXPECT_EQ(v[1 + 2 * i], 0.0f);
    for (int i = 0; i < 54; i++) EXPECT_EQ(v[2 * i], 99.0f);
}

TEST(VoxPakEncoder, StreamParametersFillTheFirstByte) {
    VPENCODER encoder;
    vpencodestart(&encoder);
    EXPECT_EQ(encoder.nbytes, 1);
    EXPECT_EQ(encoder.out[0], 0xF1);
    EXPECT_EQ(encoder.pending, 7);
    // 0, 0, 0, 1, 1, 1, 0 in writing order
    EXPECT_EQ(encoder.accumulator, 0x38u);
}

TEST(VoxPakEncoder, SilentFrameBits) {
    VPENCODER encoder;
    vpencodestart(&encoder);
    int16_t silence[VP_FRAME] = {};
    vpencodeframe(silence, &encoder);
    vpflushbits(&encoder);
    BITWRITER w;
    w.put(0xF1, 8);
    w.code("0001110");
    for (int m = 0; m < 4; m++) w.put(32, 6);
    for (int m = 4; m < 12; m++) w.put(16, 5);
    for (int s = 0; s < 4; s++) {
        w.put(0, 8);   // lag
        w.put(15, 4);  // pitch gain: P = 0 gives 1
        w.put(0, 6);   // gain index
        w.put(1, 1);   // phase 1 on equal energies
        w.put(1, 1);   // skip flag: ratio 1
        w.put(0, 54);  // 54 ternary zeros
    }
    Bytes produced(encoder.out, encoder.out + encoder.nbytes);
    EXPECT_EQ(produced, w.bytes);
    EXPECT_EQ(produced.size(), (15u + 360u + 7u) / 8u);
}

TEST(VoxPakEncoder, QuantiserAndPulseCodeExamples) {
    float v;
    EXPECT_EQ(vpquantise(0.96f, 0, &v), 25);
    EXPECT_NEAR(v, 0.958085, 1e-6);
    EXPECT_EQ(vpquantise(-0.96f, 5, &v), -16) << "later coefficients stop at -16";
    EXPECT_EQ(vpquantise(0.0f, 0, &v), 0);
    EXPECT_EQ(v, 0.0f);
    // Near +-1 the first four stop at +-31 (index 0 would decode as 0).
    EXPECT_EQ(vpquantise(0.99999f, 1, &v), 31);
    EXPECT_EQ(vpquantise(-1.0f, 2, &v), -31);
    EXPECT_NEAR(v, -0.996776, 1e-6);
    for (int t = -31; t <= 31; t++) {
        float level = vprefltable[t + 32];
        EXPECT_EQ(vpquantise(level, 0, &v), t);
        EXPECT_NEAR(v, level, 1e-6) << t;
    }
    // Rounding takes the float and sends halves away from zero.
    EXPECT_EQ(vpround(2.5), 3);
    EXPECT_EQ(vpround(-2.5), -3);
    EXPECT_EQ(vpround(0.49999997), 1) << "0.5f + 0.49999997f rounds up in float";
    EXPECT_EQ(vpround(std::nan("")), 0);

    // -9 in state 0: 11 111110 11 0 0
    VPENCODER encoder = {};
    int values[] = {-9};
    vpputpulses(&encoder, values, 1);
    BITWRITER w;
    w.code(
        "11"
        "111110"
        "11"
        "0"
        "0");
    vpflushbits(&encoder);
    EXPECT_EQ(Bytes(encoder.out, encoder.out + encoder.nbytes), w.bytes);
}

// A voice-like test signal: a buzz of harmonics with a wandering pitch,
// noise bursts, silence and a full-scale stretch.
std::vector<int16_t> testsignal(int frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<int16_t> s(static_cast<size_t>(frames) * VP_FRAME);
    double phase = 0.0;
    for (size_t n = 0; n < s.size(); n++) {
        double t = double(n) / 22050.0;
        double f0 = 120.0 + 40.0 * std::sin(2 * M_PI * 1.3 * t);
        phase += 2 * M_PI * f0 / 22050.0;
        double v = 0.0;
        for (int h = 1; h <= 12; h++) v += std::sin(h * phase) / h;
        int part = static_cast<int>(n / 3000) % 4;
        double x = part == 0 ? 6000.0 * v : part == 1 ? 3000.0 * noise(rng) : part == 2 ? 0.0 : 30000.0 * v;
        s[n] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, x)));
    }
    return s;
}

TEST(VoxPakCodec, DecoderRebuildsTheEncodersPitchHistoryExactly) {
    for (unsigned seed : {1u, 2u}) {
        std::vector<int16_t> signal = testsignal(40, seed);
        VPENCODER encoder;
        vpencodestart(&encoder);
        Bytes stream;
        std::vector<std::vector<float>> histories;
        uint8_t bytes[VP_OUTBYTES];
        for (size_t f = 0; f * VP_FRAME < signal.size(); f++) {
            vpencodeframe(signal.data() + f * VP_FRAME, &encoder);
            int32_t n = vptakebytes(&encoder, bytes);
            stream.insert(stream.end(), bytes, bytes + n);
            histories.emplace_back(encoder.history, encoder.history + VP_HISTORY);
        }
        vpflushbits(&encoder);
        int32_t n = vptakebytes(&encoder, bytes);
        stream.insert(stream.end(), bytes, bytes + n);

        VPDECODER decoder;
        vpdecodestart(&decoder, stream.data(), static_cast<int64_t>(stream.size()));
        double signalenergy = 0.0, noiseenergy = 0.0;
        for (size_t f = 0; f < histories.size(); f++) {
            vpdecodeframe(&decoder);
            ASSERT_TRUE(samebits(decoder.e, histories[f].data(), VP_HISTORY)) << "frame " << f;
            for (int i = 0; i < VP_FRAME; i++) {
                double x = signal[f * VP_FRAME + i], y = decoder.e[VP_HISTORY + i];
                signalenergy += x * x;
                noiseenergy += (x - y) * (x - y);
            }
        }
        EXPECT_FALSE(vpoverrun(&decoder.reader));
        EXPECT_EQ((vpbitstaken(&decoder.reader) + 7) / 8, static_cast<int64_t>(stream.size()));
        // The decoded sound follows the input.
        EXPECT_GT(10 * std::log10(signalenergy / noiseenergy), 8.0);
    }
}

TEST(VoxPakEncoder, NoiseStaysWithinTheFrameBound) {
    // Loud low-pass noise (a clipped random walk) takes the variable-length
    // code with many large pulses; full-scale white noise and a square
    // wave the ternary one. No frame may exceed the proven bound.
    std::mt19937 rng(3);
    VPENCODER encoder;
    vpencodestart(&encoder);
    int32_t largest = 0;
    uint8_t bytes[VP_OUTBYTES];
    double walk = 0.0;
    for (int f = 0; f < 60; f++) {
        int16_t frame[VP_FRAME];
        for (int n = 0; n < VP_FRAME; n++) {
            walk = std::max(-32768.0, std::min(32767.0, walk + static_cast<int16_t>(rng()) / 8.0));
            frame[n] = f % 4 == 3   ? ((n / 3) % 2 ? 32767 : -32768)
                       : f % 4 == 2 ? static_cast<int16_t>(rng())
                                    : static_cast<int16_t>(walk);
        }
        vpencodeframe(frame, &encoder);
        int32_t n = vptakebytes(&encoder, bytes);
        largest = std::max(largest, n);
    }
    EXPECT_LE(largest * 8, VP_MAXFRAMEBITS + 15);
    EXPECT_GT(largest, 90) << "noise should make long frames (a silent one has 45 bytes)";

    // The bound's pulse term: 54 values of +-10 take 13 + 53 * 12 bits.
    VPENCODER pulses = {};
    int values[54];
    for (int i = 0; i < 54; i++) values[i] = i % 2 ? -10 : 10;
    vpputpulses(&pulses, values, 54);
    EXPECT_EQ(pulses.nbytes * 8 + pulses.pending, 13 + 53 * 12);
    EXPECT_EQ(VP_MAXFRAMEBITS, 64 + 4 * (20 + 13 + 53 * 12));
}

TEST(VoxPakEncoder, LagSearchKernelsAgree) {
    std::mt19937 rng(11);
    std::normal_distribution<float> g(0.0f, 1000.0f);
    for (int trial = 0; trial < 50; trial++) {
        float h[VP_HISTORY], x[VP_SUBFRAME];
        for (float& v : h) v = trial % 5 == 0 ? std::ldexp(g(rng), static_cast<int>(rng() % 60) - 30) : g(rng);
        for (float& v : x) v = g(rng);
        double plain[VP_MAXLAG + 1], chosen[VP_MAXLAG + 1];
        vplagsearchplain(h, x, plain);
        // Every lag against a sum written out here.
        for (int L = 0; L <= VP_MAXLAG; L += 1 + trial % 7) {
            double sum = 0.0;
            for (int n = 0; n < VP_SUBFRAME; n += VP_LAGSTEP) sum += double(h[VP_MAXLAG - L + n]) * x[n];
            ASSERT_EQ(plain[L], sum) << L;
        }
        vplagsearch(h, x, chosen);
        ASSERT_EQ(memcmp(plain, chosen, sizeof plain), 0);
#if VORAL_SSE2
        double vector[VP_MAXLAG + 1];
        vplagsearchsse2(h, x, vector);
        ASSERT_EQ(memcmp(plain, vector, sizeof plain), 0);
#endif
    }
}

// The encoder's filter kernel (two candidate outputs side by side): both
// forms give the same bits, over wide ranges of values.
TEST(VoxPakEncoder, FilterPairKernelsAgree) {
    std::mt19937 rng(12);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int trial = 0; trial < 200; trial++) {
        double a[VP_ORDER], y[2 * (VP_ORDER + 1)];
        for (double& v : a) v = g(rng);
        for (double& v : y) v = std::ldexp(g(rng), static_cast<int>(rng() % 40) - 5);
        double p[2], k[2];
        plain::vpolderpair(a, y + 2 * VP_ORDER, p);
        kernel::vpolderpair(a, y + 2 * VP_ORDER, k);
        for (int l = 0; l < 2; l++) {
            double sum = 0.0;
            for (int j = VP_ORDER - 1; j >= 1; j--) sum += a[j] * y[2 * (VP_ORDER - j) + l];
            ASSERT_EQ(p[l], sum);
            ASSERT_EQ(memcmp(&p[l], &k[l], sizeof(double)), 0);
        }
    }
}

}  // namespace
