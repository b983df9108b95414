#include "sound/formats/soundstream.h"

#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleimport.h"
#include "sound/mpeg/mpegreaders.h"
#include "sound/core/sinfobounds.h"
#include "sound/formats/aiff.h"
#include "sound/formats/blockrun.h"
#include "sound/formats/lum/lumcontainer.h"
#include "sound/formats/lum/streamcontainer.h"
#include "sound/formats/mpeg.h"
#include "sound/formats/raw.h"
#include "sound/formats/wave.h"
#include "sound/formats/windowexport.h"
#include "support/gmem.h"

extern const VORALFORMAT pcstreamformat;
extern const VORALFORMAT psxstreamformat;
extern const VORALFORMAT vagformat;
extern const VORALFORMAT cdxaformat;
extern const VORALFORMAT rawformat;

struct SOUNDREADER {
    GFILE* file;
    PCMRUN run;
    int numchannels;
    int samplerep;
    SCOMPSTATE* states[VORAL_MAXTRACKS];
    MPEGSTREAM* mpeg;    // MPEG frames decoded as they are read; null for PCM
    int32_t numsamples;  // the frames the reader hands on
    int32_t trackbytes;  // a raw file's tracks one after another: bytes of each; 0 interleaved
    // Sounds decoded a unit at a time (ADPCM blocks, CD-XA sectors, a LUM
    // stream's data chunks) go through `staged`; refill decodes the next
    // units there (none at the end, where silence follows).
    int (*refill)(SOUNDREADER* reader);
    int16_t* staged[VORAL_MAXTRACKS];
    int32_t stagedframes;  // frames in `staged`
    int32_t handed;        // of them, handed on already
    int32_t capacity;      // frames `staged` holds
    int32_t decoded;       // frames of the sound decoded so far
    BLOCKRUN block;
    STREAMWALK walk;
    STIMBRE timbre;  // the stream's timbre as info described it (the caller goes on to change its own)
};

namespace {

// The frames mpeginfo counted, decoded through the file with the LAME
// tag's trim, as the MPEG module's read decodes them.
MPEGSTREAM* openmpeg(GFILE* file, const STIMBRE* timbre) {
    int samplerep = timbre->samplerep;
    if (samplerep != SREP_LAYER1 && samplerep != SREP_LAYER2 && samplerep != SREP_LAYER3) return nullptr;
    // a sound of no frames is left to the whole read, which refuses it
    if (timbre->numchannels < 1 || timbre->numchannels > 2 || timbre->numsamples <= 0) return nullptr;
    int32_t start = -1, skip = 0;
    mpegframerun(file, &start, &skip);
    if (start < 0 || !gseek(file, start)) return nullptr;
    // the layer readers decode a layer I frame a call, the trimmed read 1152 samples
    int32_t chunk = samplerep == SREP_LAYER1 && skip == 0 ? 384 : 1152;
    return mpegopenstream(file, skip, timbre->numsamples, timbre->numchannels, chunk);
}

// Frames decoded per refill from a run of units: about 8192, whole units.
enum { STAGEDFRAMES = 8192 };

// A LUM stream's data chunk is staged whole; a chunk of more frames than
// this (not one our writer makes) is read with the whole sound.
enum { LARGESTCHUNK = 1 << 18 };

int refillblocks(SOUNDREADER* reader) {
    reader->handed = reader->stagedframes = 0;
    int64_t left = int64_t{reader->numsamples} - reader->decoded;
    int32_t frames = int32_t(left < reader->capacity ? left : reader->capacity);
    if (frames <= 0) return 1;
    int32_t positions[VORAL_MAXTRACKS] = {reader->block.position, 0, 0, 0};
    if (!importsamples(reader->file, positions, 0, 0, frames, reader->numchannels, reader->samplerep, reader->states,
                       reader->staged))
        return 0;
    int32_t units = (frames + reader->block.unitframes - 1) / reader->block.unitframes;
    reader->block.position += units * reader->block.unitbytes;
    reader->decoded += frames;
    reader->stagedframes = frames;
    return 1;
}

int refillstream(SOUNDREADER* reader) {
    reader->handed = reader->stagedframes = 0;
    if (!nextstreamchunk(&reader->walk)) return 0;
    reader->stagedframes = reader->walk.next - reader->walk.base;
    return 1;
}

// How the timbre's frames are read a window at a time: a PCM run, the
// units of a block codec, or a LUM stream's chunks. 0: read it whole.
int findrun(SOUNDREADER* reader, const VORALFORMAT* module, GFILE* file, const STIMBRE* timbre) {
    int channels = timbre->numchannels;
    if (module == &vagformat || module == &cdxaformat) {
        if (!(module == &vagformat ? vagblockrun : cdxablockrun)(file, timbre, &reader->block)) return 0;
        int32_t units = STAGEDFRAMES / reader->block.unitframes;
        reader->capacity = (units > 0 ? units : 1) * reader->block.unitframes;
        reader->refill = refillblocks;
        return 1;
    }
    if (module == &rawformat) {
        int32_t frames = rawframes(file, timbre);
        if (frames < 0) return 0;
        int rep = timbre->samplerep;
        int32_t valuebytes = rep == SREP_S8_INT || rep == SREP_S8_BLK || rep == SREP_U8_INT ? 1 : 2;
        bool blocks = rep == SREP_S8_BLK || rep == SREP_S16B_BLK || rep == SREP_S16L_BLK;
        reader->numsamples = frames;
        reader->trackbytes = blocks && channels > 1 ? frames * valuebytes : 0;
        reader->run = {0, 0, reader->trackbytes ? valuebytes : valuebytes * channels};
        return 1;
    }
    if (module == &pcstreamformat || module == &psxstreamformat) {
        // a Vox-pak track's decoder starts again at frame 0 of the range it is given
        if (timbre->samplerep == SREP_VP_BLK) return 0;
        reader->timbre = *timbre;
        reader->walk = {file, &reader->timbre, reader->states, module == &psxstreamformat, 0, 0, nullptr, 0, 0};
        if (!beginstreamwalk(&reader->walk) || reader->walk.largest > LARGESTCHUNK) return 0;
        reader->capacity = reader->walk.largest;
        reader->walk.buffers = reader->staged;
        reader->refill = refillstream;
        return 1;
    }
    return 0;
}

}  // namespace

