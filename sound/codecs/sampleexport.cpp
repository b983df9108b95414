// The export dispatcher, its two wrappers and the size prediction. One row
// per sample representation; a row without an exporter (its codec not
// linked in, or none exists) fails with the dispatcher's own message.
#include "sound/codecs/sampleexport.h"

#include <cstring>

#include "sound/codecs/xa/xaexport.h"
#include "sound/codecs/dvi/dviexport.h"
#include "sound/codecs/n64/n64export.h"
#include "sound/codecs/pcm/pcmexport.h"
#include "sound/codecs/voxpak/voxpakexport.h"
#include "support/gmem.h"

namespace {

const SAMPLEEXPORTER exporttable[VORAL_NUMSAMPLEREPS] = {
    /*  0 s16l_int */ exportinterleaved16le,
    /*  1 s16b_int */ exportinterleaved16be,
    /*  2 s8_int   */ exportinterleaveds8,
    /*  3 qvxa_int */ nullptr,  // no exporter exists
    /*  4 vp_blk   */ exportvoxpak,
    /*  5 vag_blk  */ exportvag,
    /*  6 n64_blk  */ exportn64,
    /*  7 s16b_blk */ exportblock16be,
    /*  8 s16l_blk */ exportblock16le,
    /*  9 s8_blk   */ exportblocks8,
    /* 10 qvxa_blk */ exportqvxablock,
    /* 11 u8_int   */ exportinterleavedu8,
    /* 12 cdxa     */ nullptr,  // file only: cdxawriters below
    /* 13 dvi_int  */ exportdvi,
    /* 14 layer1   */ nullptr,  // no exporter exists
    /* 15 layer2   */ nullptr,
    /* 16 layer3   */ nullptr,
};

// CD-XA sectors go to files only, for one track and for two.
const SAMPLEEXPORTER cdxawriters[2] = {
    /* mono   */ exportcdxamono,
    /* stereo */ exportcdxastereo,
};

int64_t roundup(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

int32_t exportcapacity(int32_t count, int samplerep, int tracks) {
    if (samplerep != SREP_VP_BLK || count < 0 || tracks < 1) return exportsize(count, samplerep, tracks);
    int64_t worst = voxpakworstcase(count, tracks);
    if (worst > INT32_MAX) {
        VORAL_reporterror("The exported samples would exceed the largest memory block.");
        return 0;
    }
    return static_cast<int32_t>(worst);
}

int32_t putexport(exportsink* sink, const void* bytes, int32_t n) {
    if (n <= 0) return 0;
    if (sink->file) {
        int32_t written = gwrite(sink->file, bytes, n);
        if (written != n) sink->lost = 1;
        return written;
    }
    int32_t room = int32_t(sink->end - sink->cursor);
    int32_t take = n;
    if (take > room) {
        take = room;
        sink->lost = 1;
    }
    if (take > 0) {
        memcpy(sink->cursor, bytes, size_t(take));
        sink->cursor += take;
    }
    return take;
}

uint8_t* exportroom(exportsink* sink, int64_t n) {
    if (sink->file || !sink->cursor || n < 0 || n > sink->end - sink->cursor) return nullptr;
    return sink->cursor;
}

void takeexport(exportsink* sink, int32_t n) {
    if (n > sink->end - sink->cursor) {
        sink->lost = 1;
        return;
    }
    sink->cursor += n;
}

void blockexportprogress(const STIMBRE* timbre, bool streaming, int t, int64_t reached) {
    int64_t numsamples = timbre->numsamples;
    if (streaming) {
        if (t == 0) VORAL_progress(static_cast<int>(reached * 100 / numsamples));
    } else {
        VORAL_progress(static_cast<int>((reached + t * numsamples) * 100 / (numsamples * timbre->numchannels)));
    }
}

static int32_t dispatchexport(exportsink* sink, int32_t start, int32_t count, int32_t options,
                              SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS],
                              const STIMBRE* timbre) {
    if (count == 0) return 1;
    int samplerep = timbre->samplerep;
    if (samplerep < 0 || samplerep >= VORAL_NUMSAMPLEREPS) {
        VORAL_reporterror("Unsupported samplerep in export samples.");
        return 0;
    }
    // The exporters walk every track's buffer over the whole range.
    int numchannels = timbre->numchannels;
    bool usable = numchannels >= 1 && numchannels <= VORAL_MAXTRACKS && start >= 0 && count > 0 &&
                  int64_t(start) + count <= timbre->numsamples;
    for (int t = 0; usable && t < numchannels; ++t) usable = timbre->samples[t] != nullptr;
    if (!usable) {
        VORAL_reporterror("The samples to export lie outside the timbre's sample data.");
        return 0;
    }
    int32_t last = start + count - 1;
    if (exporttable[samplerep]) return exporttable[samplerep](sink, start, last, offsets, states, options, timbre);
    if (samplerep == SREP_CDXA && sink->file && numchannels <= 2 && cdxawriters[numchannels - 1])
        return cdxawriters[numchannels - 1](sink, start, last, offsets, states, options, timbre);
    VORAL_reporterror("Unsupported sample format in isexportsamples.");
    return 0;
}

int VORAL_hasexporter(int samplerep) {
    if (samplerep < 0 || samplerep >= VORAL_NUMSAMPLEREPS) return 0;
    return exporttable[samplerep] || (samplerep == SREP_CDXA && cdxawriters[0]);
}

int32_t isexportsamples(GFILE* file, uint8_t* memory, int32_t start, int32_t count, int32_t options,
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre) {
    exportsink sink = {file, memory, nullptr, 0};
    if (!file) {
        // The memory block has the room exportcapacity gives for the range.
        int32_t size = count > 0 ? exportcapacity(count, timbre->samplerep, timbre->numchannels) : 0;
        if (count > 0 && size == 0) return 0;
        sink.end = memory ? memory + size : memory;  // no block: no room
    }
    int32_t result = dispatchexport(&sink, start, count, options, states, offsets, timbre);
    if (result != 0 && sink.lost) {
        VORAL_reporterror(file ? "Couldn't write exported samples to file stream."
                               : "Exported samples overran their memory block.");
        return 0;
    }
    return result;
}

int32_t exportsamples(GFILE* file, int32_t start, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                      int32_t offsets[VORAL_MAXTRACKS], const SINFO* sinfo) {
    int32_t result = isexportsamples(file, nullptr, start, count, options, states, offsets, &sinfo->timbre[0]);
    return result == -1 ? 1 : result;
}

int exporttoblock(uint8_t* memory, int32_t capacity, int32_t start, int32_t count, int32_t options,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre,
                  int32_t* produced) {
    exportsink sink = {nullptr, memory, memory + (capacity > 0 ? capacity : 0), 0};
    *produced = 0;
    if (dispatchexport(&sink, start, count, options, states, offsets, timbre) == 0) return 0;
    if (sink.lost) {
        VORAL_reporterror("Exported samples overran their memory block.");
        return 0;
    }
    *produced = int32_t(sink.cursor - memory);
    return 1;
}

int32_t exporttomemory(uint8_t** block, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                       int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre) {
    int32_t size = exportcapacity(count, timbre->samplerep, timbre->numchannels);
    if (size == 0) return 0;
    uint8_t* memory = static_cast<uint8_t*>(galloc(size));
    if (!memory) {
        VORAL_reporterror("Couldn't allocate memory for audio samples.");
        return 0;
    }
    int32_t result = isexportsamples(nullptr, memory, 0, count, options, states, offsets, timbre);
    if (result == 0) {
        gfree(memory);
        return 0;
    }
    if (result == -1 || result == size) {
        *block = memory;
        return size;
    }
    // The exporter said how many bytes it produced: hand out a block of
    // exactly that size when one can be had.
    uint8_t* exact = static_cast<uint8_t*>(galloc(result));
    if (!exact) {
        *block = memory;
        return result;
    }
    memcpy(exact, memory, size_t(result));
    gfree(memory);
    *block = exact;
    return result;
}

int32_t exportsize(int32_t count, int samplerep, int tracks) {
    int64_t n = count, t = tracks, size;
    switch (samplerep) {
    case SREP_S16L_INT:
    case SREP_S16B_INT:
    case SREP_S16B_BLK:
    case SREP_S16L_BLK: size = n * t * 2; break;
    case SREP_S8_INT:
    case SREP_S8_BLK:
    case SREP_U8_INT: size = n * t; break;
    case SREP_QVXA_INT:
    case SREP_QVXA_BLK: size = (roundup(n, 28) * 15 / 28) * t; break;
    case SREP_VP_BLK: size = int64_t(double(n * t) * 0.4); break;
    case SREP_VAG_BLK: size = ((roundup(n, 28) * 4 + 224) / 7) * t; break;
    case SREP_N64_BLK: size = (roundup(n, 16) * 9 / 16) * t; break;
    case SREP_DVI_INT: size = ((t == 1 && n % 2 != 0 ? n + 1 : n) * t) / 2; break;
    default: VORAL_reporterror("Unsupported compression type in memory exporter."); return 0;
    }
    if (size < 0 || size > INT32_MAX) {
        VORAL_reporterror("The exported samples would exceed the largest memory block.");
        return 0;
    }
    return int32_t(size);
}
