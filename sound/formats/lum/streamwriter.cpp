// Writer of LUM stream files: header chunk, count chunk, data chunks on a
// fixed schedule of chunkrate chunks per second, end chunk.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/samplereps.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "support/byteorder.h"
#include "support/gmem.h"
#include "sound/formats/lum/tagwriters.h"
#include "sound/formats/windowexport.h"

namespace {

__attribute__((format(printf, 1, 2))) void reportf(const char* format, ...) {
    char message[128];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    VORAL_reporterror(message);
}

void writeid(GFILE* file, const char* id, uint32_t size) {
    uint8_t header[8];
    memcpy(header, id, 4);
    putle(header + 4, size, 4);
    gwrite(file, header, 8);
}

void writele32(GFILE* file, uint32_t value) {
    uint8_t bytes[4];
    putle(bytes, value, 4);
    gwrite(file, bytes, 4);
}

// Writes `fill` bytes until the position is `remainder` modulo 4; the count
// is fixed first, so a failing disk cannot hold the loop.
void filluntil(GFILE* file, int fill, int remainder) {
    int count = ((remainder - gtell(file) % 4) % 4 + 4) % 4;
    for (int i = 0; i < count; ++i) putbyte(file, fill);
}

void padtofour(GFILE* file) { filluntil(file, 0, 0); }

int32_t roundup28(int32_t count) { return (int32_t)(((int64_t)count + 27) / 28 * 28); }

int granuleof(int samplerep) {
    const SAMPLEREPROW* row = samplereprow(samplerep);
    return row ? row->streamgranule : 1;
}

double streamrate(const SINFO* sinfo) { return sinfo->chunkrate > 0 ? (double)sinfo->chunkrate : 15.0; }

// The stream header's records of `tag` with the default the platform gives it.
void putstreamtag(GFILE* file, int platform, int tag, int32_t value) {
    puttag(file, tag, pttagdefault(tag, platform), value);
}

void writeplatformpc(GFILE* file, const STIMBRE* timbre) {
    putstreamtag(file, PATCH_PC, TAG_DIRECTREP, 1);
    putstreamtag(file, PATCH_PC, TAG_NUMSAMPLES, timbre->numsamples);
    putstreamtag(file, PATCH_PC, TAG_CHANNELS, timbre->numchannels);
    putstreamtag(file, PATCH_PC, TAG_SAMPLERATE, timbre->samplerate);
    putstreamtag(file, PATCH_PC, TAG_SAMPLEREP, timbre->samplerep);
    putstreamtag(file, PATCH_PC, TAG_METHOD3D, timbre->method3d);
    // angles relative to the standard layout; the caller's timbre stays as it is
    STIMBRE angles = *timbre;
    defaulttrackangles(&angles);
    for (int t = 0; t < timbre->numchannels; ++t) {
        if (timbre->trackblob[t] && timbre->trackblobsize > 0)
            puttagdata(file, TAG_TRACKBLOB0 + t, timbre->trackblob[t], timbre->trackblobsize);
        puttag(file, TAG_TRACKANGLE0 + t, 0, angles.trackangle[t] - standardtrackangle(timbre->numchannels, t));
    }
}

void writeplatformpsx(GFILE* file, const STIMBRE* timbre) {
    putstreamtag(file, PATCH_PSX, TAG_NUMSAMPLES, roundup28(timbre->numsamples));
    putstreamtag(file, PATCH_PSX, TAG_CHANNELS, timbre->numchannels);
    putstreamtag(file, PATCH_PSX, TAG_SAMPLERATE, timbre->samplerate);
    putstreamtag(file, PATCH_PSX, TAG_METHOD3D, timbre->method3d);
    // tag 138's four value bytes start on a multiple of 4
    filluntil(file, PT_FILL, 2);
    puttagfixed(file, TAG_TRACKZERO0, 1, 0, 4);
}

// What the writer cannot carry into a stream, found before the first byte
// is written so that a refused sound leaves no broken file behind.
int checkwritable(const SINFO* sinfo, bool windowed) {
    const STIMBRE* timbre = &sinfo->timbre[0];
    if (timbre->loopend > 0) {
        VORAL_reporterror("LUM streams cannot contain loop points.");
        return 0;
    }
    if (timbre->numchannels < 1 || timbre->numchannels > VORAL_MAXTRACKS) {
        reportf("Invalid number of channels %d for a LUM stream.", (int)timbre->numchannels);
        return 0;
    }
    if (timbre->numsamples <= 0 || timbre->encoded[0]) return 1;
    for (int t = 0; t < timbre->numchannels && !windowed; ++t) {
        if (!timbre->samples[t]) {
            VORAL_reporterror("The sound to write has no sample data.");
            return 0;
        }
    }
    double rate = streamrate(sinfo);
    if (timbre->samplerate <= 0) {
        reportf("Invalid sample rate %d for a LUM stream.", (int)timbre->samplerate);
        return 0;
    }
    // faster than one chunk per sample, the schedule would mostly write empty chunks
    if (!std::isfinite(rate) || rate > timbre->samplerate) {
        reportf("Chunk rate %g is higher than the sample rate.", rate);
        return 0;
    }
    // at very low rates the rounding to whole granules runs ahead of the
    // schedule until a chunk size turns negative
    int granule = granuleof(timbre->samplerep);
    int64_t planned = 0;
    for (int64_t f = 1; planned < timbre->numsamples; ++f) {
        int64_t size = streamchunksize(f, timbre->samplerate, rate, planned, granule);
        if (size < 0) {
            reportf("Sample rate %d Hz is too low for the stream's chunk schedule.", (int)timbre->samplerate);
            return 0;
        }
        planned += size;
    }
    return 1;
}

}  // namespace

