// Writer of LUM patch and bank files: elements are stored and encoded as
// they are written, their envelopes, scaling tables and encoded blocks
// filed once each, and the file is laid out at wclose in two passes over
// the same bytes.
#include "sound/formats/lum/bankwriter.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "sound/codecs/sampleexport.h"
#include "sound/core/sinfobounds.h"
#include "sound/formats/lum/lumcontainer.h"
#include "support/byteorder.h"
#include "support/gmem.h"
#include "sound/formats/lum/tagwriters.h"

namespace {

const char* const writefailed = "File error writing to bank.";
const char* const worknomemory = "Couldn't allocate memory internal to wclosebank.";

const int datatags[VORAL_MAXTRACKS] = {TAG_DATA0, TAG_DATA1, TAG_DATA2, TAG_DATA3};
const int zerotags[VORAL_MAXTRACKS] = {TAG_TRACKZERO0, TAG_TRACKZERO1, TAG_TRACKZERO2, TAG_TRACKZERO3};
const int tabletags[BANK_NUMTABLESLOTS] = {TAG_SCALETABLE18, TAG_SCALETABLE21, TAG_SCALETABLE23, TAG_SCALETABLE29,
                                           TAG_SCALETABLE32};

uint8_t** tableslot(STIMBRE* timbre, int slot) {
    switch (slot) {
    case 0: return &timbre->scaletable18;
    case 1: return &timbre->scaletable21;
    case 2: return &timbre->scaletable23;
    case 3: return &timbre->scaletable29;
    default: return &timbre->scaletable32;
    }
}

int32_t roundup(int32_t value, int32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

void putorder(uint8_t* bytes, uint32_t value, int bigendian) {
    if (bigendian)
        putbe(bytes, value, 4);
    else
        putle(bytes, value, 4);
}

// Order-sensitive hash of the bytes, compared before memcmp: blocks of one
// size that share a long start (silence) would otherwise be scanned over
// that start again and again. Eight bytes at a time, so that it costs far
// less than the encoding.
uint32_t blockchecksum(const uint8_t* bytes, int32_t size) {
    uint64_t sum = 0x9E3779B97F4A7C15u ^ (uint64_t)size;
    int32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        memcpy(&word, bytes + i, 8);
        sum = (sum ^ word) * 0x100000001B3u;
        sum ^= sum >> 29;
    }
    for (; i < size; ++i) sum = (sum ^ bytes[i]) * 0x100000001B3u;
    return (uint32_t)(sum ^ (sum >> 32));
}

// Lets go of the timbre's sample data; borrowed buffers belong to the
// caller and are only forgotten.
void releasetracks(STIMBRE* timbre, bool borrowed) {
    for (int t = 0; t < VORAL_MAXTRACKS; ++t) {
        if (timbre->samples[t] && !borrowed) gfree(timbre->samples[t]);
        timbre->samples[t] = nullptr;
        if (timbre->encoded[t]) gfree(timbre->encoded[t]);
        timbre->encoded[t] = nullptr;
    }
}

// Releases what an element encoded ahead still owns.
void freeprepared(BANKPREPARED** slot) {
    BANKPREPARED* prepared = *slot;
    if (!prepared) return;
    for (int i = 0; i < VORAL_MAXTIMBRES; ++i) {
        if (!prepared->block[i]) continue;
        gfree(prepared->block[i]);
        for (int t = 0; t < VORAL_MAXTRACKS; ++t) {
            if (prepared->after[i].book[t]) gfree(prepared->after[i].book[t]);
            if (prepared->after[i].loopstate[t]) gfree(prepared->after[i].loopstate[t]);
        }
    }
    gfree(prepared);
    *slot = nullptr;
}

// Makes room in a list of `count` entries for `more` further ones, at
// least doubling its block when it is too small. False when memory runs
// out; the list is then unchanged.
template <typename T>
bool makeroom(T** list, int32_t* capacity, int32_t count, int32_t more = 1) {
    int64_t needed = (int64_t)count + more;
    if (needed <= *capacity) return true;
    int64_t wanted = *capacity ? 2 * (int64_t)*capacity : 16;
    if (wanted < needed) wanted = needed;
    if (wanted * (int64_t)sizeof(T) > INT32_MAX) return false;
    T* grown = (T*)galloc((int32_t)(wanted * (int64_t)sizeof(T)));
    if (!grown) return false;
    if (count > 0) memcpy(grown, *list, (size_t)count * sizeof(T));
    if (*list) gfree(*list);
    *list = grown;
    *capacity = (int32_t)wanted;
    return true;
}

// One patch header, put together in memory and written with one checked
// call. `base` is the file position of its first byte, so that fills and
// relative offsets can be worked out before it is written.
struct HEADER {
    uint8_t* bytes;
    int32_t length;
    int32_t capacity;
    int32_t base;
    bool failed;  // out of memory: the header is incomplete

    int32_t position() const { return base + length; }

    void put(const void* data, int32_t n) {
        if (failed || n <= 0) return;
        if (!makeroom(&bytes, &capacity, length, n)) {
            failed = true;
            return;
        }
        memcpy(bytes + length, data, (size_t)n);
        length += n;
    }

