#include "sound/codecs/adpcmencode.h"

#include <cmath>
#include <cstring>

#include "sound/codecs/adpcmtables.h"

namespace {

// Headroom for the prediction: inputs are kept inside -30720 .. 30719.
int32_t clampinput(int32_t x) {
    return x < -30720 ? -30720 : x > 30719 ? 30719 : x;
}

// The largest shift whose step still covers the peak: shift k when bit
// (14 - k) of peak + (2048 >> k) is set, else 12.
int shiftforpeak(double peak) {
    int32_t p = peak >= 32767.0 ? 32767 : static_cast<int32_t>(peak);
    for (int k = 0; k < 12; k++) {
        if ((p + (2048 >> k)) >> (14 - k) & 1) return k;
    }
    return 12;
}

// q = v * 2^shift truncated, rounded to the nearest multiple of 4096 (ties
// and negatives toward minus infinity) and saturated to 16 bits.
int32_t quantise(double scaled) {
    // Anything beyond +-65536 saturates anyway; bounding first keeps the
    // conversion defined.
    if (!(scaled < 65536.0)) scaled = 65536.0;
    if (scaled < -65536.0) scaled = -65536.0;
    int32_t q = static_cast<int32_t>(scaled);
    q = (q + 2048) & ~int32_t{4095};
    return q > 32767 ? 32767 : q < -32768 ? -32768 : q;
}

}  // namespace

int adpcmblockbytes(int form) {
    return form == ADPCM_FORM_QVXA ? 15 : 16;
}

int adpcmencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* state, int form, int filtermask) {
    int32_t x[ADPCM_BLOCKSAMPLES];
    double residual[ADPCM_VAGFILTERS][ADPCM_BLOCKSAMPLES];
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) x[k] = clampinput(samples[k]);
    if ((filtermask & 31) == 0) filtermask = 1;

    // Filter choice: the smallest peak residual; the lower filter wins a tie.
    double best = 1e21;
    int filter = 0;
    for (int i = 0; i < ADPCM_VAGFILTERS; i++) {
        if (!(filtermask >> i & 1)) continue;
        double c1 = adpcmencodefilter[i][0], c2 = adpcmencodefilter[i][1];
        double h1 = state->hist1, h2 = state->hist2, peak = 0.0;
        for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
            double d = x[k] + c1 * h1 + c2 * h2;
            residual[i][k] = d;
            if (std::fabs(d) > peak) peak = std::fabs(d);
            h2 = h1;
            h1 = x[k];
        }
        if (peak < best) {
            best = peak;
            filter = i;
        }
        // A peak this small already gets one of the two finest steps.
        if (i == 0 && peak <= 7.0) break;
    }
    state->hist1 = x[27];
    state->hist2 = x[26];

    int shift = shiftforpeak(best);
    uint8_t header = static_cast<uint8_t>(filter << 4 | shift);
    *out++ = header;
    if (form == ADPCM_FORM_CDXA) *out++ = header;
    if (form == ADPCM_FORM_VAG) *out++ = 0;

    double c1 = adpcmencodefilter[filter][0], c2 = adpcmencodefilter[filter][1];
    double scale = static_cast<double>(1 << shift);
    double err1 = state->err1, err2 = state->err2;
    unsigned nibbles[ADPCM_BLOCKSAMPLES];
    for (int k = 0; k < ADPCM_BLOCKSAMPLES; k++) {
        double v = residual[filter][k] + c1 * err1 + c2 * err2;
        int32_t q = quantise(v * scale);
        nibbles[k] = static_cast<unsigned>(q >> 12) & 15u;
        err2 = err1;
        err1 = (q >> shift) - v;
    }
    state->err1 = err1;
    state->err2 = err2;

    for (int j = 0; j < ADPCM_BLOCKSAMPLES / 2; j++) {
        unsigned first = nibbles[2 * j], second = nibbles[2 * j + 1];
        out[j] = static_cast<uint8_t>(form == ADPCM_FORM_QVXA ? first << 4 | second : second << 4 | first);
    }
    return 1;
}

int adpcmencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int form, int filtermask) {
    int blockbytes = adpcmblockbytes(form);
    for (; n >= ADPCM_BLOCKSAMPLES; n -= ADPCM_BLOCKSAMPLES, samples += ADPCM_BLOCKSAMPLES, out += blockbytes) {
        adpcmencodeblock(samples, out, state, form, filtermask);
    }
    if (n > 0) {
        int16_t last[ADPCM_BLOCKSAMPLES] = {};
        memcpy(last, samples, static_cast<size_t>(n) * sizeof *samples);
        adpcmencodeblock(last, out, state, form, filtermask);
    }
    return 1;
}

int qvxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_QVXA, filtermask & ADPCM_XAMASK);
}

int cdxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_CDXA, filtermask & ADPCM_XAMASK);
}

int vagencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask) {
    return adpcmencode(samples, out, n, state, ADPCM_FORM_VAG, filtermask);
}
