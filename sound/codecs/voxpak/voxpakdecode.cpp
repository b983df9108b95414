// VoxPak decoder: bit reader, pulse codes, excitation and the lattice
// coefficients turned into a direct-form synthesis filter.
#include <cstring>

#include "sound/codecs/voxpak/voxpak.h"

namespace {

// Magnitudes of the 31 non-zero quantiser levels.
constexpr float reflmagnitudes[31] = {
    0.051587f, 0.103175f, 0.154762f, 0.206349f, 0.257937f, 0.309524f, 0.361111f, 0.412698f,
    0.464286f, 0.515873f, 0.567460f, 0.619048f, 0.670635f, 0.698611f, 0.724405f, 0.750198f,
    0.775992f, 0.801786f, 0.827579f, 0.853373f, 0.879167f, 0.904960f, 0.930754f, 0.951637f,
    0.958085f, 0.964534f, 0.970982f, 0.977431f, 0.983879f, 0.990327f, 0.996776f,
};

struct REFLTABLE {
    float v[64];
    constexpr REFLTABLE() : v() {
        for (int i = 1; i <= 31; i++) {
            v[32 + i] = reflmagnitudes[i - 1];
            v[32 - i] = -reflmagnitudes[i - 1];
        }
    }
};
constexpr REFLTABLE refl;

// The two-state variable-length pulse code, looked up by the next 8 bits
// of the stream (first bit in bit 0).
enum { CODE_VALUE, CODE_LARGE, CODE_RUN };
struct PULSECODE {
    uint8_t length;  // bits of the code word
    uint8_t kind;
    int8_t value;
    uint8_t next;  // state after the word
};

struct PULSETABLE {
    PULSECODE code[2][256];
    constexpr PULSETABLE() : code() {
        for (int state = 0; state < 2; state++) {
            for (int b = 0; b < 256; b++) {
                PULSECODE c = {0, CODE_VALUE, 0, 0};
                int bit0 = b & 1, bit1 = (b >> 1) & 1;
                if (bit0 == 0 && bit1 == 0) {
                    c = {2, CODE_VALUE, 0, 0};  // 00
                } else if (state == 0 && bit0 != bit1) {
                    c = {2, CODE_VALUE, static_cast<int8_t>(bit0 ? 1 : -1), 0};  // 01, 10
                } else if (state == 1 && bit0 == 0) {
                    int sign = (b >> 2) & 1;  // 010, 011
                    c = {3, CODE_VALUE, static_cast<int8_t>(sign ? 1 : -1), 0};
                } else {
                    // Leading ones: state 0 spends two on entering the
                    // larger magnitudes, state 1 one.
                    int lead = state == 0 ? 2 : 1;
                    int ones = 0;
                    while (ones < 8 && ((b >> ones) & 1)) ones++;
                    // ones - lead further 1 bits: 0..4 give magnitudes
                    // 2..6 with a 0 and a sign; 5 and a 0 a large value;
                    // more a run of zeros.
                    int extra = ones - lead;
                    if (extra <= 4) {
                        int sign = (b >> (ones + 1)) & 1;
                        int magnitude = extra + 2;
                        c = {static_cast<uint8_t>(ones + 2), CODE_VALUE,
                             static_cast<int8_t>(sign ? magnitude : -magnitude), 1};
                    } else if (extra == 5) {
                        c = {static_cast<uint8_t>(ones + 1), CODE_LARGE, 0, 1};
                    } else {
                        c = {static_cast<uint8_t>(lead + 6), CODE_RUN, 0, 0};
                    }
                }
                code[state][b] = c;
            }
        }
    }
};
constexpr PULSETABLE pulsecodes;

// Large values grow by one per 1 bit; damaged data could make them grow
// without end, so they stop at a bound well inside float precision.
constexpr int64_t LARGEST_MAGNITUDE = 1 << 20;

void skipbits(VPBITREADER* reader, int n) { vpgetbits(reader, n); }

}  // namespace

const float vprefltable[64] = {
#define VP_ROW(i) refl.v[i], refl.v[i + 1], refl.v[i + 2], refl.v[i + 3]
    VP_ROW(0),  VP_ROW(4),  VP_ROW(8),  VP_ROW(12), VP_ROW(16), VP_ROW(20), VP_ROW(24), VP_ROW(28),
    VP_ROW(32), VP_ROW(36), VP_ROW(40), VP_ROW(44), VP_ROW(48), VP_ROW(52), VP_ROW(56), VP_ROW(60),
#undef VP_ROW
};

