/*
 * Converts between 16-bit samples and 4-bit codes, one sample per call. The encoder moves its
 * state through the same dequantising and index step as the decoder, so both predictors stay equal
 * while they start alike and take the codes in the same order.
 */
#include "sound/codecs/dvi/dvicodec.h"

#include "sound/codecs/dvi/dvitables.h"
#include "sound/core/saturate.h"

namespace {

inline int32_t nextstepindex(int32_t stepindex, int code) {
    // Masking off the sign bit lets the index move by magnitude alone.
    stepindex += dviindextable[code & 7];
    if (stepindex < 0) return 0;
    if (stepindex > DVI_NUMSTEPS - 1) return DVI_NUMSTEPS - 1;
    return stepindex;
}

}  // namespace

// Successive subtraction replaces a division: step 7 and diff 5 fail 7, pass 3 leaving 2, then
// pass 1, giving code 3.
int dviquantize(int32_t step, int32_t diff) {
    int code = 0;
    int32_t d = diff;
    if (diff < 0) {
        code = 8;
        d = -diff;
    }
    if (d >= step) {
        code |= 4;
        d -= step;
    }
    int32_t half = step >> 1;
    if (d >= half) {
        code |= 2;
        d -= half;
    }
    int32_t quarter = half >> 1;
    if (d >= quarter) code |= 1;
    return code;
}

int32_t dvidequantize(int32_t step, int code) {
    int32_t delta = 0;
    if (code & 4) delta += step;
    step >>= 1;
    if (code & 2) delta += step;
    step >>= 1;
    if (code & 1) delta += step;
    // This last eighth of a step puts the result inside the code's interval: at step 16, code 0
    // gives 2.
    delta += step >> 1;
    return (code & 8) ? -delta : delta;
}

int dviencode(int32_t sample, SCOMPSTATE* state) {
    int32_t step = dvisteptable[state->stepindex];
    /* a full-scale jump can exceed 16 bits; the clamp keeps the code in
       step with what a decoder can follow */
    int32_t diff = saturate16(sample - state->hist1);
    int code = dviquantize(step, diff);
    state->hist1 = saturate16(state->hist1 + dvidequantize(step, code));
    state->stepindex = nextstepindex(state->stepindex, code);
    return code;
}

int32_t dvidecode(int code, SCOMPSTATE* state) {
    code &= 15;
    int32_t step = dvisteptable[state->stepindex];
    state->hist1 = saturate16(state->hist1 + dvidequantize(step, code));
    state->stepindex = nextstepindex(state->stepindex, code);
    return state->hist1;
}