    void byte(int value) {
        uint8_t b = (uint8_t)value;
        put(&b, 1);
    }

    void record(int tag, int32_t value, int n) {
        uint8_t r[6] = {(uint8_t)tag, (uint8_t)n};
        putbe(r + 2, (uint32_t)value, n);
        put(r, 2 + n);
    }

    // A value record left out when it equals the default.
    void tag(int tag, int32_t defaultvalue, int32_t value) {
        if (value != defaultvalue) record(tag, value, taglength(value));
    }

    // A 4-byte record written whatever its value, so that the header keeps
    // its length when the value changes between the passes.
    void fixed(int tag, int32_t value) { record(tag, value, 4); }

    void data(int tag, const uint8_t* block, int32_t size) {
        if (!block || size <= 0) return;
        uint8_t head[6] = {(uint8_t)tag};
        if (size < PT_LONGLENGTH) {
            head[1] = (uint8_t)size;
            put(head, 2);
        } else {
            head[1] = PT_LONGLENGTH;
            putbe(head + 2, (uint32_t)size, 4);
            put(head, 6);
        }
        put(block, size);
    }

    // Fill bytes until the position is `remainder` modulo `modulus`.
    void fill(int value, int modulus, int remainder) {
        while (!failed && ((position() % modulus) + modulus) % modulus != remainder) byte(value);
    }