void vpreaderstart(VPBITREADER* reader, const uint8_t* data, int64_t size) {
    reader->data = data;
    reader->size = size;
    reader->loaded = 1;
    reader->buffer = size > 0 ? data[0] : 0;
    reader->count = 8;
}

uint32_t vpgetbits(VPBITREADER* reader, int n) {
    uint32_t value = reader->buffer & ((1u << n) - 1);
    reader->buffer >>= n;
    reader->count -= n;
    if (reader->count < 8) {
        uint32_t next = reader->loaded < reader->size ? reader->data[reader->loaded] : 0;
        reader->loaded++;
        reader->buffer |= next << reader->count;
        reader->count += 8;
    }
    return value;
}

int64_t vpbitstaken(const VPBITREADER* reader) { return reader->loaded * 8 - reader->count; }

bool vpoverrun(const VPBITREADER* reader) { return vpbitstaken(reader) > reader->size * 8; }

void vpgaintable(float table[VP_GAINS], int g, int r) {
    double growth = r * 0.001 + 1.04;
    table[0] = static_cast<float>((g + 1) * 8);
    for (int i = 0; i + 1 < VP_GAINS; i++) table[i + 1] = static_cast<float>(table[i] * growth);
}

void vpdecodestart(VPDECODER* decoder, const uint8_t* data, int64_t size) {
    VPBITREADER* reader = &decoder->reader;
    vpreaderstart(reader, data, size);
    decoder->halfrate = static_cast<int32_t>(vpgetbits(reader, 1));
    decoder->pulsethreshold = 32 - static_cast<int32_t>(vpgetbits(reader, 4));
    int g = static_cast<int>(vpgetbits(reader, 4));
    int r = static_cast<int>(vpgetbits(reader, 6));
    vpgaintable(decoder->gaintable, g, r);
    memset(decoder->k, 0, sizeof decoder->k);
    memset(decoder->synth, 0, sizeof decoder->synth);
    memset(decoder->e, 0, sizeof decoder->e);
}

void vpdecodepulses(VPDECODER* decoder, bool vlc, double out[VP_SUBFRAME], int first, int step) {
    VPBITREADER* reader = &decoder->reader;
    if (!vlc) {
        for (int n = first; n < VP_SUBFRAME; n += step) {
            if (!vpgetbits(reader, 1)) {
                out[n] = 0.0;
            } else {
                out[n] = vpgetbits(reader, 1) ? 2.0 : -2.0;
            }
        }
        return;
    }
    int state = 0;
    for (int n = first; n < VP_SUBFRAME;) {
        const PULSECODE& code = pulsecodes.code[state][reader->buffer & 0xFF];
        skipbits(reader, code.length);
        state = code.next;
        if (code.kind == CODE_VALUE) {
            out[n] = code.value;
            n += step;
        } else if (code.kind == CODE_LARGE) {
            int64_t magnitude = 7;
            while (vpgetbits(reader, 1))
                if (magnitude < LARGEST_MAGNITUDE) magnitude++;
            double value = static_cast<double>(magnitude);
            out[n] = vpgetbits(reader, 1) ? value : -value;
            n += step;
        } else {
            int zeros = static_cast<int>(vpgetbits(reader, 6)) + 7;
            for (; zeros > 0 && n < VP_SUBFRAME; zeros--, n += step) out[n] = 0.0;
        }
    }
}

void vpinterpolate(double values[VP_SUBFRAME], int first) {
    // The neighbours of a filled position all lie at odd distances, among
    // the positions that are not filled, so the order does not matter.
    for (int m = first; m < VP_SUBFRAME; m += 2) values[m] = vphalfband(values, m);
}

void vpdirectform(const float k[VP_ORDER], float a[VP_ORDER]) {
    // The impulse response M of the lattice synthesis filter, and from it
    // the predictor coefficients: M[i] = a[i] + sum over m < i of
    // a[m] * M[i - 1 - m].
    float S[VP_ORDER], M[VP_ORDER];
    S[0] = 1.0f;
    for (int j = 1; j < VP_ORDER; j++) S[j] = k[j - 1];
    for (int i = 0; i < VP_ORDER; i++) {
        double x = -double(k[VP_ORDER - 1]) * S[VP_ORDER - 1];
        for (int j = VP_ORDER - 2; j >= 0; j--) {
            x = x - double(k[j]) * S[j];
            S[j + 1] = static_cast<float>(S[j] + x * k[j]);
        }
        S[0] = static_cast<float>(x);
        M[i] = static_cast<float>(x);
        for (int m = 0; m < i; m++) x = x - double(M[i - 1 - m]) * a[m];
        a[i] = static_cast<float>(x);
    }
}