SOUNDREADER* VORAL_openreader(SINSTANCE* instance, const SINFO* sinfo) {
    if (!instance || !sinfo || timbresinuse(sinfo) != 1) return nullptr;
    const VORALFORMAT* module = VORALI_format(instance->format);
    const STIMBRE* timbre = &sinfo->timbre[0];
    PCMRUN run = {};
    MPEGSTREAM* mpeg = nullptr;
    int found = 0;
    if (module == &waveformat)
        found = wavepcmrun(instance->file, timbre, &run);
    else if (module == &aiffformat)
        found = aiffpcmrun(instance->file, timbre, &run);
    else if (module == &mpegformat)
        found = (mpeg = openmpeg(instance->file, timbre)) != nullptr;
    else if (timbre->numchannels < 1 || timbre->numchannels > VORAL_MAXTRACKS)
        return nullptr;
    else
        found = -1;
    if (!found) return nullptr;
    SOUNDREADER* reader = static_cast<SOUNDREADER*>(galloc(sizeof(SOUNDREADER)));
    if (!reader) {
        mpegclosestream(mpeg);
        return nullptr;
    }
    *reader = {};
    reader->file = instance->file;
    reader->run = run;
    reader->numchannels = timbre->numchannels;
    reader->samplerep = timbre->samplerep;
    reader->mpeg = mpeg;
    reader->numsamples = timbre->numsamples;
    // what the walks report is the whole-sound read's to give
    char message[256];
    snprintf(message, sizeof message, "%s", VORAL_lasterror());
    found = VORAL_allocstates(reader->states) == 0 && (found > 0 || findrun(reader, module, instance->file, timbre));
    VORAL_reporterror(message);
    if (!found) {
        VORAL_closereader(reader);
        return nullptr;
    }
    for (int t = 0; t < reader->numchannels && reader->capacity > 0; t++) {
        reader->staged[t] = static_cast<int16_t*>(galloc(reader->capacity * int32_t(sizeof(int16_t))));
        if (!reader->staged[t]) {
            VORAL_closereader(reader);
            return nullptr;
        }
    }
    return reader;
}

int32_t VORAL_readerframes(const SOUNDREADER* reader) { return reader->numsamples; }

