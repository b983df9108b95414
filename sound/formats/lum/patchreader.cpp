// The "PT" patch header walk: tag records into STIMBRE fields, envelopes
// and scaling tables at relative offsets, and the second walk that imports
// the sample data at the positions the header gives.
#include "sound/formats/lum/patchreader.h"

#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleimport.h"
#include "sound/codecs/samplereps.h"
#include "sound/formats/lum/samplerepfrombits.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

const char* const readfailed = "Couldn't read from file.";

// Tags whose value is the relative offset of a 128-byte scaling table.
uint8_t** scaletableslot(STIMBRE* timbre, int tag) {
    switch (tag) {
    case TAG_SCALETABLE18: return &timbre->scaletable18;
    case TAG_SCALETABLE21: return &timbre->scaletable21;
    case TAG_SCALETABLE23: return &timbre->scaletable23;
    case TAG_SCALETABLE29: return &timbre->scaletable29;
    case TAG_SCALETABLE32: return &timbre->scaletable32;
    default: return nullptr;
    }
}

bool readbyte(GFILE* file, int* byte) {
    uint8_t b;
    if (gread(file, &b, 1) != 1) return false;
    *byte = b;
    return true;
}

// Big-endian value of 1..4 bytes, sign-extended to 32 bits.
int32_t signedvalue(const uint8_t* bytes, uint32_t length) {
    uint32_t raw = getbe(bytes, (int)length);
    if (length < 4) {
        uint32_t sign = 1u << (8 * length - 1);
        raw = (raw ^ sign) - sign;
    }
    return (int32_t)raw;
}

// A relative offset resolves against the position just after the value;
// a target outside the file's position range becomes -1 so its seek fails.
int32_t relativetarget(int32_t after, int32_t value) {
    int64_t target = (int64_t)after + value - 4;
    return (target < 0 || target > INT32_MAX) ? -1 : (int32_t)target;
}

// Passes over `length` bytes; false when that would leave the file.
bool skipbytes(GFILE* file, uint32_t length) {
    int64_t target = (int64_t)gtell(file) + length;
    if (target > gsize(file)) return false;
    return gseek(file, (int32_t)target) != 0;
}

// Moves past the preamble of the header at `position`: "PT", platform,
// flags, and 4 more bytes when flags bit 1 is set.
bool skippreamble(GFILE* file, int32_t position) {
    uint8_t preamble[8];
    if (!gseek(file, position)) return false;
    if (gread(file, preamble, 8) <= 0) return false;
    int32_t tagstart = position + ((preamble[3] & PT_FLAGS_DATASTART) ? 8 : 4);
    return gseek(file, tagstart) != 0;
}

// One tag record's length byte, with the escape 255 for a 4-byte length.
bool readlength(GFILE* file, uint32_t* length) {
    int byte;
    if (!readbyte(file, &byte)) return false;
    if (byte != PT_LONGLENGTH) {
        *length = (uint32_t)byte;
        return true;
    }
    uint8_t bytes[4];
    if (gread(file, bytes, 4) != 4) return false;
    *length = getbe(bytes, 4);
    return true;
}

bool readvalue(GFILE* file, uint32_t length, int32_t* value) {
    uint8_t bytes[4];
    if (gread(file, bytes, (int32_t)length) != (int32_t)length) return false;
    *value = signedvalue(bytes, length);
    return true;
}

// A codebook or loop state read for a track beyond the timbre's track
// count would never be released with the SINFO.
void releaseunusedtracks(STIMBRE* timbre) {
    int used = timbre->numchannels < 0 ? 0 : timbre->numchannels;
    for (int t = used; t < VORAL_MAXTRACKS; t++) {
        if (timbre->book[t]) gfree(timbre->book[t]);
        if (timbre->loopstate[t]) gfree(timbre->loopstate[t]);
        timbre->book[t] = timbre->loopstate[t] = nullptr;
        timbre->booksize[t] = timbre->loopstatesize[t] = 0;
    }
}