    void word(int32_t value) {
        uint8_t w[4];
        putbe(w, (uint32_t)value, 4);
        put(w, 4);
    }
};

// Where the pieces of the file go; filled in pass 0, used by pass 1.
struct LAYOUT {
    int32_t trackpositions[BANK_MAXTRACKS];  // from the data start
    int32_t envelopepositions[BANK_MAXENVELOPES];
    int32_t tablepositions[BANK_MAXTABLES];
    int32_t headerpositions[BANK_MAXELEMENTS];
    int32_t headerlengths[BANK_MAXELEMENTS];
    int32_t datastart;
};

struct PLACE {
    const BANKWRITER* writer;
    const LAYOUT* layout;
    int pass;
    int platform;
};

// A reference record: the list number (from 1) in pass 0, the distance
// from its first value byte to the target in pass 1.
void putreference(HEADER* header, const PLACE& place, int tag, int32_t number, int32_t target) {
    if (number == 0) return;
    int32_t value = place.pass == 0 ? number : target - (header->position() + 2);
    header->fixed(tag, value);
}

int32_t dataposition(const PLACE& place, int track) {
    return place.layout->datastart + place.layout->trackpositions[track];
}

void putsamplepartpc(HEADER* header, const PLACE& place, STIMBRE* timbre, const BANKTIMBREREFS& refs) {
    const BANKTRACK& track = place.writer->tracks[refs.track];
    int platform = place.platform;
    defaulttrackangles(timbre);
    header->tag(TAG_DIRECTREP, pttagdefault(TAG_DIRECTREP, platform), 1);
    header->tag(TAG_NUMSAMPLES, pttagdefault(TAG_NUMSAMPLES, platform), timbre->numsamples);
    header->tag(TAG_CHANNELS, pttagdefault(TAG_CHANNELS, platform), timbre->numchannels);
    header->tag(TAG_SAMPLEREP, pttagdefault(TAG_SAMPLEREP, platform), timbre->samplerep);
    header->tag(TAG_SAMPLERATE, pttagdefault(TAG_SAMPLERATE, platform), timbre->samplerate);
    header->tag(TAG_LOOPSTART, pttagdefault(TAG_LOOPSTART, platform), timbre->loopstart);
    header->tag(TAG_LOOPEND, pttagdefault(TAG_LOOPEND, platform), timbre->loopend);
    header->tag(TAG_METHOD3D, pttagdefault(TAG_METHOD3D, platform), timbre->method3d);
    for (int t = 0; t < tracksinuse(timbre); ++t) {
        header->fixed(datatags[t], dataposition(place, refs.track) + track.offsets[t]);
        header->fixed(zerotags[t], 0);
        header->data(TAG_TRACKBLOB0 + t, timbre->trackblob[t], timbre->trackblobsize);
        header->tag(TAG_TRACKANGLE0 + t, 0, timbre->trackangle[t] - standardtrackangle(timbre->numchannels, t));
    }
    if (platform == PATCH_PC && timbre->method3d == 2) header->fixed(TAG_METHOD3DZERO, 0);
}

void putsamplepartpsx(HEADER* header, const PLACE& place, const STIMBRE* timbre, const BANKTIMBREREFS& refs) {
    header->tag(TAG_NUMSAMPLES, pttagdefault(TAG_NUMSAMPLES, PATCH_PSX), timbre->numsamples);
    header->tag(TAG_CHANNELS, pttagdefault(TAG_CHANNELS, PATCH_PSX), timbre->numchannels);
    header->tag(TAG_SAMPLERATE, pttagdefault(TAG_SAMPLERATE, PATCH_PSX), timbre->samplerate);
    header->tag(TAG_METHOD3D, pttagdefault(TAG_METHOD3D, PATCH_PSX), timbre->method3d);
    header->fixed(TAG_DATA0, dataposition(place, refs.track));
    // tag 138's value on a multiple of 4
    header->fill(PT_FILL, 4, 2);
    header->fixed(TAG_TRACKZERO0, 0);
}

// A raw N64 record: tag, a length byte, big-endian words, then `size`
// bytes of `block` (zeros where the timbre has no block).
void putn64record(HEADER* header, int tag, int length, std::initializer_list<int32_t> words, const uint8_t* block,
                  int32_t size) {
    header->byte(tag);
    header->byte(length & 0xFF);
    for (int32_t w : words) header->word(w);
    for (int32_t i = 0; i < size; ++i) header->byte(block ? block[i] : 0);
}

void putsamplepartn64(HEADER* header, const PLACE& place, const STIMBRE* timbre, const BANKTIMBREREFS& refs) {
    header->tag(TAG_NUMSAMPLES, pttagdefault(TAG_NUMSAMPLES, PATCH_N64), timbre->numsamples);
    header->tag(TAG_CHANNELS, pttagdefault(TAG_CHANNELS, PATCH_N64), timbre->numchannels);
    header->tag(TAG_SAMPLERATE, pttagdefault(TAG_SAMPLERATE, PATCH_N64), timbre->samplerate);
    int compressiondefault = pttagdefault(TAG_COMPRESSION, PATCH_N64);
    if (timbre->samplerep == SREP_S16B_BLK)
        header->tag(TAG_COMPRESSION, compressiondefault, COMPRESSION_PCM);
    else if (timbre->samplerep == SREP_N64_BLK)
        header->tag(TAG_COMPRESSION, compressiondefault, COMPRESSION_N64);
    else if (timbre->samplerep == SREP_VP_BLK)
        header->tag(TAG_COMPRESSION, compressiondefault, COMPRESSION_VOXPAK);
    header->fixed(TAG_DATA0, dataposition(place, refs.track));
    header->fill(PT_FILL, 4, 2);
    header->fixed(TAG_TRACKZERO0, 0);

    bool n64 = timbre->samplerep == SREP_N64_BLK;
    int tracks = tracksinuse(timbre) >= 2 ? 2 : 1;
    if (timbre->loopend > 0) {
        // the loop words on multiples of 4
        int length = 12 + (n64 ? timbre->loopstatesize[0] : 0);
        for (int t = 0; t < tracks; ++t) {
            header->fill(PT_FILL, 4, 2);
            putn64record(header, TAG_LOOPRECORD, length, {timbre->loopstart, timbre->loopend, -1},
                         n64 ? timbre->loopstate[t] : nullptr, n64 ? timbre->loopstatesize[t] : 0);
        }
    }
    if (n64) {
        // the codebook bytes on multiples of 8
        int length = timbre->booksize[0] + 8;
        for (int t = 0; t < tracks; ++t) {
            header->fill(PT_FILL, 8, 6);
            putn64record(header, t == 0 ? TAG_BOOK0 : TAG_BOOK1, length, {timbre->bookorder[t], timbre->booknpred[t]},
                         timbre->book[t], timbre->booksize[t]);
        }
        header->tag(TAG_ENCODEDSIZE, 0, timbre->encodedsize[0]);
    } else {
        header->tag(TAG_ENCODEDSIZE, 0, timbre->numsamples * 2);
    }
}

// The timbre records shared by every platform, then its sample group.
// 0 with a message when the timbre cannot be written.
int puttimbre(HEADER* header, const PLACE& place, STIMBRE* timbre, const BANKTIMBREREFS& refs) {
    const LAYOUT* layout = place.layout;
    int platform = place.platform;
    struct {
        int tag;
        int32_t value;
    } const values[] = {
        {TAG_PARAM1, timbre->param1},   {TAG_PARAM2, timbre->param2},   {TAG_PARAM3, timbre->param3},
        {TAG_PARAM4, timbre->param4},   {TAG_PARAM5, timbre->param5},   {TAG_PARAM6, timbre->param6},
        {TAG_PARAM7, timbre->param7},   {TAG_PARAM8, timbre->param8},   {TAG_NUMENVPOINTS, timbre->numenvpoints},
        {TAG_PARAM28, timbre->param28}, {TAG_PARAM10, timbre->param10}, {TAG_PARAM12, timbre->param12},
        {TAG_PARAM13, timbre->param13}, {TAG_PARAM37, timbre->param37}, {TAG_PARAM14, timbre->param14},
        {TAG_PARAM15, timbre->param15}, {TAG_PARAM16, timbre->param16}, {TAG_PARAM17, timbre->param17},
        {TAG_REVERB, timbre->reverb},
    };
    for (const auto& v : values) header->tag(v.tag, pttagdefault(v.tag, platform), v.value);
    if ((timbre->method3d == 1 || timbre->method3d == 2) && timbre->numchannels != 1) {
        VORAL_reporterror("Dolby or DS3D 3d method requires mono samples.");
        return 0;
    }
    header->tag(TAG_TIMBRECHANNELS, pttagdefault(TAG_TIMBRECHANNELS, platform), timbre->numchannels);

    auto table = [&](int slot) {
        int number = refs.table[slot];
        putreference(header, place, tabletags[slot], number, number ? layout->tablepositions[number - 1] : 0);
    };
    table(0);
    table(1);
    table(2);
    putreference(header, place, TAG_ENVELOPE, refs.envelope,
                 refs.envelope ? layout->envelopepositions[refs.envelope - 1] : 0);
    table(3);
    header->tag(TAG_PARAM30, 0, (uint8_t)timbre->param30);
    header->tag(TAG_PARAM31, 0, (uint8_t)timbre->param31);
    table(4);
    header->tag(TAG_PARAM33, 0, (uint8_t)timbre->param33);
    header->tag(TAG_PARAM34, 0, timbre->param34);
    header->tag(TAG_PARAM35, 0, (uint8_t)timbre->param35);

    header->byte(PT_PLATFORMPART);
    switch (platform) {
    case PATCH_PC:
    case PATCH_MAC: putsamplepartpc(header, place, timbre, refs); break;
    case PATCH_PSX: putsamplepartpsx(header, place, timbre, refs); break;
    default: putsamplepartn64(header, place, timbre, refs); break;
    }
    return 1;
}

bool writezeros(GFILE* file, int multiple) {
    static const uint8_t zeros[8] = {};
    int32_t count = (multiple - gtell(file) % multiple) % multiple;
    return gwrite(file, zeros, count) == count;
}

bool writebankheader(GFILE* file, const BANKWRITER* writer, const LAYOUT* layout, int32_t last, int32_t start,
                     int32_t datasize, int32_t bankid, int bigendian) {
    int32_t length = 20 + 4 * (last + 1);
    uint8_t* head = (uint8_t*)galloc(length);
    if (!head) {
        VORAL_reporterror(worknomemory);
        return false;
    }
    memcpy(head, bigendian ? "BNKb" : "BNKl", 4);
    head[4] = 4;
    head[5] = 0;
    if (bigendian)
        putbe(head + 6, (uint32_t)(last + 1), 2);
    else
        putle(head + 6, (uint32_t)(last + 1), 2);
    putorder(head + 8, (uint32_t)layout->datastart, bigendian);
    putorder(head + 12, (uint32_t)datasize, bigendian);
    putorder(head + 16, (uint32_t)bankid, bigendian);
    for (int32_t e = 0; e <= last; ++e) {
        int32_t entry = start + 20 + 4 * e;
        int32_t distance = writer->elements[e] && layout->headerpositions[e] ? layout->headerpositions[e] - entry : 0;
        putorder(head + 20 + 4 * e, (uint32_t)distance, bigendian);
    }
    bool ok = gwrite(file, head, length) == length;
    gfree(head);
    if (!ok) VORAL_reporterror(writefailed);
    return ok;
}

// Writes the headers of every element at the current position: pass 0
// with list numbers and a data start of 0, pass 1 with the final values
// over the same bytes.
bool writeheaders(GFILE* file, BANKWRITER* writer, LAYOUT* layout, HEADER* header, int pass, int platform, int kind,
                  int bigendian) {
    PLACE place = {writer, layout, pass, platform};
    for (int e = 0; e < BANK_MAXELEMENTS; ++e) {
        SINFO* sinfo = writer->elements[e];
        if (!sinfo) continue;
        if (!writezeros(file, 4)) {
            VORAL_reporterror(writefailed);
            return false;
        }
        header->base = gtell(file);
        header->length = 0;
        if (pass == 0) layout->headerpositions[e] = header->base;

        uint8_t preamble[8] = {'P', 'T', (uint8_t)platform, PT_FLAGS_NONE};
        if (kind == BANK_KIND_PATCH) {
            preamble[3] = PT_FLAGS_DATASTART;
            putorder(preamble + 4, (uint32_t)layout->datastart, bigendian);
            header->put(preamble, 8);
        } else {
            header->put(preamble, 4);
        }
        header->tag(TAG_BANKPARAM36, 0, sinfo->bankparam36);
        int numtimbres = timbresinuse(sinfo);
        for (int i = 0; i < numtimbres; ++i) {
            if (!puttimbre(header, place, &sinfo->timbre[i], writer->refs[e][i])) return false;
            header->byte(i + 1 < numtimbres ? PT_NEXTTIMBRE : PT_END);
        }
        if (header->failed) {
            VORAL_reporterror(worknomemory);
            return false;
        }
        // pass 1 must lie exactly over pass 0's bytes
        if (pass == 0)
            layout->headerlengths[e] = header->length;
        else if (header->length != layout->headerlengths[e] || header->base != layout->headerpositions[e]) {
            VORAL_reporterror(writefailed);
            return false;
        }
        if (gwrite(file, header->bytes, header->length) != header->length) {
            VORAL_reporterror(writefailed);
            return false;
        }
    }
    return true;
}

// Pass 0's tail: tables, envelopes and sample data after the headers.
bool writelists(GFILE* file, const BANKWRITER* writer, LAYOUT* layout, int bigendian) {
    for (int32_t i = 0; i < writer->numtables; ++i) {
        layout->tablepositions[i] = gtell(file);
        if (gwrite(file, writer->tables[i], 128) != 128) return false;
    }
    for (int32_t i = 0; i < writer->numenvelopes; ++i) {
        const BANKENVELOPE& envelope = writer->envelopes[i];
        if (!writezeros(file, 4)) return false;
        layout->envelopepositions[i] = gtell(file);
        uint8_t points[8 * VORAL_MAXENVPOINTS];
        for (int32_t p = 0; p < envelope.numpoints; ++p) {
            putorder(points + 8 * p, (uint32_t)envelope.points[p].time, bigendian);
            putorder(points + 8 * p + 4, (uint32_t)envelope.points[p].level, bigendian);
        }
        if (gwrite(file, points, 8 * envelope.numpoints) != 8 * envelope.numpoints) return false;
    }
    if (!writezeros(file, 8)) return false;
    layout->datastart = gtell(file);
    for (int32_t i = 0; i < writer->numtracks; ++i) {
        const BANKTRACK& track = writer->tracks[i];
        if (gwrite(file, track.block, track.size) != track.size) return false;
        if (!writezeros(file, 4)) return false;
    }
    return true;
}

int writebank(SINSTANCE* instance, int bigendian, int platform, int kind, LAYOUT* layout, HEADER* header) {
    BANKWRITER* writer = instance->writer;
    GFILE* file = instance->file;
    int32_t last = -1;
    for (int e = 0; writer && e < BANK_MAXELEMENTS; ++e) {
        if (writer->elements[e]) last = e;
    }
    if (last < 0) {
        VORAL_reporterror("No patches in bank to write.");
        return 0;
    }
    if (platform < PATCH_PC || platform > PATCH_MAC) {
        VORAL_reporterror("Unsupported bank platform in wclosebank.");
        return 0;
    }
    int32_t bankstart = gtell(file);
    layout->datastart = 0;
    if (kind == BANK_KIND_BANK && !writebankheader(file, writer, layout, last, bankstart, 0, 0, bigendian)) return 0;
    int32_t position = 0;
    for (int32_t k = 0; k < writer->numtracks; ++k) {
        layout->trackpositions[k] = position;
        position += roundup(writer->tracks[k].size, 4);
    }

    int32_t headerstart = gtell(file);
    for (int pass = 0; pass < 2; ++pass) {
        if (!gseek(file, headerstart)) {
            VORAL_reporterror(writefailed);
            return 0;
        }
        if (!writeheaders(file, writer, layout, header, pass, platform, kind, bigendian)) return 0;
        if (pass == 1) break;
        if (!writelists(file, writer, layout, bigendian)) {
            VORAL_reporterror(writefailed);
            return 0;
        }
        if (kind == BANK_KIND_BANK) {
            int32_t end = gtell(file);
            if (!gseek(file, bankstart)) {
                VORAL_reporterror(writefailed);
                return 0;
            }
            if (!writebankheader(file, writer, layout, last, bankstart, end - layout->datastart, instance->bankid,
                                 bigendian))
                return 0;
        }
    }
    return 1;
}

}  // namespace