namespace {

// The next frames from the staged units; silence once they end.
int readstaged(SOUNDREADER* reader, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    for (int32_t done = 0; done < count;) {
        if (reader->handed == reader->stagedframes) {
            if (!reader->refill(reader)) return 0;
            if (reader->stagedframes == 0) {
                for (int t = 0; t < reader->numchannels; t++)
                    memset(tracks[t] + done, 0, size_t(count - done) * sizeof(int16_t));
                return 1;
            }
        }
        int32_t take = reader->stagedframes - reader->handed;
        if (take > count - done) take = count - done;
        for (int t = 0; t < reader->numchannels; t++)
            memcpy(tracks[t] + done, reader->staged[t] + reader->handed, size_t(take) * sizeof(int16_t));
        reader->handed += take;
        done += take;
    }
    return 1;
}

}  // namespace

int VORAL_readwindow(SOUNDREADER* reader, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    if (count <= 0) return 1;
    if (reader->refill) return readstaged(reader, count, tracks);
    if (reader->mpeg) return mpegreadstream(reader->mpeg, count, tracks, 0);
    int32_t position = reader->run.position;
    reader->run.position += count * reader->run.framebytes;
    if (reader->run.form) {
        if (!gseek(reader->file, position)) return 0;
        return readpcmform(reader->file, reader->run.form, 0, count - 1, reader->numchannels, tracks);
    }
    int32_t positions[VORAL_MAXTRACKS] = {position, 0, 0, 0};
    for (int t = 1; t < reader->numchannels && reader->trackbytes; t++)
        positions[t] = position + t * reader->trackbytes;
    return importsamples(reader->file, positions, 0, 0, count, reader->numchannels, reader->samplerep, reader->states,
                         tracks);
}

void VORAL_closereader(SOUNDREADER* reader) {
    if (!reader) return;
    for (int16_t* staged : reader->staged)
        if (staged) gfree(staged);
    VORAL_freestates(reader->states);
    mpegclosestream(reader->mpeg);
    gfree(reader);
}

namespace {

// The window writer of each format that has one, with the representations
// it writes from windows; null for the others.
typedef int (*WINDOWWRITER)(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source);

int writepcstream(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source) {
    if (element != 0) {
        VORAL_reporterror("LUM PC stream files can only contain element 0.");
        return 0;
    }
    return writestreamwindows(instance, sinfo, PATCH_PC, STREAM_OPTIONS_PC, 0, source);
}

WINDOWWRITER windowwriter(int format, int samplerep) {
    const VORALFORMAT* module = VORALI_format(format);
    // chunk by chunk, each from the frames of one window; a VoxPak track
    // starts its encoder only at the sound's first frame, which a window
    // does not tell
    if (module == &pcstreamformat) return samplerep != SREP_VP_BLK ? writepcstream : nullptr;
    if (!exportsinranges(samplerep)) return nullptr;
    if (module == &waveformat) return wavewritewindows;
    if (module == &aiffformat) return aiffwritewindows;
    if (module == &rawformat) return rawwritewindows;
    return nullptr;
}

}  // namespace

int VORAL_canwritewindows(int format) {
    const VORALFORMAT* module = VORALI_format(format);
    return module &&
           (module == &pcstreamformat || module == &waveformat || module == &aiffformat || module == &rawformat);
}

int VORAL_canwritewindowsas(int format, int samplerep) {
    return VORAL_canexport(format, samplerep) && windowwriter(format, samplerep) != nullptr;
}

int VORAL_writewindows(SINSTANCE* instance, SINFO* sinfo, int element, const SOUNDWINDOWS* source) {
    if (!sinfo) {
        VORAL_reporterror("A NULL SINFO structure was passed to VORAL_write.");
        return 0;
    }
    int format = instance ? instance->format : -1;
    if (!VORAL_canexport(format, sinfo->timbre[0].samplerep) || timbresinuse(sinfo) != 1) {
        VORAL_reporterror("This exporter does not support the sample representation specified.");
        return 0;
    }
    WINDOWWRITER writer = windowwriter(format, sinfo->timbre[0].samplerep);
    if (!writer) {
        VORAL_reporterror(VORAL_canwritewindows(format) ? "This representation cannot be written a window at a time."
                                                        : "The file format passed to VORAL_write is not supported.");
        return 0;
    }
    int32_t failures = gwritefailures(instance->file);
    int result = writer(instance, sinfo, element, source);
    if (result && gwritefailures(instance->file) != failures) {
        VORAL_reporterror(gwritefailed);
        return 0;
    }
    return result;
}