// Reads `length` bytes into a new block for `slot` (a block already there
// is replaced). False when the bytes cannot be read or held (message set).
bool readblock(GFILE* file, uint32_t length, uint8_t** slot, int32_t* size,
               const char* nomemory = "Couldn't allocate memory for N64 codebook or loop state.") {
    if ((int64_t)length > (int64_t)gsize(file) - gtell(file)) {
        VORAL_reporterror(readfailed);
        return false;
    }
    uint8_t* block = (uint8_t*)galloc((int32_t)(length > 0 ? length : 1));
    if (!block) {
        VORAL_reporterror(nomemory);
        return false;
    }
    if (gread(file, block, (int32_t)length) != (int32_t)length) {
        gfree(block);
        VORAL_reporterror(readfailed);
        return false;
    }
    if (*slot) gfree(*slot);
    *slot = block;
    *size = (int32_t)length;
    return true;
}

// Shared failure exit of the header walk: the timbre under construction
// may already own scaling tables, so it is counted before the release.
int abandonheader(SINFO** sinfo, int timbresbegun, const char* message) {
    if (message) VORAL_reporterror(message);
    if (timbresbegun > 0 && timbresbegun <= VORAL_MAXTIMBRES) releaseunusedtracks(&(*sinfo)->timbre[timbresbegun - 1]);
    (*sinfo)->numtimbres = (uint8_t)(timbresbegun < VORAL_MAXTIMBRES ? timbresbegun : VORAL_MAXTIMBRES);
    VORAL_freesinfo(*sinfo);
    *sinfo = nullptr;
    return 0;
}

}  // namespace

int resettimbre(TIMBRETAGS* record, int platform) {
    if (platform < PATCH_PC || platform > PATCH_N64) {
        VORAL_reporterror("Platform not supported in resettimbre.");
        return 0;
    }
    // Every timbre starts from the defaults of these tags; the others
    // (tag 36 of the element among them) keep the values last read.
    static const uint8_t resettags[] = {
        1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
        21,  23,  25,  27,  28,  29,  30,  31,  32,  33,  34,  35,  37,  128, 129, 130, 131, 132, 133,
        134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 148, 149, 150, 151, 160,
    };
    for (uint8_t tag : resettags) record->value[tag] = pttagdefault(tag, platform);
    return 1;
}

int readscaletable(GFILE* file, int32_t value, uint8_t** slot) {
    if (*slot) {
        VORAL_reporterror("Scaling table is already allocated.");
        return 0;
    }
    int32_t after = gtell(file);
    if (!gseek(file, relativetarget(after, value))) {
        VORAL_reporterror("Couldn't seek to scaling table.");
        return 0;
    }
    uint8_t* table = (uint8_t*)galloc(128);
    if (!table) {
        VORAL_reporterror("Couldn't allocate scaling table.");
        return 0;
    }
    // a table cut short by the end of the file keeps zeros, not heap bytes
    memset(table, 0, 128);
    *slot = table;
    if (gread(file, table, 128) <= 0) {
        VORAL_reporterror("Couldn't read scaling table.");
        return 0;
    }
    gseek(file, after);
    return 1;
}

