// Reader of LUM stream files: finds the header chunk, describes the sound
// from its "PT" header and imports the data chunks one after another into
// the track buffers. Every chunk size and table entry is checked against
// the file and the buffers before it is used, so a damaged file ends the
// read with a message instead of a write past the buffers or an endless walk.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleimport.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

__attribute__((format(printf, 1, 2))) int fail(const char* format, ...) {
    char message[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    VORAL_reporterror(message);
    return 0;
}

struct chunkheader {
    uint8_t id[4];
    uint32_t size;
};

bool readchunkheader(GFILE* file, chunkheader* header) {
    uint8_t bytes[8];
    if (gread(file, bytes, 8) != 8) return false;
    memcpy(header->id, bytes, 4);
    header->size = getle(bytes + 4, 4);
    return true;
}

bool isid(const chunkheader& header, const char* id) { return memcmp(header.id, id, 4) == 0; }

// One "SCDl" chunk whose header (and checksum field) has been read;
// [chunkstart, chunkend) lies inside the file.
int readdatachunk(STREAMWALK* read, int32_t chunkstart, int32_t chunkend) {
    GFILE* file = read->file;
    const STIMBRE* timbre = read->timbre;
    int channels = timbre->numchannels;
    bool direct = timbre->directrep == 1;

    int64_t tableend = (int64_t)gtell(file) + 4 + (direct ? 4 * channels : 0);
    if (tableend > chunkend) return fail("Data chunk at %d is too small for its header.", (int)chunkstart);
    uint8_t table[4 + 4 * VORAL_MAXTRACKS];
    gread(file, table, (int32_t)(tableend - gtell(file)));
    uint32_t count = getle(table, 4);
    int64_t offsets[VORAL_MAXTRACKS] = {0, 0, 0, 0};
    if (direct) {
        for (int t = 0; t < channels; ++t) offsets[t] = getle(table + 4 + 4 * t, 4);
    }

    int64_t skip = 0;
    switch (timbre->samplerep) {
    case SREP_QVXA_INT:
    case SREP_QVXA_BLK:
        // the track prefixes repeat the decoder's history, which it keeps itself
        if (direct) {
            for (int t = 0; t < channels; ++t) offsets[t] += 4;
        } else {
            skip = 8;
        }
        break;
    case SREP_VP_BLK: skip = 1; break;
    case SREP_VAG_BLK:
        if ((uint32_t)(chunkend - chunkstart) - count == 16) count = count / (uint32_t)channels / 16 * 28;
        break;
    default: break;
    }

    // the track buffers hold exactly numsamples samples
    if ((int64_t)read->next + count > timbre->numsamples)
        return fail("Stream data chunks hold more samples than the header's %d.", (int)timbre->numsamples);
    // a chunk of no samples has no track data for its table to point at
    if (count == 0) return 1;

    int64_t position = tableend + skip;
    if (position > chunkend) return fail("Data chunk at %d is too small for its header.", (int)chunkstart);
    gseek(file, (int32_t)position);

    int32_t positions[VORAL_MAXTRACKS] = {0, 0, 0, 0};
    if (direct) {
        for (int t = 0; t < channels; ++t) {
            if (offsets[t] > chunkend - position)
                return fail("Offset table of the data chunk at %d points outside the chunk.", (int)chunkstart);
            positions[t] = (int32_t)(position + offsets[t]);
        }
    } else {
        positions[0] = (int32_t)position;
    }
    if (read->buffers && !importsamples(file, positions, 0, read->next - read->base, (int32_t)count, channels,
                                        timbre->samplerep, read->states, read->buffers))
        return 0;
    if ((int32_t)count > read->largest) read->largest = (int32_t)count;
    read->next += (int32_t)count;
    return 1;
}

// The header of the chunk at `chunkstart`, checked against the file;
// [chunkstart, *chunkend) lies inside it.
int nextchunk(GFILE* file, int32_t headersize, int32_t chunkstart, chunkheader* header, int64_t* chunkend) {
    if (!readchunkheader(file, header)) return fail("The stream ends before its end chunk.");
    if (header->size < (uint32_t)headersize)
        return fail("Chunk at %d has an invalid size of %u bytes.", (int)chunkstart, (unsigned)header->size);
    *chunkend = (int64_t)chunkstart + header->size;
    if (*chunkend > gsize(file)) return fail("Chunk at %d runs past the end of the stream.", (int)chunkstart);
    return 1;
}

// The chunk at read->position, where the file stands: 1 with the file and
// read->position at the next chunk, 2 at the end chunk, or 0 with a message.
int walkchunk(STREAMWALK* read) {
    GFILE* file = read->file;
    int32_t chunkstart = read->position;
    chunkheader header;
    int64_t chunkend = 0;
    if (!nextchunk(file, read->checksums ? 12 : 8, chunkstart, &header, &chunkend)) return 0;
    if (read->checksums) gseek(file, chunkstart + 12);

    if (isid(header, "SCDl")) {
        if (!readdatachunk(read, chunkstart, (int32_t)chunkend)) return 0;
    } else if (isid(header, "SCEl")) {
        return 2;
    }
    if (!gseek(file, (int32_t)chunkend)) return fail("The stream ends before its end chunk.");
    read->position = (int32_t)chunkend;
    return 1;
}

int readchunks(STREAMWALK* read) {
    if (!gseek(read->file, 0)) return fail("The stream ends before its end chunk.");
    read->position = 0;
    // every pass moves forward by a chunk size of at least 8, so the walk ends
    for (;;) {
        int walked = walkchunk(read);
        if (walked != 1) return walked == 2;
    }
}

}  // namespace

