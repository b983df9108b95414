// Sample export: writers hand a range of a timbre's 16-bit tracks to
// `isexportsamples`, which picks the exporter of the timbre's samplerep and
// sends the encoded bytes to a sink, a buffered file or a memory block.
#pragma once
#include <cstdint>

#include "sound/core/voralint.h"

// Where exported bytes go: the file when there is one, else the memory
// cursor, which never passes `end`. Bytes that could not be placed (beyond
// `end`, or refused by the file layer) set `lost`, and the dispatcher then
// fails the export, so a wrong size prediction cannot write out of bounds
// and a full disk is not reported as success.
struct exportsink {
    GFILE* file;
    uint8_t* cursor;
    uint8_t* end;
    int32_t lost;
};

// Writes n bytes to the sink. Returns the number accepted; exporters need
// not look at it (the dispatcher checks `lost` once at the end).
int32_t putexport(exportsink* sink, const void* bytes, int32_t n);

// The sink's own memory for its next n bytes, when it is a memory block
// with that much room, else nullptr. An exporter may build its output
// there (and use the room as workspace before that), then take the bytes
// with `takeexport`, saving a copy through a buffer of its own.
uint8_t* exportroom(exportsink* sink, int64_t n);
void takeexport(exportsink* sink, int32_t n);

// Progress of the block exporters, frame index `reached` of track t: in
// the stream form only track 0 tells how far it is; otherwise every track
// tells its share of the whole.
void blockexportprogress(const STIMBRE* timbre, bool streaming, int t, int64_t reached);

// Option word bit: per-track prefixes for QV-XA and VoxPak (stream writer).
enum { EXPORT_TRACKPREFIX = 0x40 };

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

// The common shape of an exporter in the dispatcher's table: frames
// start..last (inclusive, last >= start) of the timbre's tracks. Returns
// -1, a byte count, or 0 with the last error set. Exporters are declared
// through the function type: `SAMPLEEXPORTFN exportvag;`.
typedef int32_t SAMPLEEXPORTFN(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                               SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
typedef SAMPLEEXPORTFN* SAMPLEEXPORTER;
