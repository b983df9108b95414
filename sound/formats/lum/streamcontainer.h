// LUM stream container: a header chunk "SCHl" holding a "PT" patch header,
// a count chunk "SCCl", data chunks "SCDl" of about 1/15 second each and
// an end chunk "SCEl". The three stream modules call these steps with
// their platform code, checksum switch and option word.
#pragma once
#include <cstdint>

#include "sound/codecs/samplecodec.h"
#include "sound/core/soundwindows.h"
#include "sound/formats/lum/lumcontainer.h"

// CRC-16 over a chunk (reflected polynomial 0xA001, start value 0xFBEA).
uint16_t chunkcrc(const uint8_t* bytes, int32_t length);

int writestream(SINSTANCE* instance, const SINFO* sinfo, int platform, int options, int checksums);
// The same stream with the samples taken from `source` a data chunk at a
// time (null: from the timbre's buffers); `sinfo` describes the sound.
int writestreamwindows(SINSTANCE* instance, const SINFO* sinfo, int platform, int options, int checksums,
                       const SOUNDWINDOWS* source);
int writeheaderchunk(GFILE* file, const SINFO* sinfo, int platform, int options, int checksums);
int32_t writecountchunk(GFILE* file, int checksums);
int writedatachunk(GFILE* file, const STIMBRE* timbre, int32_t start, int32_t count,
                   SCOMPSTATE* states[VORAL_MAXTRACKS], int options, int checksums);
int writeendchunk(GFILE* file, int checksums);
int writecrc(GFILE* file, int32_t start, int32_t end);

// Size of the chunk that follows `planned` samples already scheduled, for
// chunk number f (from 1). Sizes are rounded up to whole granules.
int64_t streamchunksize(int64_t f, int32_t samplerate, double rate, int64_t planned, int granule);

int32_t findheaderchunk(GFILE* file, int checksums);
int isstream(GFILE* file, int platform, int checksums);
int infostream(SINSTANCE* instance, SINFO** sinfo, int platform, int checksums);
int readstream(SINSTANCE* instance, SINFO* sinfo, int checksums);

// A walk through the stream's chunks that imports each data chunk's
// samples, the whole-sound read's and the window reader's.
struct STREAMWALK {
    GFILE* file;
    const STIMBRE* timbre;
    SCOMPSTATE** states;  // kept from one data chunk to the next
    int checksums;
    int32_t position;   // the next chunk
    int32_t next;       // frame index of the next data chunk's first sample
    int16_t** buffers;  // the chunk's samples go to frames next - base on
    int32_t base;
    int32_t largest;  // most samples of one data chunk so far
};

// Checks every chunk of the stream as the whole-sound read does, importing
// nothing, and leaves the walk at its start with `largest` set: 1, or 0
// with the read's message.
int beginstreamwalk(STREAMWALK* walk);

// Imports the next data chunk that holds samples into walk->buffers from
// frame 0 (base = the chunk's first frame; next = the frame after it):
// 1, also at the end chunk (next then unchanged), or 0 with a message.
int nextstreamchunk(STREAMWALK* walk);

// The data chunks of the stream as stored, one run in track 0's `encoded`
// and `encodedsize`, for the stream writer to put in a file again as they
// are (`sinfo` made by infostream of the same file). 1, or 0 with a message.
int readstreamencoded(SINSTANCE* instance, SINFO* sinfo, int checksums);