BANKWRITER* newbankwriter(void) {
    BANKWRITER* writer = (BANKWRITER*)galloc((int32_t)sizeof(BANKWRITER));
    if (!writer) {
        VORAL_reporterror("Couldn't allocate internal memory needed for bank/patch/stream writer.");
        return nullptr;
    }
    memset(writer, 0, sizeof(BANKWRITER));
    return writer;
}

void freebankwriter(BANKWRITER* writer) {
    if (!writer) return;
    for (BANKPREPARED*& prepared : writer->prepared) freeprepared(&prepared);
    for (SINFO* sinfo : writer->elements) {
        if (sinfo) VORAL_freesinfo(sinfo);
    }
    for (int32_t i = 0; i < writer->numtables; ++i) gfree(writer->tables[i]);
    for (int32_t i = 0; i < writer->numenvelopes; ++i) gfree(writer->envelopes[i].points);
    for (int32_t i = 0; i < writer->numtracks; ++i) gfree(writer->tracks[i].block);
    for (BANKTIMBREREFS* refs : writer->refs) {
        if (refs) gfree(refs);
    }
    if (writer->envelopes) gfree(writer->envelopes);
    if (writer->tracks) gfree(writer->tracks);
    gfree(writer);
}

int addtable(BANKWRITER* writer, uint8_t** slot, int16_t* number) {
    *number = 0;
    uint8_t* table = *slot;
    if (!table) return 1;
    // the table is the writer's own copy already: the list takes it over
    *slot = nullptr;
    for (int32_t i = 0; i < writer->numtables; ++i) {
        if (memcmp(writer->tables[i], table, 128) == 0) {
            gfree(table);
            *number = (int16_t)(i + 1);
            return 1;
        }
    }
    writer->tables[writer->numtables++] = table;
    *number = (int16_t)writer->numtables;
    if (writer->numtables >= BANK_MAXTABLES) {
        VORAL_reporterror("Out of table pointer space in addtable.");
        return 0;
    }
    return 1;
}

