// Sample export: writers hand a range of a timbre's 16-bit tracks to
// `isexportsamples`, which picks the exporter of the timbre's samplerep and
// sends the encoded bytes to a sink, a buffered file or a memory block.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

// Exports frames start .. start+count-1 of tracks 0..numchannels-1 of the
// timbre to `file`, or to `memory` when file is null.
//   offsets: four entries; block exporters store where each track's bytes
//     start, counted from the first byte of this call.
//   states: four compression states, reset by the caller before the first
//     range and kept between ranges.
// Returns -1 (success, the size exportsize predicts), a positive byte
// count (success), or 0 with the last error set. count 0 gives 1.
// The timbre is only read.
int32_t isexportsamples(GFILE* file, uint8_t* memory, int32_t start, int32_t count, int32_t options,
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre);

// File form for the first timbre of a SINFO; -1 from the dispatcher
// becomes 1. Returns the byte count, 1, or 0.
int32_t exportsamples(GFILE* file, int32_t start, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                      int32_t offsets[VORAL_MAXTRACKS], const SINFO* sinfo);

// Exports frames start .. start+count-1 into the caller's block of
// `capacity` bytes, which leaves room for what the options add (track
// prefixes). Sets *produced to the bytes placed. Returns 1, or 0 with the
// last error set (a block too small included).
int exporttoblock(uint8_t* memory, int32_t capacity, int32_t start, int32_t count, int32_t options,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre,
                  int32_t* produced);

// Encodes frames 0..count-1 of the timbre into a new galloc block handed
// out in *block. Returns its size in bytes, or 0 with the last error set
// (*block is then untouched).
int32_t exporttomemory(uint8_t** block, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                       int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre);

// Bytes that `count` frames of `tracks` tracks take in `samplerep`, or 0
// with "Unsupported compression type in memory exporter.".
int32_t exportsize(int32_t count, int samplerep, int tracks);

// Room a memory block needs for such an export: exportsize, except for
// VoxPak, whose size (0.4 bytes a sample) is an estimate that short
// sounds and noisy input exceed; there the proven worst case, markers
// included. 0 with the last error set when there is no such block.
int32_t exportcapacity(int32_t count, int samplerep, int tracks);