int settimbre(SINSTANCE* instance, STIMBRE* timbre, const TIMBRETAGS* record, int32_t envelopeposition, int bigendian) {
    const int32_t* v = record->value;
    timbre->param1 = (int8_t)v[TAG_PARAM1];
    timbre->param2 = (int8_t)v[TAG_PARAM2];
    timbre->param3 = (int8_t)v[TAG_PARAM3];
    timbre->param4 = (int8_t)v[TAG_PARAM4];
    timbre->param5 = v[TAG_PARAM5];
    timbre->param6 = (int8_t)v[TAG_PARAM6];
    timbre->param7 = (int8_t)v[TAG_PARAM7];
    timbre->param8 = (int8_t)v[TAG_PARAM8];
    timbre->numenvpoints = (int8_t)v[TAG_NUMENVPOINTS];
    timbre->param10 = (int8_t)v[TAG_PARAM10];
    timbre->param12 = (int8_t)v[TAG_PARAM12];
    timbre->param13 = (int8_t)v[TAG_PARAM13];
    timbre->param14 = (int8_t)v[TAG_PARAM14];
    timbre->param15 = (int8_t)v[TAG_PARAM15];
    timbre->param16 = (int16_t)v[TAG_PARAM16];
    timbre->param17 = (int16_t)v[TAG_PARAM17];
    timbre->reverb = (int8_t)v[TAG_REVERB];
    timbre->param28 = (int8_t)v[TAG_PARAM28];
    timbre->param30 = (int8_t)v[TAG_PARAM30];
    timbre->param31 = (int8_t)v[TAG_PARAM31];
    timbre->param33 = (int8_t)v[TAG_PARAM33];
    timbre->param34 = (int16_t)v[TAG_PARAM34];
    timbre->param35 = (int8_t)v[TAG_PARAM35];
    timbre->param37 = (int8_t)v[TAG_PARAM37];
    timbre->directrep = (int8_t)v[TAG_DIRECTREP];
    timbre->numchannels = (int8_t)v[TAG_CHANNELS];
    timbre->samplerate = v[TAG_SAMPLERATE];
    timbre->numsamples = v[TAG_NUMSAMPLES];
    timbre->loopstart = v[TAG_LOOPSTART];
    timbre->loopend = v[TAG_LOOPEND];
    timbre->dataoffset = v[TAG_DATA0];
    timbre->encodedsize[0] = v[TAG_ENCODEDSIZE];
    timbre->param145 = (int8_t)v[TAG_PARAM145];
    timbre->method3d = (int8_t)v[TAG_METHOD3D];

    if (v[TAG_DIRECTREP] == 1) {
        timbre->samplerep = (int8_t)(v[TAG_SAMPLEREP] & 0xFF);
    } else {
        int samplerep = VORAL_samplerepfrombits(instance->format, v[TAG_BITS], v[TAG_COMPRESSION]);
        if (samplerep < 0) return 0;
        timbre->samplerep = (int8_t)samplerep;
    }

    if (envelopeposition != 0) {
        GFILE* file = instance->file;
        int32_t resume = gtell(file);
        if (!gseek(file, envelopeposition)) {
            VORAL_reporterror("Couldn't seek to envelope offset.");
            return 0;
        }
        if (timbre->numenvpoints > VORAL_MAXENVPOINTS) {
            VORAL_reporterror("Envelope array to small for storage.");
            return 0;
        }
        for (int i = 0; i < timbre->numenvpoints; ++i) {
            uint8_t point[8];
            if (gread(file, point, 8) != 8) {
                VORAL_reporterror("Couldn't read envelope.");
                return 0;
            }
            uint32_t time = bigendian ? getbe(point, 4) : getle(point, 4);
            uint32_t level = bigendian ? getbe(point + 4, 4) : getle(point + 4, 4);
            timbre->envelope[i].time = (int32_t)time;
            timbre->envelope[i].level = (int32_t)level;
        }
        gseek(file, resume);
    }
    return 1;
}

