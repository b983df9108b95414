#include "sound/formats/soundstream.h"

#include "sound/codecs/sampleimport.h"
#include "sound/mpeg/mpegreaders.h"
#include "sound/core/sinfobounds.h"
#include "sound/formats/aiff.h"
#include "sound/formats/lum/lumcontainer.h"
#include "sound/formats/lum/streamcontainer.h"
#include "sound/formats/mpeg.h"
#include "sound/formats/raw.h"
#include "sound/formats/wave.h"
#include "sound/formats/windowexport.h"
#include "support/gmem.h"

extern const VORALFORMAT pcstreamformat;

struct SOUNDREADER {
    GFILE* file;
    PCMRUN run;
    int numchannels;
    int samplerep;
    SCOMPSTATE* states[VORAL_MAXTRACKS];
    MPEGSTREAM* mpeg;  // MPEG frames decoded as they are read; null for PCM
};

namespace {

// The frames mpeginfo counted, decoded through the file with the LAME
// tag's trim, as the MPEG module's read decodes them.
MPEGSTREAM* openmpeg(GFILE* file, const STIMBRE* timbre) {
    int samplerep = timbre->samplerep;
    if (samplerep != SREP_LAYER1 && samplerep != SREP_LAYER2 && samplerep != SREP_LAYER3) return nullptr;
    if (timbre->numchannels < 1 || timbre->numchannels > 2 || timbre->numsamples < 0) return nullptr;
    int32_t start = -1, skip = 0;
    mpegframerun(file, &start, &skip);
    if (start < 0 || !gseek(file, start)) return nullptr;
    // the layer readers decode a layer I frame a call, the trimmed read 1152 samples
    int32_t chunk = samplerep == SREP_LAYER1 && skip == 0 ? 384 : 1152;
    return mpegopenstream(file, skip, timbre->numsamples, timbre->numchannels, chunk);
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
    if (!found) return nullptr;
    SOUNDREADER* reader = static_cast<SOUNDREADER*>(galloc(sizeof(SOUNDREADER)));
    if (!reader) {
        mpegclosestream(mpeg);
        return nullptr;
    }
    *reader = {instance->file, run, timbre->numchannels, timbre->samplerep, {}, mpeg};
    if (VORAL_allocstates(reader->states) != 0) {
        VORAL_closereader(reader);
        return nullptr;
    }
    return reader;
}

int VORAL_readwindow(SOUNDREADER* reader, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    if (count <= 0) return 1;
    if (reader->mpeg) return mpegreadstream(reader->mpeg, count, tracks, 0);
    int32_t position = reader->run.position;
    reader->run.position += count * reader->run.framebytes;
    if (reader->run.form) {
        if (!gseek(reader->file, position)) return 0;
        return readpcmform(reader->file, reader->run.form, 0, count - 1, reader->numchannels, tracks);
    }
    int32_t positions[VORAL_MAXTRACKS] = {position, 0, 0, 0};
    return importsamples(reader->file, positions, 0, 0, count, reader->numchannels, reader->samplerep, reader->states,
                         tracks);
}

void VORAL_closereader(SOUNDREADER* reader) {
    if (!reader) return;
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
        VORAL_reporterror("The file format passed to VORAL_write is not supported.");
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