void vpsynthesize(VPDECODER* decoder, int first, int count) {
    float a[VP_ORDER];
    vpdirectform(decoder->k, a);
    // y[0..11]: the memory, oldest first; then the range's outputs.
    float y[VP_ORDER + VP_FRAME];
    for (int j = 0; j < VP_ORDER; j++) y[j] = decoder->synth[VP_ORDER - 1 - j];
    float* e = decoder->e + VP_HISTORY + first;
    for (int n = 0; n < count; n++) {
        const float* past = y + VP_ORDER + n - 1;
        double sum = 0.0;
        for (int j = 0; j < VP_ORDER; j++) sum += double(a[j]) * past[-j];
        float out = static_cast<float>(e[n] + sum);
        y[VP_ORDER + n] = out;
        e[n] = out;
    }
    for (int j = 0; j < VP_ORDER; j++) decoder->synth[j] = y[VP_ORDER + count - 1 - j];
}

void vpexcite(float out[VP_SUBFRAME], const float source[VP_SUBFRAME], float gp, float gain,
              const double pulses[VP_SUBFRAME]) {
    for (int n = 0; n < VP_SUBFRAME; n++) out[n] = static_cast<float>(double(gp) * source[n] + gain * pulses[n]);
}

void vpdecodeframe(VPDECODER* decoder) {
    VPBITREADER* reader = &decoder->reader;
    float target[VP_ORDER], step[VP_ORDER];
    int i0 = static_cast<int>(vpgetbits(reader, 6));
    target[0] = vprefltable[i0];
    for (int m = 1; m < 4; m++) target[m] = vprefltable[vpgetbits(reader, 6)];
    for (int m = 4; m < VP_ORDER; m++) target[m] = vprefltable[16 + vpgetbits(reader, 5)];
    for (int m = 0; m < VP_ORDER; m++) step[m] = static_cast<float>((double(target[m]) - decoder->k[m]) * 0.25);
    bool vlc = i0 < decoder->pulsethreshold;

    float* e = decoder->e;
    for (int s = 0; s < 4; s++) {
        int lag = static_cast<int>(vpgetbits(reader, 8));
        float gp = static_cast<float>(vpgetbits(reader, 4) / 15.0);
        float gain = decoder->gaintable[vpgetbits(reader, 6)];
        double pulses[VP_SUBFRAME] = {};
        if (!decoder->halfrate) {
            vpdecodepulses(decoder, vlc, pulses, 0, 1);
        } else {
            int phase = static_cast<int>(vpgetbits(reader, 1));
            int skip = static_cast<int>(vpgetbits(reader, 1));
            vpdecodepulses(decoder, vlc, pulses, phase, 2);
            if (!skip) {
                vpinterpolate(pulses, 1 - phase);
                gain *= 0.5f;
            }
        }
        // The pitch source starts lag + 108 samples back. Lags above 216
        // (only in damaged data) would start before the kept history: the
        // excitation before it counts as silence.
        int at = VP_HISTORY + VP_SUBFRAME * s;
        int from = at - VP_SUBFRAME - lag;
        float source[VP_SUBFRAME];
        for (int n = 0; n < VP_SUBFRAME; n++) source[n] = from + n >= 0 ? e[from + n] : 0.0f;
        vpexcite(e + at, source, gp, gain, pulses);
    }
    // The last 324 values of excitation are the next frame's history.
    memmove(e, e + VP_FRAME, VP_HISTORY * sizeof *e);

    // The first three 12-sample groups use coefficients interpolated from
    // the previous frame's, the rest the frame's own.
    static const int groups[4][2] = {{0, 12}, {12, 12}, {24, 12}, {36, VP_FRAME - 36}};
    for (const auto& group : groups) {
        for (int m = 0; m < VP_ORDER; m++) decoder->k[m] = static_cast<float>(double(decoder->k[m]) + step[m]);
        vpsynthesize(decoder, group[0], group[1]);
    }
}