int64_t streamchunksize(int64_t f, int32_t samplerate, double rate, int64_t planned, int granule) {
    // double precision: in single precision f * samplerate stops being exact
    // after a few minutes and the sizes drift from the schedule
    int64_t target = (int64_t)std::trunc((double)f * samplerate / rate);
    int64_t size = target - planned;
    int64_t remainder = size % granule;
    if (remainder != 0) size += granule - remainder;
    return size;
}

int writecrc(GFILE* file, int32_t start, int32_t end) {
    int result = 0;
    uint8_t* chunk = nullptr;
    if (!gseek(file, start)) {
        VORAL_reporterror("Couldn't seek back to start of chunk in writecrc.");
    } else if (end - start < 12) {
        // shorter than its own id, size and checksum: the file lost them
        VORAL_reporterror(gwritefailed);
    } else if (!(chunk = (uint8_t*)galloc(end - start))) {
        VORAL_reporterror("Couldn't allocate memory for chunk in writecrc.");
    } else if (gread(file, chunk, end - start) != end - start) {
        VORAL_reporterror("Couldn't read chunk in writecrc.");
    } else {
        memset(chunk + 8, 0, 4);
        putle(chunk + 8, chunkcrc(chunk, end - start), 4);
        gseek(file, start);
        gwrite(file, chunk, end - start);
        result = 1;
    }
    if (chunk) gfree(chunk);
    gseek(file, end);
    return result;
}

