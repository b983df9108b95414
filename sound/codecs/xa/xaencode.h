// The 4-bit ADPCM block encoder behind the QV-XA, CD-XA and VAG exporters.
// Per block of 28 samples it picks the prediction filter with the smallest
// peak residual, derives the shift from that peak and quantises with error
// feedback through the same filter, so that the decoded error of a sample
// is its own quantisation error and does not accumulate. History and error
// feedback live in the track's SCOMPSTATE (hist1, hist2, err1, err2).
//
// The choices depend on double-precision arithmetic evaluated in a fixed
// order; the output is the same on every IEEE-754 machine as long as no
// multiply-add is contracted (the build sets -ffp-contract=off).
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

enum ADPCMFORM {
    ADPCM_FORM_QVXA,  // 15 bytes: header, data with sample 2j in the high nibble
    ADPCM_FORM_CDXA,  // 16 bytes: header, header, data with sample 2j in the low nibble
    ADPCM_FORM_VAG,   // 16 bytes: header, flag byte 0, data low nibble first
};

// Bit i of a filter mask allows filter i; an empty mask means filter 0.
enum { ADPCM_XAMASK = 15, ADPCM_VAGMASK = 31 };

// Encodes one block of 28 samples; returns 1.
int adpcmencodeblock(const int16_t* samples, uint8_t* out, SCOMPSTATE* state, int form, int filtermask);

// Encodes ceil(n / 28) blocks; a last partial block is filled up with zeros,
// which pass through the state like samples. n <= 0 writes nothing. Returns 1.
int adpcmencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int form, int filtermask);

// Encodes n samples of each of ntracks (1..4) independent tracks, each
// with its own state and output, exactly as adpcmencode would one after
// the other; their error-feedback chains run side by side. Returns 1, or 0
// for a track count outside 1..4.
int adpcmencodetracks(int ntracks, const int16_t* const* samples, uint8_t* const* out, int32_t n,
                      SCOMPSTATE* const* states, int form, int filtermask);

// The three front ends (QV-XA and CD-XA allow filters 0..3 only).
int qvxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask);
int cdxaencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask);
int vagencode(const int16_t* samples, uint8_t* out, int32_t n, SCOMPSTATE* state, int filtermask);

// Bytes per block of a form.
int adpcmblockbytes(int form);