int VORALI_envaddenvelope(BANKWRITER* writer, const STIMBRE* timbre, int16_t* number) {
    *number = 0;
    int32_t count = timbre->numenvpoints;
    if (count == 1 && timbre->envelope[0].time == 0x7FFFFFFF && timbre->envelope[0].level == 127) return 1;
    if (count < 1 || count > VORAL_MAXENVPOINTS) {
        char message[80];
        snprintf(message, sizeof message, "Envelope of %d points; a timbre holds 1 to %d.", (int)count,
                 (int)VORAL_MAXENVPOINTS);
        VORAL_reporterror(message);
        return 0;
    }
    for (int32_t i = 0; i < writer->numenvelopes; ++i) {
        const BANKENVELOPE& stored = writer->envelopes[i];
        if (stored.numpoints == count && memcmp(stored.points, timbre->envelope, 8 * (size_t)count) == 0) {
            *number = (int16_t)(i + 1);
            return 1;
        }
    }
    if (writer->numenvelopes >= BANK_MAXENVELOPES) {
        VORAL_reporterror("Out of envelope space: a file holds at most 4096 distinct envelopes.");
        return 0;
    }
    SENVPOINT* points = nullptr;
    if (makeroom(&writer->envelopes, &writer->envelopecapacity, writer->numenvelopes))
        points = (SENVPOINT*)galloc(8 * count);
    if (!points) {
        VORAL_reporterror("Not enough memory available to store envelope.");
        return 0;
    }
    memcpy(points, timbre->envelope, 8 * (size_t)count);
    writer->envelopes[writer->numenvelopes].numpoints = count;
    writer->envelopes[writer->numenvelopes].points = points;
    *number = (int16_t)++writer->numenvelopes;
    return 1;
}