int writeheaderchunk(GFILE* file, const SINFO* sinfo, int platform, int options, int checksums) {
    if (platform != PATCH_PC && platform != PATCH_PSX) {
        VORAL_reporterror("Unsupported stream platform in writeheaderchunk.");
        return 0;
    }
    const STIMBRE* timbre = &sinfo->timbre[0];
    int32_t start = gtell(file);
    writeid(file, "SCHl", 0);
    if (checksums) writele32(file, 0);

    const uint8_t preamble[4] = {'P', 'T', (uint8_t)platform, PT_FLAGS_NONE};
    gwrite(file, preamble, 4);
    putstreamtag(file, platform, TAG_PARAM5, timbre->param5);
    putstreamtag(file, platform, TAG_PARAM6, STREAM_PARAM6);
    putstreamtag(file, platform, TAG_PARAM7, timbre->param7);
    putstreamtag(file, platform, TAG_PARAM10, timbre->param10);
    putstreamtag(file, platform, TAG_PARAM12, timbre->param12);
    putstreamtag(file, platform, TAG_PARAM13, timbre->param13);
    putstreamtag(file, platform, TAG_PARAM14, timbre->param14);
    putstreamtag(file, platform, TAG_PARAM15, timbre->param15);
    putstreamtag(file, platform, TAG_PARAM16, timbre->param16);
    putstreamtag(file, platform, TAG_PARAM17, timbre->param17);
    putstreamtag(file, platform, TAG_REVERB, timbre->reverb);
    putstreamtag(file, platform, TAG_TIMBRECHANNELS, timbre->numchannels);
    if (options & STREAM_TAGZERO) putstreamtag(file, platform, TAG_STREAMZERO, STREAM_TAGZEROVALUE);
    putstreamtag(file, platform, TAG_CHUNKRATE, (int32_t)(streamrate(sinfo) + 0.5));
    putbyte(file, PT_PLATFORMPART);
    if (platform == PATCH_PC)
        writeplatformpc(file, timbre);
    else
        writeplatformpsx(file, timbre);
    putbyte(file, PT_END);
    padtofour(file);

    int32_t end = gtell(file);
    gseek(file, start);
    writeid(file, "SCHl", (uint32_t)(end - start));
    if (checksums && !writecrc(file, start, end)) return 0;
    gseek(file, end);
    return 1;
}

int32_t writecountchunk(GFILE* file, int checksums) {
    writeid(file, "SCCl", 12 + 4 * (checksums ? 1 : 0));
    if (checksums) writele32(file, 0);
    int32_t countposition = gtell(file);
    writele32(file, 0);
    return countposition;
}

// The chunk is put together in memory and written with one call: seeking
// back to fill in its size, offsets and checksum would move the file's
// window back and forth across every window boundary the chunk crosses.
int writedatachunk(GFILE* file, const STIMBRE* timbre, int32_t start, int32_t count,
                   SCOMPSTATE* states[VORAL_MAXTRACKS], int options, int checksums) {
    bool vag = timbre->samplerep == SREP_VAG_BLK;
    int32_t chunkstart = gtell(file);
    if ((int64_t)start + count > timbre->numsamples) count = timbre->numsamples - start;
    int numchannels = timbre->numchannels;
    int32_t tableposition = checksums ? 16 : 12;
    int32_t datastart = tableposition + (vag ? 0 : 4 * numchannels);
    int32_t databytes = count > 0 ? exportcapacity(count, timbre->samplerep, numchannels) : 0;
    if (count > 0 && databytes == 0) return 0;
    // room for the track prefixes and the padding besides the samples
    int64_t capacity = (int64_t)datastart + databytes + 4 * VORAL_MAXTRACKS + 3;
    uint8_t* chunk = capacity <= INT32_MAX ? (uint8_t*)galloc((int32_t)capacity) : nullptr;
    if (!chunk) {
        VORAL_reporterror("Couldn't allocate memory for audio samples.");
        return 0;
    }
    memset(chunk, 0, (size_t)datastart);
    memcpy(chunk, "SCDl", 4);
    putle(chunk + tableposition - 4, (uint32_t)(vag ? roundup28(count) : count), 4);

    // a chunk of 0 samples runs no exporter and keeps its table of zeros
    int32_t offsets[VORAL_MAXTRACKS] = {0, 0, 0, 0};
    int32_t produced = 0;
    int result = exporttoblock(chunk + datastart, (int32_t)(capacity - datastart), start, count, options, states,
                               offsets, timbre, &produced);
    if (result) {
        int32_t end = datastart + produced;
        while ((chunkstart + end) % 4 != 0) chunk[end++] = 0;
        putle(chunk + 4, (uint32_t)end, 4);
        if (!vag) {
            for (int t = 0; t < numchannels; ++t) putle(chunk + tableposition + 4 * t, (uint32_t)offsets[t], 4);
        }
        if (checksums) putle(chunk + 8, chunkcrc(chunk, end), 4);
        if (gwrite(file, chunk, end) != end) {
            VORAL_reporterror("Couldn't write exported samples to file stream.");
            result = 0;
        }
    }
    gfree(chunk);
    return result;
}

