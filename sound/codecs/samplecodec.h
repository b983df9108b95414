// The interface between the sample dispatchers and the codecs: the shape
// of a reader and of an exporter, the sink exporters write to, and the
// per-track compression state with its allocation. The codec families and
// the MPEG readers include this header, never a dispatcher's, so that the
// dispatchers sit above every codec they choose from.
#pragma once
#include <cstdint>

#include "sound/codecs/voxpak/voxpakstate.h"
#include "sound/core/voralint.h"

// Per-track codec memory carried from one call to the next.
struct SCOMPSTATE {
    int32_t hist1;  // last decoded / reconstructed sample
    int32_t hist2;  // the one before it
    double err1;    // ADPCM encoder error feedback
    double err2;
    int32_t stepindex;     // DVI step index
    int32_t vagloopstart;  // VAG loop marks, -1 = none
    int32_t vagloopend;
    int32_t streaming;    // set by the stream writer
    int32_t cdxawriter;   // CD-XA writer's sector bookkeeping
    int32_t vpwaiting;    // VoxPak decoded samples still waiting
    const uint8_t* book;  // N64 ADPCM codebook of the track being read
    int32_t booksize;     //   (big-endian entries, as the timbre holds it)
    int32_t booknpred;
    int32_t bookorder;
    uint8_t loopstate[32];  // N64 decoder state after the frame holding
    int32_t loopstatesize;  //   vagloopstart, as the timbre's loopstate; 32 once saved
    int32_t vpposition;     // VoxPak: file position of the track's data
    VPENCODER vpencoder;
    VPDECODER vpdecoder;
};

// Allocates and resets four compression states. Returns 0, or -1 with the
// last error set (nothing left allocated).
int VORAL_allocstates(SCOMPSTATE* states[VORAL_MAXTRACKS]);
void VORAL_resetstate(SCOMPSTATE* state);
void VORAL_freestates(SCOMPSTATE* states[VORAL_MAXTRACKS]);

// The common shape of a reader in the import dispatcher's table. The file
// is already at positions[0]; `first` and `last` are frame indexes,
// inclusive (last = first - 1 for an empty range); numchannels is 1..4 and
// within the row's track limit. Returns 1, or 0 with the last error set.
// Readers are declared through the function type: `SAMPLEREADFN readvag;`.
typedef int SAMPLEREADFN(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last,
                         int numchannels, SCOMPSTATE* states[VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]);
typedef SAMPLEREADFN* SAMPLEREADER;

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

// The common shape of an exporter in the export dispatcher's table: frames
// start..last (inclusive, last >= start) of the timbre's tracks. Returns
// -1, a byte count, or 0 with the last error set. Exporters are declared
// through the function type: `SAMPLEEXPORTFN exportvag;`.
typedef int32_t SAMPLEEXPORTFN(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                               SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre);
typedef SAMPLEEXPORTFN* SAMPLEEXPORTER;
