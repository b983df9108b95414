// Prediction coefficients of the 4-bit ADPCM block forms (QV-XA, CD-XA
// sound units and VAG), for the decoders and the encoder.
#pragma once
#include <cstdint>

enum {
    ADPCM_XAFILTERS = 4,  // QV-XA and CD-XA
    ADPCM_VAGFILTERS = 5,
    ADPCM_BLOCKSAMPLES = 28,
    // Bytes per block of each form.
    QVXA_MONOBLOCK = 15,
    QVXA_STEREOBLOCK = 30,
    CDXA_UNITBYTES = 16,
    VAG_BLOCKBYTES = 16,
};

// Decoder coefficients: y = K0 * y1 + K1 * y2 + residual.
extern const int32_t qvxacoef[ADPCM_XAFILTERS][2];  // units of 1/256
extern const int32_t vagcoef[ADPCM_VAGFILTERS][2];  // units of 1/65536

// Encoder filters (c1, c2): the negated (K0, K1), applied to the previous
// sample and the one before it.
extern const float adpcmencodefilter[ADPCM_VAGFILTERS][2];
