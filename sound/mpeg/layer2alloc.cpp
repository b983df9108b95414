// Layer II bit allocation tables of ISO/IEC 11172-3 (Table 3-B.2a-d) and
// ISO/IEC 13818-3 (low sampling frequencies).
#include "sound/mpeg/layer12tables.h"

// The rows keep the layout of the tables they come from.
// clang-format off

namespace {

// Quantisers by number of levels.
constexpr L2QUANT q3 = {5, 3}, q5 = {7, 5}, q7 = {3, -3}, q9 = {10, 9}, q15 = {4, -7}, q31 = {5, -15},
                  q63 = {6, -31}, q127 = {7, -63}, q255 = {8, -127}, q511 = {9, -255}, q1023 = {10, -511},
                  q2047 = {11, -1023}, q4095 = {12, -2047}, q8191 = {13, -4095}, q16383 = {14, -8191},
                  q32767 = {15, -16383}, q65535 = {16, -32767};

const L2QUANT lowbands[15] = {q3, q7, q15, q31, q63, q127, q255, q511, q1023, q2047, q4095, q8191, q16383, q32767, q65535};
const L2QUANT midbands[15] = {q3, q5, q7, q9, q15, q31, q63, q127, q255, q511, q1023, q2047, q4095, q8191, q65535};
const L2QUANT highbands[7] = {q3, q5, q7, q9, q15, q31, q65535};
const L2QUANT topbands[3] = {q3, q5, q65535};
const L2QUANT narrowlow[15] = {q3, q5, q9, q15, q31, q63, q127, q255, q511, q1023, q2047, q4095, q8191, q16383, q32767};
const L2QUANT narrowhigh[7] = {q3, q5, q9, q15, q31, q63, q127};
const L2QUANT lsflow[15] = {q3, q5, q7, q9, q15, q31, q63, q127, q255, q511, q1023, q2047, q4095, q8191, q16383};
const L2QUANT lsfmid[7] = {q3, q5, q9, q15, q31, q63, q127};
const L2QUANT lsfhigh[3] = {q3, q5, q9};

constexpr L2SUBBAND L(int nbal, const L2QUANT* codes) { return {nbal, codes}; }

#define WIDE_A L(4, lowbands), L(4, lowbands), L(4, lowbands), L(4, midbands), L(4, midbands), L(4, midbands), \
    L(4, midbands), L(4, midbands), L(4, midbands), L(4, midbands), L(4, midbands), L(3, highbands), \
    L(3, highbands), L(3, highbands), L(3, highbands), L(3, highbands), L(3, highbands), L(3, highbands), \
    L(3, highbands), L(3, highbands), L(3, highbands), L(3, highbands), L(3, highbands), L(2, topbands), \
    L(2, topbands), L(2, topbands), L(2, topbands)

const L2SUBBAND tablea[27] = {WIDE_A};
const L2SUBBAND tableb[30] = {WIDE_A, L(2, topbands), L(2, topbands), L(2, topbands)};
const L2SUBBAND tablec[8] = {L(4, narrowlow), L(4, narrowlow), L(3, narrowhigh), L(3, narrowhigh),
                             L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh)};
const L2SUBBAND tabled[12] = {L(4, narrowlow), L(4, narrowlow), L(3, narrowhigh), L(3, narrowhigh),
                              L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh),
                              L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh), L(3, narrowhigh)};
const L2SUBBAND tablelsf[30] = {
    L(4, lsflow), L(4, lsflow), L(4, lsflow), L(4, lsflow), L(3, lsfmid), L(3, lsfmid),
    L(3, lsfmid), L(3, lsfmid), L(3, lsfmid), L(3, lsfmid), L(3, lsfmid), L(2, lsfhigh),
    L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh),
    L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh),
    L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh), L(2, lsfhigh)};

}  // namespace

const L2ALLOCTABLE layer2alloctables[5] = {{27, tablea}, {30, tableb}, {8, tablec}, {12, tabled}, {30, tablelsf}};

// Bitrate per channel decides: 44.1 kHz up to 48 kbit/s C, 56-80 A, 96 and
// above B; 48 kHz up to 48 C, above A; 32 kHz up to 48 D, 56-80 A, above B.
const uint8_t layer2tablechoice[6][16] = {
    /* 44.1 kHz mono   */ {0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    /* 44.1 kHz stereo */ {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0},
    /* 48 kHz mono     */ {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 48 kHz stereo   */ {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    /* 32 kHz mono     */ {0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
    /* 32 kHz stereo   */ {0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0},
};
