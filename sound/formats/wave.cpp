// The Microsoft Wave module. A classic 8- or 16-bit file has its "fmt "
// chunk first and its sample data wherever the four bytes "data" first
// occur; every other Wave (extensible, wider integers, floats, G.711,
// RF64 and BW64) is read by walking its chunks.
#include "sound/formats/wave.h"

#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/pcm/pcmimport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/windowexport.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

const uint32_t ID_RIFF = 0x52494646;
const uint32_t ID_RF64 = 0x52463634;
const uint32_t ID_BW64 = 0x42573634;
const uint32_t ID_WAVE = 0x57415645;
const uint32_t ID_FMT = 0x666D7420;
const uint32_t ID_DS64 = 0x64733634;
const uint32_t ID_DATA = 0x64617461;

const uint16_t TAG_PCM = 1;
const uint16_t TAG_FLOAT = 3;
const uint16_t TAG_ALAW = 6;
const uint16_t TAG_ULAW = 7;
const uint16_t TAG_EXTENSIBLE = 0xFFFE;

// A size field that says "not known when the header was written", as a
// program writing to a pipe leaves it.
const uint32_t SIZE_UNKNOWN = 0xFFFFFFFF;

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

// The classic file: "RIFF", the format chunk first, 8- or 16-bit integer
// PCM. Its data is the first "data" found anywhere in the file, as it has
// always been read; every other Wave is read by walking its chunks.
bool isclassic(const uint8_t header[20], const uint8_t body[16]) {
    uint32_t bits = getle(body + 14, 2);
    return getbe(header, 4) == ID_RIFF && getle(body, 2) == TAG_PCM && (bits == 8 || bits == 16) &&
           getle(body + 2, 2) <= VORAL_MAXTRACKS;
}

// What the chunks of a Wave file say.
enum WAVEKIND {
    WAVE_NOTWAVE,        // not a Wave file, or one without a format chunk
    WAVE_READABLE,       // one this module reads
    WAVE_CONTAINERONLY,  // a Wave file of data this module does not decode
    WAVE_DAMAGED,        // a Wave file that cannot be read as it stands
};

struct WAVEHEADER {
    WAVEKIND kind = WAVE_NOTWAVE;
    uint32_t channels = 0;
    uint32_t rate = 0;
    int samplerep = SREP_S16L_INT;  // what the samples are read as
    int form = 0;                   // the PCMFORM stored, or 0 when that is samplerep
    int32_t framebytes = 0;
    int32_t dataposition = -1;
    int64_t databytes = 0;
    char problem[96] = {};  // the message for a file that is not readable
};

// The kinds of data other readers decode, by format tag, for the message.
const char* tagname(uint32_t tag) {
    switch (tag) {
    case 0x0002: return "MS ADPCM";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MPEG layer III";
    case 0x0092:
    case 0x2000: return "AC-3";
    case 0x0161:
    case 0x0162:
    case 0x0163: return "WMA";
    case 0x00FF:
    case 0x1610: return "AAC";
    case 0xF1AC: return "FLAC";
    default: return nullptr;
    }
}

