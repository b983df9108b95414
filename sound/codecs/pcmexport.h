// Exporters of uncompressed PCM sample data, rows of the export dispatcher.
#pragma once
#include "sound/codecs/sampleexport.h"

// Interleaved: results -1, offsets untouched.
int32_t exportinterleaved16le(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                              SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
// Reached through the dispatcher, start and last are both inclusive and last is never below start:
// 100 frames from frame 50 arrive as 50 and 149.
int32_t exportinterleaved16be(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                              SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
// A result of -1 does not prove that the bytes landed; isexportsamples and exporttoblock still
// test the sink's lost flag after the call.
int32_t exportinterleaveds8(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                            SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
int32_t exportinterleavedu8(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                            SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);

// Block: results -1, offsets[t] = where track t starts.
int32_t exportblock16be(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
// Since -1 stands for the size exportsize predicts, the bytes written here and the row's
// predictsize have to change together.
int32_t exportblock16le(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
// Offsets count from the first byte of this call, so a caller that exports in several calls adds
// each call's own place.
int32_t exportblocks8(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                      SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
