// The MPEG audio module (slot 5), import only. It finds where a run of
// frames starts, counts the samples of that run and hands the file to the
// sample import with the representation of the stream's layer; the layer
// readers decode.
#include <cstring>

#include "sound/codecs/sampleimport.h"
#include "sound/mpeg/mpegframeinfo.h"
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
int32_t mpegsyncscan(GFILE* file) {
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
        // Most bytes of a non-MPEG file fail the 12 sync bits at once; jump to
        // the next 0xFF byte of the block (or the block's end).
        if (word[0] != 0xFF || (word[1] & 0xF0) != 0xF0) {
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

SABOUT* mpegabout() {
    return newmoduleabout(
        {{}, {SREP_LAYER1, SREP_LAYER2, SREP_LAYER3}, {}, {}, 2, VORAL_ABOUT_IMPORTS, "mpeg", "MPEG"});
}

int mpegis(GFILE* file) { return mpegsyncscan(file) >= 0 ? 75 : 0; }

int mpeginfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    GFILE* file = instance->file;
    gseek(file, mpegsyncscan(file));  // -1 (no run of frames) leaves the file at 0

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
    for (;;) {
        uint16_t body = nextframe(file, &info, &atend);
        if (body == 0) break;
        gseek(file, gtell(file) + body);
        // A count beyond what a timbre can hold would wrap; stop short of it.
        if (timbre->numsamples > INT32_MAX - info.samplesperframe) break;
        timbre->numsamples += info.samplesperframe;
    }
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
    gseek(file, mpegsyncscan(file));
    int32_t positions[VORAL_MAXTRACKS] = {gtell(file), 0, 0, 0};
    int result = importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                               states, timbre->samples);
    VORAL_freestates(states);
    return result;
}

}  // namespace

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