void describeformat(WAVEHEADER* h, uint32_t tag, uint32_t bits) {
    h->kind = WAVE_READABLE;
    if (tag == TAG_PCM && bits == 8) {
        h->samplerep = SREP_U8_INT;
    } else if (tag == TAG_PCM && bits == 16) {
        h->samplerep = SREP_S16L_INT;
    } else if (tag == TAG_PCM && (bits == 24 || bits == 32)) {
        h->form = bits == 24 ? PCMFORM_S24LE : PCMFORM_S32LE;
    } else if (tag == TAG_FLOAT && (bits == 32 || bits == 64)) {
        h->form = bits == 32 ? PCMFORM_F32LE : PCMFORM_F64LE;
    } else if ((tag == TAG_ULAW || tag == TAG_ALAW) && bits == 8) {
        h->form = tag == TAG_ULAW ? PCMFORM_ULAW : PCMFORM_ALAW;
    } else {
        h->kind = WAVE_CONTAINERONLY;
        if (tag == TAG_PCM || tag == TAG_FLOAT)
            snprintf(h->problem, sizeof h->problem, "Wave file with %u-bit %s data: not supported by this build.", bits,
                     tag == TAG_PCM ? "PCM" : "float");
        else if (tagname(tag))
            snprintf(h->problem, sizeof h->problem, "Wave file with %s data (format %u): not supported by this build.",
                     tagname(tag), tag);
        else
            snprintf(h->problem, sizeof h->problem, "Wave file with data of format %u: not supported by this build.",
                     tag);
        return;
    }
    if (h->channels == 0 || h->channels > VORAL_MAXTRACKS) {
        h->kind = h->channels == 0 ? WAVE_DAMAGED : WAVE_CONTAINERONLY;
        snprintf(h->problem, sizeof h->problem,
                 h->channels == 0 ? "Invalid channel count %u in Wave file."
                                  : "Wave file with %u channels: not supported by this build.",
                 h->channels);
        return;
    }
    int valuebytes = h->form ? pcmformbytes(h->form) : h->samplerep == SREP_U8_INT ? 1 : 2;
    h->framebytes = valuebytes * int32_t(h->channels);
}

// The format chunk's body: the common fields, and for WAVE_FORMAT_EXTENSIBLE
// the sub-format, whose GUID carries the format tag in its first two bytes.
void parseformat(WAVEHEADER* h, const uint8_t* body, int32_t length) {
    static const uint8_t guidtail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    if (length < 16) {
        h->kind = WAVE_DAMAGED;
        snprintf(h->problem, sizeof h->problem, "%s", readfailed);
        return;
    }
    uint32_t tag = getle(body, 2);
    h->channels = getle(body + 2, 2);
    h->rate = getle(body + 4, 4);
    uint32_t bits = getle(body + 14, 2);
    if (tag == TAG_EXTENSIBLE) {
        if (length < 40 || memcmp(body + 26, guidtail, sizeof guidtail) != 0) {
            h->kind = WAVE_CONTAINERONLY;
            snprintf(h->problem, sizeof h->problem,
                     "Wave file with an unknown extensible sub-format: not supported by this build.");
            return;
        }
        tag = getle(body + 24, 2);
    }
    describeformat(h, tag, bits);
}

// Walks the chunks of a RIFF, RF64 or BW64 file to its format and data
// chunks. Odd sizes are padded; a data size that is not known (all ones,
// or 0 with bytes following) is the file's whole frames to its end.
WAVEHEADER walkwave(GFILE* file) {
    WAVEHEADER h;
    uint8_t header[12];
    gseek(file, 0);
    if (gread(file, header, 12) != 12) return h;
    uint32_t riff = getbe(header, 4);
    if ((riff != ID_RIFF && riff != ID_RF64 && riff != ID_BW64) || getbe(header + 8, 4) != ID_WAVE) return h;
    const int64_t size = gsize(file);
    bool haveformat = false, haveds64 = false;
    uint64_t ds64data = 0;
    for (int64_t at = 12; at + 8 <= size;) {
        uint8_t chunk[8];
        gseek(file, int32_t(at));
        if (gread(file, chunk, 8) != 8) break;
        uint32_t id = getbe(chunk, 4);
        uint32_t length = getle(chunk + 4, 4);
        int64_t body = at + 8;
        if (id == ID_DS64 && riff != ID_RIFF) {
            uint8_t sizes[16];
            if (length >= 16 && gread(file, sizes, 16) == 16) {
                ds64data = getle(sizes + 8, 4) | (uint64_t(getle(sizes + 12, 4)) << 32);
                haveds64 = true;
            }
        } else if (id == ID_FMT && !haveformat) {
            uint8_t format[40] = {};
            int32_t want = length < sizeof format ? int32_t(length) : int32_t(sizeof format);
            int32_t got = gread(file, format, want);
            parseformat(&h, format, got < want ? got : want);
            haveformat = true;
        } else if (id == ID_DATA) {
            if (!haveformat) break;
            int64_t remaining = size - body;
            int64_t bytes = length;
            if (length == SIZE_UNKNOWN && haveds64)
                bytes = ds64data > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(ds64data);
            else if (length == SIZE_UNKNOWN || (length == 0 && remaining > 0))
                bytes = remaining;
            h.dataposition = int32_t(body);
            h.databytes = bytes;
            return h;
        }
        at = body + int64_t(length) + (length & 1);
    }
    if (!haveformat) {
        h.kind = WAVE_NOTWAVE;
    } else if (h.kind == WAVE_READABLE) {
        h.kind = WAVE_DAMAGED;
        snprintf(h.problem, sizeof h.problem, "%s", nodatachunk);
    }
    return h;
}