int readpatchheader(SINSTANCE* instance, SINFO** sinfo, int platform, int bigendian, int32_t position) {
    *sinfo = nullptr;
    GFILE* file = instance->file;
    if (!skippreamble(file, position)) {
        VORAL_reporterror(readfailed);
        return 0;
    }

    TIMBRETAGS record;
    memset(&record, 0, sizeof record);
    if (!resettimbre(&record, platform)) return 0;

    SINFO* info = (SINFO*)galloc((int32_t)sizeof(SINFO));
    if (!info) {
        VORAL_reporterror("Couldn't allocate memory for SINFO structure.");
        return 0;
    }
    VORAL_initsinfo(info);
    info->numtimbres = 0;
    *sinfo = info;

    int timbres = 0;
    int32_t envelope = 0;
    for (;;) {
        int byte;
        if (!readbyte(file, &byte)) return abandonheader(sinfo, timbres + 1, readfailed);
        if (byte == PT_END) break;
        if (byte == PT_FILL || byte == PT_PLATFORMPART) continue;
        if (byte == PT_NEXTTIMBRE) {
            if (!settimbre(instance, &info->timbre[timbres], &record, envelope, bigendian))
                return abandonheader(sinfo, timbres + 1, nullptr);
            releaseunusedtracks(&info->timbre[timbres]);
            ++timbres;
            if (timbres == VORAL_MAXTIMBRES)
                return abandonheader(sinfo, timbres, "Patch header holds more than 32 timbres.");
            resettimbre(&record, platform);
            continue;
        }

        int tag = byte;
        uint32_t length;
        if (!readlength(file, &length)) return abandonheader(sinfo, timbres + 1, readfailed);
        if (length == 0) {
            record.value[tag] = 0;
        } else if (length <= 4) {
            int32_t value;
            if (!readvalue(file, length, &value)) return abandonheader(sinfo, timbres + 1, readfailed);
            uint8_t** slot = scaletableslot(&info->timbre[timbres], tag);
            if (slot) {
                if (!readscaletable(file, value, slot)) return abandonheader(sinfo, timbres + 1, nullptr);
            } else if (tag == TAG_ENVELOPE) {
                envelope = relativetarget(gtell(file), value);
            } else {
                record.value[tag] = value;
            }
        } else if (tag == TAG_LOOPRECORD && length >= 8) {
            // long loop record: loop start and end lead its payload; an N64
            // track's loop state follows a third word (one record a track)
            uint8_t words[8];
            if (gread(file, words, 8) != 8) return abandonheader(sinfo, timbres + 1, readfailed);
            record.value[TAG_LOOPSTART] = (int32_t)getbe(words, 4);
            record.value[TAG_LOOPEND] = (int32_t)getbe(words + 4, 4);
            STIMBRE* current = &info->timbre[timbres];
            int track = current->loopstate[0] ? 1 : 0;
            if (length > 12 && !current->loopstate[track]) {
                if (!skipbytes(file, 4) ||
                    !readblock(file, length - 12, &current->loopstate[track], &current->loopstatesize[track]))
                    return abandonheader(sinfo, timbres + 1, nullptr);
            } else if (!skipbytes(file, length - 8)) {
                return abandonheader(sinfo, timbres + 1, readfailed);
            }
        } else if ((tag == TAG_BOOK0 || tag == TAG_BOOK1) && length >= 8) {
            // N64 codebook of track 0 (143) or 1 (144): order, predictor
            // count, then the big-endian entries
            uint8_t words[8];
            if (gread(file, words, 8) != 8) return abandonheader(sinfo, timbres + 1, readfailed);
            STIMBRE* current = &info->timbre[timbres];
            int track = tag - TAG_BOOK0;
            current->bookorder[track] = (int32_t)getbe(words, 4);
            current->booknpred[track] = (int32_t)getbe(words + 4, 4);
            if (!readblock(file, length - 8, &current->book[track], &current->booksize[track]))
                return abandonheader(sinfo, timbres + 1, nullptr);
        } else if (!skipbytes(file, length)) {
            return abandonheader(sinfo, timbres + 1, readfailed);
        }
    }

    if (!settimbre(instance, &info->timbre[timbres], &record, envelope, bigendian))
        return abandonheader(sinfo, timbres + 1, nullptr);
    releaseunusedtracks(&info->timbre[timbres]);
    info->bankparam36 = (int16_t)record.value[TAG_BANKPARAM36];
    info->numtimbres = (uint8_t)(timbres + 1);
    return 1;
}

int checktimbreshape(GFILE* file, const STIMBRE* timbre) {
    char message[80];
    if (timbre->numchannels < 1 || timbre->numchannels > VORAL_MAXTRACKS) {
        snprintf(message, sizeof message, "Invalid number of channels %d.", (int)timbre->numchannels);
        VORAL_reporterror(message);
        return 0;
    }
    const SAMPLEREPROW* row = samplereprow(timbre->samplerep);
    int64_t perbyte = row ? row->maxframesperbyte : 3;
    int64_t limit = (int64_t)gsize(file) * perbyte;
    if (limit > 0x3FFFFFFF) limit = 0x3FFFFFFF;
    if (timbre->numsamples < 0 || timbre->numsamples > limit) {
        snprintf(message, sizeof message, "Sample count %d is more than the file can hold.", (int)timbre->numsamples);
        VORAL_reporterror(message);
        return 0;
    }
    return 1;
}

