// The MPEG audio module (slot 5), import only. It finds where a run of
// frames starts, counts the samples of that run and hands the file to the
// sample import with the representation of the stream's layer; the layer
// readers decode. A first frame that carries an encoder's Xing or Info tag
// is not audio: the run starts after it, and the encoder delay and padding
// of a LAME tag are trimmed from the decode, as gapless players trim them.
#include <cstring>

#include "sound/formats/mpeg.h"

#include "sound/codecs/sampleimport.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "sound/mpeg/mpegreaders.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"

namespace {

// Frames that must chain, each header exactly where the previous frame
// ends, before a start is believed.
const int chainedframes = 7;

// Reads a header word and measures it; 0 when fewer than 4 bytes remain
// (with *atend set) or the word is not a usable header.
uint16_t nextframe(GFILE* file, MPEGFRAMEINFO* info, int* atend) {
    uint8_t bytes[4];
    if (gread(file, bytes, 4) < 4) {
        *atend = 1;
        return 0;
    }
    return mpegframeinfo(getbe(bytes, 4), info);
}

// Whether seven frames chain from `start`, each header exactly where the
// previous frame ends; *atend is set when a read comes up short.
bool framechain(GFILE* file, int32_t start, int* atend) {
    MPEGFRAMEINFO info;
    gseek(file, start);
    for (int count = 0;;) {
        uint16_t body = nextframe(file, &info, atend);
        if (body == 0) return false;
        gseek(file, gtell(file) + body);
        if (++count == chainedframes) return true;
    }
}

// The first byte offset from which seven frames chain, or -1 once a trial
// runs into the end of the file. Candidate starts are screened in blocks
// read from the file, so a long stretch that holds no header costs a few
// reads rather than a seek and a read per byte; only words that are headers
// start a trial through the file.
int32_t chainedscan(GFILE* file) {
    MPEGFRAMEINFO info;
    uint8_t block[GFILE_WINDOW];
    int32_t blockstart = 0, blocklength = 0;
    for (int32_t start = 0;; start++) {
        if (start + 4 > blockstart + blocklength) {
            // The blocks follow one another unless a trial moved the file.
            if (gtell(file) != start) gseek(file, start);
            blockstart = start;
            blocklength = gread(file, block, (int32_t)sizeof block);
            if (blocklength < 4) return -1;  // the trial's 4-byte read would come up short
        }
        const uint8_t* word = block + (start - blockstart);
        // Most bytes of a non-MPEG file fail the 11 sync bits at once; jump to
        // the next 0xFF byte of the block (or the block's end).
        if (word[0] != 0xFF || (word[1] & 0xE0) != 0xE0) {
            const uint8_t* blockend = block + blocklength;
            const void* next = memchr(word + 1, 0xFF, (size_t)(blockend - word - 1));
            start = blockstart + (int32_t)((next ? static_cast<const uint8_t*>(next) : blockend) - block) - 1;
            continue;
        }
        if (mpegframeinfo(getbe(word, 4), &info) == 0) continue;
        int atend = 0;
        if (framechain(file, start, &atend)) return start;
        if (atend) return -1;
    }
}

// Where the audio starts: after an ID3v2 tag at the start of the file, or 0.
int32_t id3v2end(GFILE* file) {
    uint8_t tag[10];
    gseek(file, 0);
    if (gread(file, tag, 10) != 10 || memcmp(tag, "ID3", 3) != 0 || tag[3] == 0xFF || tag[4] == 0xFF) return 0;
    if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80) return 0;  // the size is four 7-bit bytes
    int64_t end = 10 + ((int64_t(tag[6]) << 21) | (tag[7] << 14) | (tag[8] << 7) | tag[9]) + ((tag[5] & 0x10) ? 10 : 0);
    return end <= gsize(file) ? int32_t(end) : 0;
}

// Whether the file's audio ends at `position`: the end of the file, an
// ID3v1 tag that fills its last 128 bytes, or an APE tag.
bool audioendsat(GFILE* file, int32_t position) {
    int32_t size = gsize(file);
    if (position == size) return true;
    uint8_t tag[8] = {};
    gseek(file, position);
    int32_t got = gread(file, tag, 8);
    if (size - position == 128 && got >= 3 && memcmp(tag, "TAG", 3) == 0) return true;
    return got == 8 && memcmp(tag, "APETAGEX", 8) == 0;
}

// Whether frames chain from `start` to where the file's audio ends: a
// short sound of fewer than seven frames is still an MPEG file then.
bool chainstoend(GFILE* file, int32_t start) {
    MPEGFRAMEINFO info;
    int64_t at = start;
    int count = 0;
    for (int atend = 0; at + 4 <= gsize(file); ++count) {
        gseek(file, int32_t(at));
        uint16_t body = nextframe(file, &info, &atend);
        if (body == 0) break;
        at += 4 + body;
    }
    return count > 0 && at <= gsize(file) && audioendsat(file, int32_t(at));
}

// The start of the run of frames: the first offset from which seven
// frames chain, else the start of the audio when its frames chain to the
// end of the file; -1 when there is neither.
int32_t mpegsyncscan(GFILE* file) {
    int32_t start = chainedscan(file);
    if (start >= 0) return start;
    int32_t audio = id3v2end(file);
    return chainstoend(file, audio) ? audio : -1;
}

// The run of frames as read: where the audio frames start, and for a LAME
// tag the decoded samples to drop at the start and the length after the
// trim (-1: untrimmed).
struct MPEGRUN {
    int32_t start = -1;
    int32_t skip = 0;
    int32_t delay = 0;
    int32_t padding = -1;
    int64_t frames = -1;  // audio frames the tag counts, or -1
};