int32_t findheaderchunk(GFILE* file, int checksums) {
    if (!gseek(file, 0)) return 0;
    int32_t last = 0;
    for (;;) {
        int32_t chunkstart = gtell(file);
        chunkheader header;
        if (!readchunkheader(file, &header)) return 0;
        if (checksums && !gseek(file, gtell(file) + 4)) return 0;
        if (isid(header, "SCHl")) return gtell(file);
        int64_t next = (int64_t)chunkstart + header.size;
        if (next <= last || next > INT32_MAX || !gseek(file, (int32_t)next)) return 0;
        last = (int32_t)next;
    }
}

int isstream(GFILE* file, int platform, int checksums) {
    if (gsize(file) < 50) return 0;
    int32_t position = findheaderchunk(file, checksums);
    if (position == 0) return 0;
    uint8_t preamble[8];
    if (!gseek(file, position) || gread(file, preamble, 8) != 8) return 0;
    return preamble[0] == 'P' && preamble[1] == 'T' && preamble[2] == platform ? 100 : 0;
}

int infostream(SINSTANCE* instance, SINFO** sinfo, int platform, int checksums) {
    *sinfo = nullptr;
    int32_t position = findheaderchunk(instance->file, checksums);
    if (position == 0) return 1;
    if (!readpatchheader(instance, sinfo, platform, 0, position)) return 0;
    // The chunks carry the samples of one timbre: a header describing more
    // would leave the others with sample counts and no samples.
    if ((*sinfo)->numtimbres != 1) {
        VORAL_freesinfo(*sinfo);
        *sinfo = nullptr;
        VORAL_reporterror("The stream header describes more than one timbre.");
        return 0;
    }
    return 1;
}

int readstream(SINSTANCE* instance, SINFO* sinfo, int checksums) {
    GFILE* file = instance->file;
    STIMBRE* timbre = &sinfo->timbre[0];
    if (!checktimbreshape(file, timbre)) return 0;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;

    int result = 0;
    if (timbre->numsamples == 0 || VORAL_allocsamples(timbre) == 0) {
        // a stream whose chunks fall short of numsamples ends in silence
        for (int t = 0; t < timbre->numchannels && timbre->numsamples > 0; ++t)
            memset(timbre->samples[t], 0, (size_t)timbre->numsamples * 2);
        STREAMWALK read = {file, timbre, states, checksums, 0, 0, timbre->samples, 0, 0};
        result = readchunks(&read);
    }
    VORAL_freestates(states);
    return result;
}

int beginstreamwalk(STREAMWALK* walk) {
    if (!checktimbreshape(walk->file, walk->timbre)) return 0;
    int16_t** buffers = walk->buffers;
    walk->buffers = nullptr;
    walk->largest = 0;
    int walked = readchunks(walk);
    walk->buffers = buffers;
    walk->next = 0;
    walk->position = 0;
    return walked;
}

int nextstreamchunk(STREAMWALK* walk) {
    if (!gseek(walk->file, walk->position)) return fail("The stream ends before its end chunk.");
    walk->base = walk->next;
    for (;;) {
        int walked = walkchunk(walk);
        if (walked != 1) {
            // at the end chunk: stay there, and the next call reports it again
            return walked == 2;
        }
        if (walk->next != walk->base) return 1;
    }
}

int readstreamencoded(SINSTANCE* instance, SINFO* sinfo, int checksums) {
    GFILE* file = instance->file;
    STIMBRE* timbre = &sinfo->timbre[0];
    int32_t headersize = checksums ? 12 : 8;
    int64_t first = -1, last = -1;
    if (!gseek(file, 0)) return fail("The stream ends before its end chunk.");
    for (;;) {
        int32_t chunkstart = gtell(file);
        chunkheader header;
        int64_t chunkend = 0;
        if (!nextchunk(file, headersize, chunkstart, &header, &chunkend)) return 0;
        if (isid(header, "SCDl")) {
            // the data chunks follow one another; anything between them would be lost
            if (first >= 0 && chunkstart != last)
                return fail("Data chunk at %d does not follow the one before it.", (int)chunkstart);
            if (first < 0) first = chunkstart;
            last = chunkend;
        } else if (isid(header, "SCEl")) {
            break;
        }
        if (!gseek(file, (int32_t)chunkend)) return fail("The stream ends before its end chunk.");
    }
    if (first < 0) return 1;  // no data chunks: nothing stored
    int32_t size = (int32_t)(last - first);
    uint8_t* block = (uint8_t*)galloc(size);
    if (!block) return fail("Couldn't allocate memory for audio samples.");
    if (!gseek(file, (int32_t)first) || gread(file, block, size) != size) {
        gfree(block);
        return fail("Couldn't read from file.");
    }
    if (timbre->encoded[0]) gfree(timbre->encoded[0]);
    timbre->encoded[0] = block;
    timbre->encodedsize[0] = size;
    return 1;
}
