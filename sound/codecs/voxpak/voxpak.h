// VoxPak: a linear-prediction speech codec with 432-sample frames, 12
// reflection coefficients per frame and four 108-sample subframes, each
// with a pitch predictor and a pulse excitation with a gain. The decoder
// and the encoder share the pieces that shape the excitation, so that the
// encoder's pitch history is exactly the decoder's.
#pragma once
#include <cstdint>

#include "sound/codecs/voxpak/voxpakstate.h"

// 64 reflection coefficients by 6-bit index (entries 0 and 32 are 0).
extern const float vprefltable[64];

// Bit reader: starts on `size` bytes with the first byte loaded.
void vpreaderstart(VPBITREADER* reader, const uint8_t* data, int64_t size);
// Takes n bits (1..8), least significant first.
uint32_t vpgetbits(VPBITREADER* reader, int n);
// Bits handed out so far, and whether any of them lay past the data.
int64_t vpbitstaken(const VPBITREADER* reader);
bool vpoverrun(const VPBITREADER* reader);

// The gain table of a stream: gaintable[0] = (g + 1) * 8, each next entry
// the one before times (r * 0.001 + 1.04).
void vpgaintable(float table[VP_GAINS], int g, int r);

// Starts the decoder on a track's data: reads the 15 parameter bits and
// clears the coefficients, the synthesis memory and the excitation.
void vpdecodestart(VPDECODER* decoder, const uint8_t* data, int64_t size);
// Decodes one frame; afterwards decoder->e[VP_HISTORY ..] holds its 432
// output samples.
void vpdecodeframe(VPDECODER* decoder);
// Pulse values at positions first, first + step, ... below 108 in the
// variable-length code (vlc) or the ternary code; other positions of
// `out` are left alone.
void vpdecodepulses(VPDECODER* decoder, bool vlc, double out[VP_SUBFRAME], int first, int step);
// Fills positions first, first + 2, ... of a subframe's pulse values by
// half-band interpolation from the positions between them (values outside
// the subframe count as 0). Pulse values are kept in double precision.
void vpinterpolate(double values[VP_SUBFRAME], int first);
// The half-band interpolation at position m from its odd-distance
// neighbours within `values[0..107]`.
template <typename T>
double vphalfband(const T values[VP_SUBFRAME], int m) {
    auto at = [values](int i) { return i >= 0 && i < VP_SUBFRAME ? double(values[i]) : 0.0; };
    return 0.59738597 * (at(m - 1) + at(m + 1)) - 0.11459156 * (at(m - 3) + at(m + 3)) +
           0.01803268 * (at(m - 5) + at(m + 5));
}
// Reflection coefficients to direct-form predictor coefficients.
void vpdirectform(const float k[VP_ORDER], float a[VP_ORDER]);
// Runs the synthesis filter of the current coefficients over
// decoder->e[VP_HISTORY + first .. + count - 1] in place.
void vpsynthesize(VPDECODER* decoder, int first, int count);
// One subframe's excitation: out[n] = gp * source[n] + gain * pulses[n].
void vpexcite(float out[VP_SUBFRAME], const float source[VP_SUBFRAME], float gp, float gain,
              const double pulses[VP_SUBFRAME]);

// Encoder. vpencodestart clears the memory and puts the 15 stream
// parameter bits into the bit writer; vpencodeframe appends one frame.
// Completed bytes gather in encoder->out (encoder->nbytes of them); the
// caller takes them out after each frame with vptakebytes.
void vpencodestart(VPENCODER* encoder);
void vpencodeframe(const int16_t samples[VP_FRAME], VPENCODER* encoder);
void vpputbits(VPENCODER* encoder, uint32_t value, int n);
// Writes the pending bits as one more byte (high bits 0) when there are any.
void vpflushbits(VPENCODER* encoder);
// Hands out the completed bytes: copies them to `out` (room for
// VP_OUTBYTES) and returns their count; the writer keeps its pending bits.
int32_t vptakebytes(VPENCODER* encoder, uint8_t out[VP_OUTBYTES]);
// Reflection coefficients from the autocorrelation R[0..12].
void vpschur(const double R[VP_ORDER + 1], float k[VP_ORDER]);
// Quantises one reflection coefficient to its index t (m: coefficient
// number) and gives the dequantised value.
int vpquantise(float k, int m, float* dequantised);
// Chooses the half-rate phase of a subframe target; leaves only that
// phase's positions non-zero and gives the error ratio.
int vpchoosephase(float x[VP_SUBFRAME], double* ratio);
// Writes pulse values in the two-state variable-length code.
void vpputpulses(VPENCODER* encoder, const int* values, int count);
// Rounds halves away from zero after taking the value as a float.
int vpround(double value);