int waveis(GFILE* file) {
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) <= 0 || getbe(header + 8, 4) != ID_WAVE) return 0;
    if (gread(file, body, 16) > 0 && isclassic(header, body)) return 100;
    WAVEHEADER h = walkwave(file);
    if (h.kind == WAVE_NOTWAVE) return 0;
    return h.kind == WAVE_CONTAINERONLY ? SCORE_CONTAINERONLY : 100;
}

// The data size of a classic file, with an unknown size read to the end.
uint32_t classicdatasize(GFILE* file, uint32_t stated, uint32_t framebytes) {
    int64_t remaining = int64_t(gsize(file)) - gtell(file);
    if (stated != SIZE_UNKNOWN && !(stated == 0 && remaining > 0)) return stated;
    return uint32_t(remaining / framebytes * framebytes);
}

int classicinfo(GFILE* file, const uint8_t body[16], SINFO** sinfo) {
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
        char text[80];
        snprintf(text, sizeof text,
                 channels < 1 ? "Invalid channel count %u in Wave file."
                              : "Wave file with %u channels: not supported by this build.",
                 channels);
        VORAL_reporterror(text);
        return 0;
    }
    uint32_t bits = getle(body + 14, 2);
    // A count no 32-bit sample index can reach is larger than any file
    // the file layer can open. A size that merely runs past the end is
    // caught by read before it sizes the buffers.
    uint32_t datasize = classicdatasize(file, getle(chunk + 4, 4), channels * bits / 8);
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
    timbre->samplerep = bits == 8 ? SREP_U8_INT : SREP_S16L_INT;
    if (bits == 16) timbre->numsamples /= 2;
    *sinfo = made;
    return 1;
}

int waveinfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    GFILE* file = instance->file;
    instance->storedform = nullptr;
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) <= 0 || gread(file, body, 16) <= 0) {
        VORAL_reporterror(readfailed);
        return 0;
    }
    if (isclassic(header, body)) return classicinfo(file, body, sinfo);

    WAVEHEADER h = walkwave(file);
    if (h.kind == WAVE_NOTWAVE) {
        VORAL_reporterror("Unrecognized wave format tag.");
        return 0;
    }
    if (h.kind != WAVE_READABLE) {
        VORAL_reporterror(h.problem);
        return 0;
    }
    int64_t frames = h.databytes / h.framebytes;
    if (frames > INT32_MAX) {
        VORAL_reporterror("Wave data chunk is larger than the file.");
        return 0;
    }
    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    STIMBRE* timbre = &made->timbre[0];
    timbre->numchannels = int8_t(h.channels);
    timbre->samplerate = int32_t(h.rate);
    timbre->numsamples = int32_t(frames);
    timbre->samplerep = int8_t(h.samplerep);
    instance->storedform = pcmformname(h.form);
    *sinfo = made;
    return 1;
}

const char* readmessage(int valuebytes) {
    switch (valuebytes) {
    case 1: return "Couldn't read 8-bit samples from file.";
    case 3: return "Couldn't read 24-bit samples from file.";
    case 4: return "Couldn't read 32-bit samples from file.";
    case 8: return "Couldn't read 64-bit samples from file.";
    default: return "Couldn't read 16-bit samples from file.";
    }
}