namespace {

// A timbre that carries its data already in its file coding (`encoded`,
// one block a track, as a reader hands it out) is stored as it is: no
// filter, no encoding, and its sample count is the one the file states.
// The tracks follow one another in the block.
int takeencoded(STIMBRE* timbre, uint8_t** block, int32_t* size, int32_t offsets[VORAL_MAXTRACKS]) {
    int64_t total = 0;
    for (int t = 0; t < tracksinuse(timbre); ++t) {
        if (timbre->encodedsize[t] < 0 || (t > 0 && !timbre->encoded[t] && timbre->encodedsize[t] > 0)) {
            VORAL_reporterror("Encoded sample data of a track is missing.");
            return 0;
        }
        offsets[t] = (int32_t)total;
        total += timbre->encodedsize[t];
    }
    if (total <= 0 || total > INT32_MAX) {
        VORAL_reporterror("The sound to write has no sample data.");
        return 0;
    }
    *block = (uint8_t*)galloc((int32_t)total);
    if (!*block) {
        VORAL_reporterror("Couldn't allocate memory for audio samples.");
        return 0;
    }
    for (int t = 0; t < tracksinuse(timbre); ++t) {
        if (timbre->encodedsize[t] > 0) memcpy(*block + offsets[t], timbre->encoded[t], (size_t)timbre->encodedsize[t]);
    }
    *size = (int32_t)total;
    return 1;
}

// The encoding half of VORALI_envaddtrack: the timbre's loop filters and
// its samples coded in its samplerep, into a new block of *size bytes.
int encodetrack(STIMBRE* timbre, uint8_t** block, int32_t* size, int32_t offsets[VORAL_MAXTRACKS]) {
    *block = nullptr;
    *size = 0;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) {
        VORAL_reporterror("Couldn't allocate memory for compression states in VORALI_envaddtrack.");
        return 0;
    }
    if (timbre->forcevag == 1) timbre->samplerep = SREP_VAG_BLK;
    bool vag = timbre->samplerep == SREP_VAG_BLK;
    int granule = vag ? 28 : timbre->samplerep == SREP_N64_BLK ? 16 : 4;
    bool ok = (!vag || VORAL_filteralignloopsound(timbre)) && VORAL_filtertruncateloopendsound(timbre, granule);
    if (ok && timbre->numsamples <= 0) {
        VORAL_reporterror("The sound to write has no sample data.");
        ok = false;
    }
    if (ok) {
        for (SCOMPSTATE* state : states) {
            state->vagloopstart = timbre->loopstart;
            state->vagloopend = timbre->loopend;
        }
        *size = exporttomemory(block, timbre->numsamples, 0, states, offsets, timbre);
        ok = *size > 0;
    }
    VORAL_freestates(states);
    if (!ok) return 0;
    if (vag) timbre->numsamples = VORAL_paddedlength(timbre);
    return 1;
}

// The filing half: the encoded block joins the writer's list, or an equal
// block already there is used; either way the block is taken over.
int filetrack(BANKWRITER* writer, STIMBRE* timbre, bool borrowed, uint8_t* block, int32_t size,
              const int32_t offsets[VORAL_MAXTRACKS], int16_t* number) {
    uint32_t checksum = blockchecksum(block, size);
    for (int32_t i = 0; i < writer->numtracks; ++i) {
        const BANKTRACK& stored = writer->tracks[i];
        if (stored.size == size && stored.checksum == checksum && memcmp(stored.block, block, (size_t)size) == 0) {
            gfree(block);
            releasetracks(timbre, borrowed);
            *number = (int16_t)i;
            return 1;
        }
    }
    if (writer->numtracks >= BANK_MAXTRACKS) {
        gfree(block);
        VORAL_reporterror("Out of sample block space: a file holds at most 4096 distinct sample blocks.");
        return 0;
    }
    if (!makeroom(&writer->tracks, &writer->trackcapacity, writer->numtracks)) {
        gfree(block);
        VORAL_reporterror("Couldn't allocate memory for the list of sample blocks in VORALI_envaddtrack.");
        return 0;
    }
    BANKTRACK& track = writer->tracks[writer->numtracks];
    track.size = size;
    track.checksum = checksum;
    track.block = block;
    for (int t = 0; t < VORAL_MAXTRACKS; ++t) track.offsets[t] = t < tracksinuse(timbre) ? offsets[t] : 0;
    releasetracks(timbre, borrowed);
    *number = (int16_t)writer->numtracks++;
    return 1;
}

