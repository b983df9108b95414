// One row per sample representation: everything the library knows about
// it. A new representation takes a row here and a folder for its codec.
// The dispatchers read and write through the rows; the format modules
// read the stream granule, the density bound and the preferences.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"

// Where an exporter can write.
enum { EXPORTTO_ANY = 0, EXPORTTO_FILES = 1 };

struct SAMPLEREPROW {
    // VORAL_samplerepshortname and VORAL_samplerepname, in 40-character slots.
    char shortname[40];
    char longname[40];
    // The import dispatcher's reader (null: none) and the most tracks it takes.
    SAMPLEREADER reader;
    int readtracks;
    // The export dispatcher's exporter (null: none), the most tracks it
    // takes and whether it writes to memory blocks as well as to files.
    SAMPLEEXPORTER exporter;
    int exporttracks;
    int exportto;
    // Bytes `frames` frames of `tracks` tracks take (exportsize; null: no
    // prediction), and where that is only an estimate, the most an export
    // can write (exportcapacity; null: the prediction is exact).
    int64_t (*predictsize)(int64_t frames, int64_t tracks);
    int64_t (*worstcase)(int64_t frames, int tracks);
    // The frames a LUM stream's data chunk holds a multiple of: the
    // encoder's block where chunks continue one encoding, else 1.
    int streamgranule;
    // More frames than this many per byte of a file cannot be in it (a
    // bound that rejects impossible sample counts in headers): PCM and the
    // ADPCM forms hold at most 2.5; a VoxPak frame of 432 samples takes
    // at least 200 bits (all-zero pulses as runs).
    int maxframesperbyte;
    // Every code, best first: the nearest form a format can export for a
    // timbre in this representation (VORAL_closestsamplerepsound).
    int8_t preferences[VORAL_NUMSAMPLEREPS];
};

// The row of `samplerep`, or null outside 0..VORAL_NUMSAMPLEREPS-1.
const SAMPLEREPROW* samplereprow(int samplerep);
