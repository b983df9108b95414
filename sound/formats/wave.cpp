// The Microsoft Wave module. The "fmt " chunk must come first; the sample
// data is wherever the four bytes "data" first occur in the file.
#include "sound/formats/wave.h"

#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

const uint32_t ID_RIFF = 0x52494646;
const uint32_t ID_WAVE = 0x57415645;
const uint32_t ID_DATA = 0x64617461;

const char* const readfailed = "Couldn't read from file.";
const char* const nodatachunk = "Coudn't find data chunk.";

int writeall(GFILE* file, const uint8_t* bytes, int32_t n) {
    if (gwrite(file, bytes, n) != n) {
        VORAL_reporterror(gwritefailed);
        return 0;
    }
    return 1;
}

SABOUT* waveabout() {
    return newmoduleabout({{},
                           {SREP_S16L_INT, SREP_U8_INT},
                           {},
                           {SREP_S16L_INT, SREP_U8_INT},
                           2,
                           VORAL_ABOUT_IMPORTS | VORAL_ABOUT_EXPORTS,
                           "wave",
                           "Microsoft Wave"});
}

int waveis(GFILE* file) {
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) <= 0) return 0;
    if (getbe(header, 4) != ID_RIFF || getbe(header + 8, 4) != ID_WAVE) return 0;
    if (gread(file, body, 16) <= 0) return 0;
    return getle(body, 2) == 1 ? 100 : 0;
}

int waveinfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    GFILE* file = instance->file;
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) <= 0 || gread(file, body, 16) <= 0) {
        VORAL_reporterror(readfailed);
        return 0;
    }
    if (getle(body, 2) != 1) {
        VORAL_reporterror("Unrecognized wave format tag.");
        return 0;
    }
    if (findchunk(file, ID_DATA) < 0) {
        VORAL_reporterror(nodatachunk);
        return 0;
    }
    uint8_t chunk[8] = {};
    if (gread(file, chunk, 8) <= 0) {
        VORAL_reporterror(readfailed);
        return 0;
    }

    // The sample count divides by the channel count, and a timbre holds
    // at most four tracks.
    uint32_t channels = getle(body + 2, 2);
    if (channels < 1 || channels > VORAL_MAXTRACKS) {
        char text[64];
        snprintf(text, sizeof text, "Invalid channel count %u in Wave file.", channels);
        VORAL_reporterror(text);
        return 0;
    }
    // A count no 32-bit sample index can reach is larger than any file
    // the file layer can open. A size that merely runs past the end is
    // caught by read before it sizes the buffers.
    uint32_t datasize = getle(chunk + 4, 4);
    if (datasize / channels > uint32_t(INT32_MAX)) {
        VORAL_reporterror("Wave data chunk is larger than the file.");
        return 0;
    }

    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    STIMBRE* timbre = &made->timbre[0];
    timbre->numchannels = int8_t(channels);
    timbre->samplerate = int32_t(getle(body + 4, 4));
    timbre->numsamples = int32_t(datasize / channels);
    uint32_t bits = getle(body + 14, 2);
    if (bits == 8) {
        timbre->samplerep = SREP_U8_INT;
    } else if (bits == 16) {
        timbre->samplerep = SREP_S16L_INT;
        timbre->numsamples /= 2;
    } else {
        VORAL_reporterror("Unsupported bits per sample in Wave importer.");
        VORAL_freesinfo(made);
        return 0;
    }
    *sinfo = made;
    return 1;
}

// Whether the file holds the timbre's samples from the current position on.
bool datafits(GFILE* file, const STIMBRE* timbre) {
    int64_t bytes = int64_t(timbre->numsamples) * timbre->numchannels * (timbre->samplerep == SREP_U8_INT ? 1 : 2);
    return timbre->numsamples >= 0 && bytes <= int64_t(gsize(file)) - gtell(file);
}

int waveread(SINSTANCE* instance, SINFO* sinfo, int) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    STIMBRE* timbre = &sinfo->timbre[0];
    int result = 0;
    GFILE* file = instance->file;
    uint8_t chunk[8];
    if (findchunk(file, ID_DATA) < 0) {
        VORAL_reporterror(nodatachunk);
    } else if (gread(file, chunk, 8) <= 0) {
        VORAL_reporterror(readfailed);
    } else if (!datafits(file, timbre)) {
        // the reader's own message, before buffers are sized for samples
        // the file cannot hold
        VORAL_reporterror(timbre->samplerep == SREP_U8_INT ? "Couldn't read 8-bit samples from file."
                                                           : "Couldn't read 16-bit samples from file.");
    } else if (timbre->numsamples == 0) {
        result = 1;  // an empty data chunk: an empty sound, no buffers to make
    } else if (VORAL_allocsamples(timbre) == 0) {
        int32_t positions[VORAL_MAXTRACKS] = {gtell(file), 0, 0, 0};
        result = importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                               states, timbre->samples);
    }
    VORAL_freestates(states);
    return result;
}

