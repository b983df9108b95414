// Readers of uncompressed PCM sample data, rows of the import dispatcher.
#pragma once
#include "sound/codecs/sampleimport.h"

// Interleaved: one frame after another, one value per track in track order.
int readinterleaved16le(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                        int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
// The caller must have placed the file at frame first, because positions are ignored by the
// interleaved readers.
int readinterleaved16be(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                        int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
// Samples are scaled up to the 16-bit range, so a stored 1 arrives as 256.
int readinterleaveds8(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
// Differs from the signed reader in its zero point: a stored 128 arrives as 0.
int readinterleavedu8(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                      int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);

// Block: each track's values as one run.
int readblock16be(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
// A nonzero positions[t] is sought before track t is read; 0 continues from the current place, so
// tracks stored back to back need only the first position.
int readblock16le(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
// On failure, tracks already read keep their samples and the failing one holds its whole values up
// to the break, so buffers may be partly filled when 0 is returned.
int readblocks8(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