int writeendchunk(GFILE* file, int checksums) {
    int32_t start = gtell(file);
    writeid(file, "SCEl", 8 + 4 * (checksums ? 1 : 0));
    if (!checksums) return 1;
    writele32(file, 0);
    return writecrc(file, start, gtell(file));
}

namespace {

// Data chunks kept as a stream stored them (a reader handed them out in
// `encoded`) go into the file as they are; the count of chunks is theirs.
bool writestoredchunks(GFILE* file, const STIMBRE* timbre, uint32_t* chunks) {
    const uint8_t* block = timbre->encoded[0];
    int32_t size = timbre->encodedsize[0];
    for (int32_t at = 0; at < size;) {
        uint32_t length = size - at >= 8 ? getle(block + at + 4, 4) : 0;
        if (size - at < 8 || memcmp(block + at, "SCDl", 4) != 0 || length < 8 || length > (uint32_t)(size - at)) {
            reportf("Stored stream data hold no whole data chunk at byte %d.", (int)at);
            return false;
        }
        at += (int32_t)length;
        ++*chunks;
    }
    if (gwrite(file, block, size) != size) {
        VORAL_reporterror("Couldn't write exported samples to file stream.");
        return false;
    }
    return true;
}

}  // namespace

int writestreamwindows(SINSTANCE* instance, const SINFO* sinfo, int platform, int options, int checksums,
                       const SOUNDWINDOWS* source) {
    GFILE* file = instance->file;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = 0;
    if (checkwritable(sinfo, source != nullptr)) {
        const STIMBRE* timbre = &sinfo->timbre[0];
        int granule = granuleof(timbre->samplerep);
        double rate = streamrate(sinfo);
        for (int t = 0; t < VORAL_MAXTRACKS; ++t) states[t]->streaming = 1;

        int32_t countposition = 0;
        bool ok = writeheaderchunk(file, sinfo, platform, options, checksums) != 0;
        if (ok) countposition = writecountchunk(file, checksums);

        uint32_t chunks = 0;
        int64_t done = 0, planned = 0;
        if (ok && timbre->encoded[0]) {
            ok = writestoredchunks(file, timbre, &chunks);
            done = timbre->numsamples;
        }
        WINDOWFRAMES window(source);
        for (int64_t f = 1; ok && done < timbre->numsamples; ++f) {
            int64_t size = streamchunksize(f, timbre->samplerate, rate, planned, granule);
            planned += size;
            if (source) {
                // the last chunk stops at the end of the sound
                int32_t count = (int32_t)(size < timbre->numsamples - done ? size : timbre->numsamples - done);
                const STIMBRE* frames = window.fill(timbre, (int32_t)done, count);
                ok = frames && writedatachunk(file, frames, 0, count, states, options, checksums) != 0;
            } else {
                ok = writedatachunk(file, timbre, (int32_t)done, (int32_t)size, states, options, checksums) != 0;
            }
            ++chunks;
            done += size;
        }
        if (ok) ok = writeendchunk(file, checksums) != 0;
        if (ok) {
            gseek(file, countposition);
            writele32(file, chunks);
            result = !checksums || writecrc(file, gtell(file) - 16, gtell(file));
        }
    }
    VORAL_freestates(states);
    return result;
}

int writestream(SINSTANCE* instance, const SINFO* sinfo, int platform, int options, int checksums) {
    return writestreamwindows(instance, sinfo, platform, options, checksums, nullptr);
}