// VORALI_envaddtrack for a timbre that may be encoded from the caller's
// sample buffers (`borrowed`): only an unlooped timbre, which no filter
// changes, is encoded that way.
int addtrack(BANKWRITER* writer, STIMBRE* timbre, bool borrowed, int16_t* number) {
    *number = 0;
    uint8_t* block = nullptr;
    int32_t size = 0;
    int32_t offsets[VORAL_MAXTRACKS] = {0, 0, 0, 0};
    if (timbre->encoded[0] ? !takeencoded(timbre, &block, &size, offsets)
                           : !encodetrack(timbre, &block, &size, offsets))
        return 0;
    return filetrack(writer, timbre, borrowed, block, size, offsets, number);
}

bool lendable(const STIMBRE* timbre) { return timbre->loopend <= 0; }

// Gives `timbre`, the writer's copy of the caller's timbre `i`, the state
// its encoding ahead of time left, when that encoding was made from the
// caller's timbre as it is now. The block stays in `prepared` for the
// caller to take.
bool takeprepared(BANKPREPARED* prepared, int i, const STIMBRE* caller, STIMBRE* timbre) {
    if (!prepared || !prepared->block[i] || memcmp(&prepared->before[i], caller, sizeof(STIMBRE)) != 0) return false;
    STIMBRE encoded;
    memcpy(&encoded, &prepared->after[i], sizeof(STIMBRE));
    // the blocks the encoding does not make stay the copy's own
    memcpy(encoded.samples, timbre->samples, sizeof encoded.samples);
    memcpy(encoded.trackblob, timbre->trackblob, sizeof encoded.trackblob);
    memcpy(encoded.encoded, timbre->encoded, sizeof encoded.encoded);
    for (int slot = 0; slot < BANK_NUMTABLESLOTS; ++slot) *tableslot(&encoded, slot) = *tableslot(timbre, slot);
    // the codebook and loop state it made replace the copy's
    for (int t = 0; t < VORAL_MAXTRACKS; ++t) {
        if (timbre->book[t]) gfree(timbre->book[t]);
        if (timbre->loopstate[t]) gfree(timbre->loopstate[t]);
        prepared->after[i].book[t] = nullptr;
        prepared->after[i].loopstate[t] = nullptr;
    }
    memcpy(timbre, &encoded, sizeof(STIMBRE));
    return true;
}

}  // namespace

int VORALI_envaddtrack(BANKWRITER* writer, STIMBRE* timbre, int16_t* number) {
    return addtrack(writer, timbre, false, number);
}

int VORALI_envaddsinfo(BANKWRITER* writer, const SINFO* sinfo, int element) {
    if (element < 0 || element >= BANK_MAXELEMENTS) {
        char message[80];
        snprintf(message, sizeof message, "LUM bank valid elements are 0..%i. %i is invalid.", BANK_MAXELEMENTS - 1,
                 element);
        VORAL_reporterror(message);
        return 0;
    }
    if (writer->elements[element] || writer->refused[element]) {
        VORAL_reporterror("An attempt to write to the same sinfo index was made.");
        return 0;
    }
    SINFO* copy = (SINFO*)galloc((int32_t)sizeof(SINFO));
    BANKTIMBREREFS* elementrefs =
        copy ? (BANKTIMBREREFS*)galloc(VORAL_MAXTIMBRES * (int32_t)sizeof(BANKTIMBREREFS)) : nullptr;
    if (!elementrefs) {
        if (copy) gfree(copy);
        VORAL_reporterror("Couldn't allocate memory needed for VORALI_envaddsinfo.");
        return 0;
    }
    memset(elementrefs, 0, VORAL_MAXTIMBRES * sizeof(BANKTIMBREREFS));
    // The sample buffers of unlooped timbres are not copied: they are
    // encoded straight from the caller's SINFO, which is only read.
    SINFO* staging = &writer->staging;
    memcpy(staging, sinfo, sizeof(SINFO));
    for (int i = 0; i < timbresinuse(staging); ++i) {
        if (lendable(&staging->timbre[i]))
            for (int16_t*& samples : staging->timbre[i].samples) samples = nullptr;
    }
    bool ok = copysinfo(copy, staging) != 0;
    int numtimbres = timbresinuse(copy);
    if (ok && numtimbres == 0) {
        VORAL_reporterror("The sound to write has no timbres.");
        ok = false;
    }
    for (int i = 0; ok && i < numtimbres; ++i) {
        STIMBRE* timbre = &copy->timbre[i];
        BANKTIMBREREFS& refs = elementrefs[i];
        for (int slot = 0; ok && slot < BANK_NUMTABLESLOTS; ++slot)
            ok = addtable(writer, tableslot(timbre, slot), &refs.table[slot]) != 0;
        ok = ok && VORALI_envaddenvelope(writer, timbre, &refs.envelope) != 0;
        if (!ok) break;
        bool borrowed = lendable(timbre);
        if (borrowed) memcpy(timbre->samples, sinfo->timbre[i].samples, sizeof timbre->samples);
        BANKPREPARED* prepared = writer->prepared[element];
        if (takeprepared(prepared, i, &sinfo->timbre[i], timbre)) {
            uint8_t* block = prepared->block[i];
            prepared->block[i] = nullptr;
            ok = filetrack(writer, timbre, borrowed, block, prepared->size[i], prepared->offsets[i], &refs.track) != 0;
        } else {
            ok = addtrack(writer, timbre, borrowed, &refs.track) != 0;
        }
        // the caller's buffers are never the copy's, even after a failure
        if (borrowed) memset(timbre->samples, 0, sizeof timbre->samples);
    }
    freeprepared(&writer->prepared[element]);
    if (!ok) {
        // the element stays taken, but a half-stored copy is never written
        VORAL_freesinfo(copy);
        gfree(elementrefs);
        writer->refused[element] = 1;
        return 0;
    }
    writer->elements[element] = copy;
    writer->refs[element] = elementrefs;
    return 1;
}