// Encoders' decoder delay that a LAME tag's delay does not count: the
// synthesis filterbank's and the hybrid filterbank's 528 + 1 samples.
const int32_t DECODERDELAY = 529;

// Looks at the frame at `run->start` for a Xing or Info tag (after the side
// information, where a layer III frame keeps its main data); when there is
// one the run starts after that frame, and a LAME tag behind it gives the
// encoder's delay and padding.
void skipinfoframe(GFILE* file, MPEGRUN* run) {
    if (run->start < 0) return;
    MPEGFRAMEINFO info;
    uint8_t frame[4 + 2048];
    gseek(file, run->start);
    if (gread(file, frame, 4) != 4) return;
    uint16_t body = mpegframeinfo(getbe(frame, 4), &info);
    if (body == 0 || body > 2048 || info.layer != 3 || gread(file, frame + 4, body) != body) return;
    int32_t at = 4 + (info.crcpresent ? 2 : 0) +
                 (info.version == 3 ? (info.channels == 1 ? 17 : 32) : (info.channels == 1 ? 9 : 17));
    int32_t end = 4 + body;
    if (at + 8 > end || (memcmp(frame + at, "Xing", 4) != 0 && memcmp(frame + at, "Info", 4) != 0)) return;
    uint32_t flags = getbe(frame + at + 4, 4);
    if ((flags & 1) && at + 12 <= end) run->frames = getbe(frame + at + 8, 4);
    int32_t lame =
        at + 8 + ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
    run->start += end;
    if (lame + 24 > end) return;
    const uint8_t* tag = frame + lame;
    if (memcmp(tag, "LAME", 4) != 0 && memcmp(tag, "Lavf", 4) != 0 && memcmp(tag, "Lavc", 4) != 0) return;
    run->delay = (tag[21] << 4) | (tag[22] >> 4);
    run->padding = ((tag[22] & 15) << 8) | tag[23];
    run->skip = run->delay + DECODERDELAY;
}

MPEGRUN mpegrun(GFILE* file) {
    MPEGRUN run;
    run.start = mpegsyncscan(file);
    skipinfoframe(file, &run);
    return run;
}

// The decoded length of `frames` frames of `samples` samples after the
// trim: the delay goes, the padding too where the stream ends where the
// encoder ended it (a cut file keeps its last frames), and no more than
// the frames decode after the skip.
int32_t trimmedlength(const MPEGRUN& run, int64_t frames, int32_t samples) {
    if (run.padding < 0) return samples;
    int32_t padding = run.frames < 0 || run.frames == frames ? run.padding : 0;
    int64_t length = int64_t(samples) - run.delay - padding;
    if (length > int64_t(samples) - run.skip) length = int64_t(samples) - run.skip;
    return length > 0 ? int32_t(length) : 0;
}

SABOUT* mpegabout() {
    return newmoduleabout(
        {{}, {SREP_LAYER1, SREP_LAYER2, SREP_LAYER3}, {}, {}, 2, VORAL_ABOUT_IMPORTS, "mpeg", "MPEG"});
}

int mpegis(GFILE* file) { return mpegsyncscan(file) >= 0 ? 75 : 0; }

int mpeginfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    GFILE* file = instance->file;
    MPEGRUN run = mpegrun(file);
    gseek(file, run.start);  // -1 (no run of frames) leaves the file at 0

    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    *sinfo = made;

    // The record keeps what the last call stored, also for the word that
    // ended the run: the file's channels, rate and layer come from it.
    MPEGFRAMEINFO info;
    memset(&info, 0, sizeof info);
    STIMBRE* timbre = &made->timbre[0];
    timbre->numsamples = 0;
    int atend = 0;
    int64_t frames = 0;
    for (;;) {
        uint16_t body = nextframe(file, &info, &atend);
        if (body == 0) break;
        gseek(file, gtell(file) + body);
        // A count beyond what a timbre can hold would wrap; stop short of it.
        if (timbre->numsamples > INT32_MAX - info.samplesperframe) break;
        timbre->numsamples += info.samplesperframe;
        frames++;
    }
    timbre->numsamples = trimmedlength(run, frames, timbre->numsamples);
    timbre->numchannels = (int8_t)info.channels;
    timbre->samplerate = info.samplerate;
    if (info.layer == 3) timbre->samplerep = SREP_LAYER3;
    if (info.layer == 2) timbre->samplerep = SREP_LAYER2;
    if (info.layer == 1) timbre->samplerep = SREP_LAYER1;
    return 1;
}

int mpegread(SINSTANCE* instance, SINFO* sinfo, int) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    STIMBRE* timbre = &sinfo->timbre[0];
    if (VORAL_allocsamples(timbre) != 0) {
        VORAL_freestates(states);
        return 0;
    }
    GFILE* file = instance->file;
    MPEGRUN run = mpegrun(file);
    gseek(file, run.start);
    int32_t positions[VORAL_MAXTRACKS] = {gtell(file), 0, 0, 0};
    int result = run.skip == 0
                     ? importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                                     states, timbre->samples)
                     : readmpegafter(file, run.skip, timbre->numsamples, timbre->numchannels, timbre->samples);
    VORAL_freestates(states);
    return result;
}

}  // namespace

void mpegframerun(GFILE* file, int32_t* start, int32_t* skip) {
    MPEGRUN run = mpegrun(file);
    *start = run.start;
    *skip = run.skip;
}

extern const VORALFORMAT mpegformat = {
    /* about  */ mpegabout,
    /* is     */ mpegis,
    /* open   */ openmodule,
    /* info   */ mpeginfo,
    /* read   */ mpegread,
    /* close  */ closemodule,
    /* create */ nullptr,
    /* write  */ nullptr,
    /* wclose */ nullptr,
    /* extensions */ "mp1 mp2 mp3 mpa mpg",
};