int readtracks(GFILE* file, STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS]) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int32_t resume = gtell(file);

    int result = 0;
    if (timbre->samplerep == SREP_N64_BLK) {
        // the decoder needs each track's codebook; the loop marks let it
        // keep the state at the loop start
        for (int t = 0; t < VORAL_MAXTRACKS; t++) {
            states[t]->book = timbre->book[t];
            states[t]->booksize = timbre->booksize[t];
            states[t]->booknpred = timbre->booknpred[t];
            states[t]->bookorder = timbre->bookorder[t];
            states[t]->vagloopstart = timbre->loopstart;
            states[t]->vagloopend = timbre->loopend;
        }
    }
    if (checktimbreshape(file, timbre) && (timbre->numsamples == 0 || VORAL_allocsamples(timbre) == 0)) {
        result = importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                               states, timbre->samples);
        if (result) {
            if (timbre->samplerep == SREP_VAG_BLK) {
                timbre->loopstart = states[0]->vagloopstart;
                timbre->loopend = states[0]->vagloopend;
            }
            gseek(file, resume);
        }
    }
    VORAL_freestates(states);
    return result;
}

namespace {

// `ownenvelope`: the timbre's records include an envelope offset (tag 25).
typedef int (*TIMBRESTEP)(GFILE* file, STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS], bool ownenvelope);

// The sample walk: `step` for every timbre of the header at `position`,
// with the track positions its records give.
int walksamplepositions(SINSTANCE* instance, SINFO* sinfo, int32_t position, TIMBRESTEP step) {
    GFILE* file = instance->file;
    int32_t positions[VORAL_MAXTRACKS] = {0, 0, 0, 0};
    if (!skippreamble(file, position)) {
        VORAL_reporterror(readfailed);
        return 0;
    }

    int timbre = 0;
    bool ownenvelope = false;
    for (;;) {
        int byte;
        if (!readbyte(file, &byte)) {
            VORAL_reporterror(readfailed);
            return 0;
        }
        if (byte == PT_FILL || byte == PT_PLATFORMPART) continue;
        if (byte == PT_NEXTTIMBRE || byte == PT_END) {
            // the SINFO came from the same header, but it is the caller's
            if (timbre >= sinfo->numtimbres) {
                VORAL_reporterror("Patch header holds more timbres than its description.");
                return 0;
            }
            int result = step(file, &sinfo->timbre[timbre], positions, ownenvelope);
            ownenvelope = false;
            if (byte == PT_END || !result) return result;
            ++timbre;
            continue;
        }

        int tag = byte;
        uint32_t length;
        if (!readlength(file, &length)) {
            VORAL_reporterror(readfailed);
            return 0;
        }
        if (tag == TAG_ENVELOPE) ownenvelope = true;
        int track = tag == TAG_DATA0 ? 0 : tag == TAG_DATA1 ? 1 : tag == TAG_DATA2 ? 2 : tag == TAG_DATA3 ? 3 : -1;
        if (track >= 0 && length >= 1 && length <= 4) {
            if (!readvalue(file, length, &positions[track])) {
                VORAL_reporterror(readfailed);
                return 0;
            }
        } else if (!skipbytes(file, length)) {
            VORAL_reporterror(readfailed);
            return 0;
        }
    }
}

// Bytes of one track of `numsamples` samples as the file stores it, for
// the representations whose size the count fixes; -1 for the others.
int64_t storedtracksize(const STIMBRE* timbre) {
    int64_t n = timbre->numsamples;
    switch (timbre->samplerep) {
    case SREP_S16L_BLK:
    case SREP_S16B_BLK: return 2 * n;
    case SREP_S8_BLK: return n;
    case SREP_QVXA_BLK: return (n + 27) / 28 * 15;
    case SREP_VAG_BLK: return (n + 27) / 28 * 16;  // the count states the lead-in and end blocks too
    case SREP_N64_BLK: return timbre->encodedsize[0] > 0 ? timbre->encodedsize[0] : (n + 15) / 16 * 9;
    default: return -1;
    }
}

