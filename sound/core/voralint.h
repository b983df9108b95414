// Internal interface of VORAL shared by the core, the format modules and
// the codecs: the module operation record, the format table, compression
// states and the SINFO utilities.
#pragma once
#include <cstdint>

#include "sound/codecs/voxpak/voxpakstate.h"
#include "sound/core/voral.h"

// The nine operations of a format module, in slot order (any may be null),
// and the file name extensions its files carry.
struct VORALFORMAT {
    /* about  */ SABOUT* (*about)(void);
    /* is     */ int (*is)(GFILE* file);
    /* open   */ int (*open)(SINSTANCE** instance, GFILE* file);
    /* info   */ int (*info)(SINSTANCE* instance, SINFO** sinfo, int element);
    /* read   */ int (*read)(SINSTANCE* instance, SINFO* sinfo, int element);
    /* close  */ int (*close)(SINSTANCE* instance);
    /* create */ int (*create)(SINSTANCE** instance, GFILE* file);
    /* write  */ int (*write)(SINSTANCE* instance, SINFO* sinfo, int element);
    /* wclose */ int (*wclose)(SINSTANCE* instance);
    // Lower case, without the dot, separated by single spaces: "aif aiff
    // aifc"; null for a format whose files have none of their own.
    /* extensions */ const char* extensions;
};

// The 20 slots, assembled in sound/formats/formattable.cpp; an empty slot
// is null.
extern const VORALFORMAT* const voralformats[VORAL_NUMFORMATS];

// Tests may replace the table to drive the registry with stub modules;
// null restores the built-in table.
void VORALI_setformattable(const VORALFORMAT* const* table);
const VORALFORMAT* VORALI_format(int format);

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

int copysinfo(SINFO* destination, const SINFO* source);
int VORAL_allocsamples(STIMBRE* timbre);
int VORAL_allocstates(SCOMPSTATE* states[VORAL_MAXTRACKS]);
void VORAL_resetstate(SCOMPSTATE* state);
void VORAL_freestates(SCOMPSTATE* states[VORAL_MAXTRACKS]);
int VORAL_samplerepfrombits(int format, int bits, int compression);
void defaulttrackangles(STIMBRE* timbre);
// The standard direction of `track` among `numchannels` tracks (1..4), in
// 1/65536 turn; 0 outside that range.
int32_t standardtrackangle(int numchannels, int track);

// Patch header tag records, appended to a file being written.
int puttag(GFILE* file, int tag, int32_t defaultvalue, int32_t value);
int puttagfixed(GFILE* file, int tag, int32_t defaultvalue, int32_t value, int n);
int puttagdata(GFILE* file, int tag, const void* data, int32_t length);
int putbyte(GFILE* file, int byte);
// Value bytes puttag gives `value`: 0 for 0, else 1..4 with the sign.
int taglength(int32_t value);