int VORALI_envpreparesinfo(BANKWRITER* writer, const SINFO* sinfo, int element) {
    if (element < 0 || element >= BANK_MAXELEMENTS || writer->elements[element] || writer->refused[element]) {
        VORAL_reporterror("An element can only be prepared before its write.");
        return 0;
    }
    freeprepared(&writer->prepared[element]);
    BANKPREPARED* prepared = (BANKPREPARED*)galloc((int32_t)sizeof(BANKPREPARED));
    SINFO* staging = prepared ? (SINFO*)galloc((int32_t)sizeof(SINFO)) : nullptr;
    SINFO* copy = staging ? (SINFO*)galloc((int32_t)sizeof(SINFO)) : nullptr;
    if (!copy) {
        if (staging) gfree(staging);
        if (prepared) gfree(prepared);
        VORAL_reporterror("Couldn't allocate memory needed for VORALI_envaddsinfo.");
        return 0;
    }
    memset(prepared, 0, sizeof(BANKPREPARED));
    // the copy the write makes: the unlooped timbres' samples are lent
    memcpy(staging, sinfo, sizeof(SINFO));
    for (int i = 0; i < timbresinuse(staging); ++i) {
        if (lendable(&staging->timbre[i]))
            for (int16_t*& samples : staging->timbre[i].samples) samples = nullptr;
    }
    int made = copysinfo(copy, staging) != 0;
    gfree(staging);
    if (!made) {
        gfree(copy);
        gfree(prepared);
        return 0;
    }
    for (int i = 0; i < timbresinuse(copy); ++i) {
        STIMBRE* timbre = &copy->timbre[i];
        // data already in its file coding is only copied by the write
        if (!lendable(timbre) || timbre->encoded[0]) continue;
        memcpy(timbre->samples, sinfo->timbre[i].samples, sizeof timbre->samples);
        if (encodetrack(timbre, &prepared->block[i], &prepared->size[i], prepared->offsets[i])) {
            memcpy(&prepared->before[i], &sinfo->timbre[i], sizeof(STIMBRE));
            memcpy(&prepared->after[i], timbre, sizeof(STIMBRE));
            // the codebook and loop state now belong to the prepared timbre
            memset(timbre->book, 0, sizeof timbre->book);
            memset(timbre->loopstate, 0, sizeof timbre->loopstate);
        } else {
            prepared->block[i] = nullptr;
        }
        memset(timbre->samples, 0, sizeof timbre->samples);
    }
    VORAL_freesinfo(copy);
    writer->prepared[element] = prepared;
    return 1;
}

int wclosebank(SINSTANCE* instance, int bigendian, int platform, int kind) {
    LAYOUT* layout = (LAYOUT*)galloc((int32_t)sizeof(LAYOUT));
    HEADER header = {nullptr, 0, 0, 0, false};
    int result = 0;
    if (!layout) {
        VORAL_reporterror(worknomemory);
    } else {
        memset(layout, 0, sizeof(LAYOUT));
        result = writebank(instance, bigendian, platform, kind, layout, &header);
    }
    if (header.bytes) gfree(header.bytes);
    if (layout) gfree(layout);
    freebankwriter(instance->writer);
    instance->writer = nullptr;
    gfree(instance);
    return result;
}

int VORAL_preparewrite(SINSTANCE* instance, const SINFO* sinfo, int element) {
    if (!instance || !sinfo) {
        VORAL_reporterror("A NULL instance or SINFO was passed to VORAL_preparewrite.");
        return 0;
    }
    // only the bank and patch writer encodes ahead; the others encode as they write
    if (!instance->writer) return 1;
    return VORALI_envpreparesinfo(instance->writer, sinfo, element);
}