// Where each track's data ends: a VoxPak track's length only its frames
// tell, so those are decoded into scratch buffers to find it.
bool voxpakends(GFILE* file, const STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS], int64_t ends[VORAL_MAXTRACKS]) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return false;
    STIMBRE scratch = *timbre;
    for (int16_t*& samples : scratch.samples) samples = nullptr;
    bool ok = timbre->numsamples == 0 || VORAL_allocsamples(&scratch) == 0;
    ok = ok && importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep, states,
                             scratch.samples) != 0;
    for (int t = 0; ok && t < timbre->numchannels; ++t) ends[t] = states[t]->vpposition;
    for (int16_t* samples : scratch.samples) {
        if (samples) gfree(samples);
    }
    VORAL_freestates(states);
    return ok;
}

int readtrackssamples(GFILE* file, STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS], bool) {
    return readtracks(file, timbre, positions);
}

int readencodedtracks(GFILE* file, STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS], bool ownenvelope) {
    if (!checktimbreshape(file, timbre)) return 0;
    // The header walk lends a timbre without an envelope of its own the
    // one before it; as stored, it has the default one.
    if (!ownenvelope) {
        timbre->envelope[0].time = 0x7FFFFFFF;
        timbre->envelope[0].level = 127;
    }
    int32_t resume = gtell(file);
    int tracks = timbre->numchannels;
    int64_t starts[VORAL_MAXTRACKS] = {}, ends[VORAL_MAXTRACKS] = {};
    int64_t size = storedtracksize(timbre);
    if (timbre->samplerep == SREP_VP_BLK) {
        if (!voxpakends(file, timbre, positions, ends)) return 0;
    } else if (size < 0) {
        return 1;  // interleaved data have no run a track: the timbre gets none
    }
    for (int t = 0; t < tracks; ++t) {
        starts[t] = positions[t] != 0 || t == 0 ? positions[t] : ends[t - 1];
        if (size >= 0) ends[t] = starts[t] + size;
    }
    // the VoxPak export closes a timbre's tracks with one 0 byte
    if (timbre->samplerep == SREP_VP_BLK && ends[tracks - 1] < gsize(file)) ends[tracks - 1] += 1;
    for (int t = 0; t < tracks; ++t) {
        int64_t length = ends[t] - starts[t];
        if (starts[t] < 0 || length < 0 || ends[t] > gsize(file) || !gseek(file, (int32_t)starts[t])) {
            VORAL_reporterror(readfailed);
            return 0;
        }
        if (!readblock(file, (uint32_t)length, &timbre->encoded[t], &timbre->encodedsize[t],
                       "Couldn't allocate memory for audio samples."))
            return 0;
    }
    gseek(file, resume);
    return 1;
}

}  // namespace

int readpatchsamples(SINSTANCE* instance, SINFO* sinfo, int32_t position) {
    return walksamplepositions(instance, sinfo, position, readtrackssamples);
}

int readpatchencoded(SINSTANCE* instance, SINFO* sinfo, int element) {
    int32_t position = 0;
    if (instance->bankversion != 0) {
        position = bankelementoffset(instance, element);
        if (position == 0) {
            VORAL_reporterror("Can't read empty bank element.");
            return 0;
        }
    }
    int result = walksamplepositions(instance, sinfo, position, readencodedtracks);
    // A size only where there is a block: the header's N64 size tag fills
    // the first track's size of timbres that get none (stored interleaved,
    // or not reached by the walk).
    for (STIMBRE& timbre : sinfo->timbre)
        for (int t = 0; t < VORAL_MAXTRACKS; ++t)
            if (!timbre.encoded[t]) timbre.encodedsize[t] = 0;
    return result;
}