// Header and data; the RIFF size is patched in once the length is known.
int writewave(GFILE* file, const SINFO* sinfo, SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    const STIMBRE* timbre = &sinfo->timbre[0];
    uint8_t header[20] = {};
    gseek(file, 0);
    if (!writeall(file, header, 20)) return 0;
    uint32_t bits;
    if (timbre->samplerep == SREP_S16L_INT) {
        bits = 16;
    } else if (timbre->samplerep == SREP_U8_INT) {
        bits = 8;
    } else {
        VORAL_reporterror("Unsupported bits per sample in Wave exporter.");
        return 0;
    }
    uint32_t blocksize = bits / 8 * uint32_t(timbre->numchannels);
    uint8_t body[24];
    putle(body, 1, 2);
    putle(body + 2, uint32_t(timbre->numchannels), 2);
    putle(body + 4, uint32_t(timbre->samplerate), 4);
    putle(body + 8, blocksize * uint32_t(timbre->samplerate), 4);
    putle(body + 12, blocksize, 2);
    putle(body + 14, bits, 2);
    putbe(body + 16, ID_DATA, 4);
    putle(body + 20, blocksize * uint32_t(timbre->numsamples), 4);
    if (!writeall(file, body, 24)) return 0;

    for (int t = 0; t < VORAL_MAXTRACKS; ++t) VORAL_resetstate(states[t]);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    int32_t exported = exportsamples(file, 0, timbre->numsamples, 0, states, offsets, sinfo);
    if (exported == 0) return 0;

    int32_t length = gtell(file);
    putbe(header, ID_RIFF, 4);
    putle(header + 4, uint32_t(length - 8), 4);
    putbe(header + 8, ID_WAVE, 4);
    memcpy(header + 12, "fmt ", 4);
    putle(header + 16, 16, 4);
    if (!gseek(file, 0)) {
        VORAL_reporterror(gwritefailed);
        return 0;
    }
    if (!writeall(file, header, 20)) return 0;
    // Leave the file positioned at its end, where the data stopped.
    gseek(file, length);
    return exported;
}

int wavewrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("WAVE files can only contain element 0.");
        return 0;
    }
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = writewave(instance->file, sinfo, states);
    VORAL_freestates(states);
    return result;
}

const uint32_t ID_SMPL = 0x736D706C;
const int32_t SMPLBODY = 36;  // the sampler fields before the loop list
const int32_t SMPLLOOP = 24;  // one loop: identifier, type, start, end, fraction, play count

}  // namespace

// The loop lives in the sampler chunk of the RIFF list, which is walked
// chunk by chunk here (the sample data reader finds "data" on its own).
int wavereadloop(GFILE* file, int32_t* start, int32_t* end) {
    *start = *end = -1;
    int64_t size = gsize(file);
    int64_t at = 12;
    while (at + 8 <= size) {
        uint8_t chunk[8];
        if (!gseek(file, (int32_t)at) || gread(file, chunk, 8) != 8) return -1;
        int64_t length = getle(chunk + 4, 4);
        if (getbe(chunk, 4) == ID_SMPL) {
            uint8_t body[SMPLBODY + SMPLLOOP];
            if (length < SMPLBODY || at + 8 + length > size) return -1;
            if (gread(file, body, SMPLBODY) != SMPLBODY) return -1;
            uint32_t loops = getle(body + 28, 4);
            if (loops == 0) return 0;
            if (length < SMPLBODY + SMPLLOOP || gread(file, body + SMPLBODY, SMPLLOOP) != SMPLLOOP) return -1;
            uint32_t first = getle(body + SMPLBODY + 8, 4), last = getle(body + SMPLBODY + 12, 4);
            if (first > last || last > uint32_t(INT32_MAX)) return -1;
            *start = int32_t(first);
            *end = int32_t(last);
            return 1;
        }
        at += 8 + length + (length & 1);
    }
    return 0;
}

int waveappendloop(GFILE* file, int32_t start, int32_t end, int32_t samplerate) {
    uint8_t chunk[8 + SMPLBODY + SMPLLOOP] = {};
    int32_t length = gsize(file);
    memcpy(chunk, "smpl", 4);
    putle(chunk + 4, SMPLBODY + SMPLLOOP, 4);
    uint8_t* body = chunk + 8;
    putle(body + 8, samplerate > 0 ? uint32_t(1000000000u / uint32_t(samplerate)) : 0, 4);  // nanoseconds a sample
    putle(body + 12, 60, 4);                                                                // unity note
    putle(body + 28, 1, 4);                                                                 // one loop
    uint8_t* loop = body + SMPLBODY;
    putle(loop + 8, uint32_t(start), 4);  // forward loop (type 0), played for ever (count 0)
    putle(loop + 12, uint32_t(end), 4);
    // the data chunk of an odd length is followed by its pad byte
    uint8_t pad = 0;
    if ((length & 1) && (!gseek(file, length) || gwrite(file, &pad, 1) != 1)) length = -1;
    if (length >= 0) length += length & 1;
    uint8_t riff[4];
    putle(riff, uint32_t(length + int32_t(sizeof chunk) - 8), 4);
    if (length < 0 || !gseek(file, length) || gwrite(file, chunk, int32_t(sizeof chunk)) != int32_t(sizeof chunk) ||
        !gseek(file, 4) || gwrite(file, riff, 4) != 4) {
        VORAL_reporterror(gwritefailed);
        return 0;
    }
    return 1;
}

const VORALFORMAT waveformat = {
    /* about  */ waveabout,
    /* is     */ waveis,
    /* open   */ openmodule,
    /* info   */ waveinfo,
    /* read   */ waveread,
    /* close  */ closemodule,
    /* create */ createmodule,
    /* write  */ wavewrite,
    /* wclose */ wclosemodule,
    /* extensions */ "wav wave",
};