// Imports the timbre's frames of `valuebytes` values from the file's
// position, stored as `form` (0: as its samplerep says). The file must
// hold them all before buffers are sized for them.
int readdata(GFILE* file, STIMBRE* timbre, int form, int valuebytes, SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    int64_t bytes = int64_t(timbre->numsamples) * timbre->numchannels * valuebytes;
    if (timbre->numsamples < 0 || bytes > int64_t(gsize(file)) - gtell(file)) {
        // the reader's own message, before buffers are sized for samples
        // the file cannot hold
        VORAL_reporterror(readmessage(valuebytes));
        return 0;
    }
    if (timbre->numsamples == 0) return 1;  // an empty data chunk: an empty sound, no buffers to make
    if (VORAL_allocsamples(timbre) != 0) return 0;
    if (form) return readpcmform(file, form, 0, timbre->numsamples - 1, timbre->numchannels, timbre->samples);
    int32_t positions[VORAL_MAXTRACKS] = {gtell(file), 0, 0, 0};
    return importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep, states,
                         timbre->samples);
}

int readwave(GFILE* file, STIMBRE* timbre, SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) > 0 && gread(file, body, 16) > 0 && !isclassic(header, body)) {
        WAVEHEADER h = walkwave(file);
        if (h.kind != WAVE_READABLE) {
            VORAL_reporterror(h.kind == WAVE_NOTWAVE ? nodatachunk : h.problem);
            return 0;
        }
        gseek(file, h.dataposition);
        return readdata(file, timbre, h.form, h.framebytes / int32_t(h.channels), states);
    }
    uint8_t chunk[8];
    if (findchunk(file, ID_DATA) < 0) {
        VORAL_reporterror(nodatachunk);
        return 0;
    }
    if (gread(file, chunk, 8) <= 0) {
        VORAL_reporterror(readfailed);
        return 0;
    }
    return readdata(file, timbre, 0, timbre->samplerep == SREP_U8_INT ? 1 : 2, states);
}

int waveread(SINSTANCE* instance, SINFO* sinfo, int) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = readwave(instance->file, &sinfo->timbre[0], states);
    VORAL_freestates(states);
    return result;
}

// Header and data, the samples from the timbre's buffers or, when `source`
// is given, from its windows; the RIFF size is patched in once the length
// is known.
int writewave(GFILE* file, const SINFO* sinfo, SCOMPSTATE* states[VORAL_MAXTRACKS], const SOUNDWINDOWS* source) {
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
    int32_t exported = exportbufferedorwindows(file, sinfo, states, source);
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
    return wavewritewindows(instance, sinfo, element, nullptr);
}

}  // namespace

int wavewritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source) {
    if (element != 0) {
        VORAL_reporterror("WAVE files can only contain element 0.");
        return 0;
    }
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = writewave(instance->file, sinfo, states, source);
    VORAL_freestates(states);
    return result;
}

int wavepcmrun(GFILE* file, const STIMBRE* timbre, PCMRUN* run) {
    uint8_t header[20] = {};
    uint8_t body[16] = {};
    gseek(file, 0);
    if (gread(file, header, 20) <= 0 || gread(file, body, 16) <= 0) return 0;
    if (!isclassic(header, body)) {
        WAVEHEADER h = walkwave(file);
        if (h.kind != WAVE_READABLE) return 0;
        gseek(file, h.dataposition);
        return pcmrunhere(file, timbre, h.form, h.framebytes / int32_t(h.channels), run);
    }
    uint8_t chunk[8];
    if (findchunk(file, ID_DATA) < 0 || gread(file, chunk, 8) <= 0) return 0;
    return pcmrunhere(file, timbre, 0, timbre->samplerep == SREP_U8_INT ? 1 : 2, run);
}

namespace {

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
