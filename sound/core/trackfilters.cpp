// Track operations: mix down to one track, keep, invert or replicate one
// track, and split the last track off into a SINFO of its own.
#include <cstdint>
#include <cstring>

#include "sound/core/saturate.h"
#include "sound/core/sinfobounds.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

// Averages the tracks into track 0's own buffer. Working in place is fine because sample i of each
// track is read before mono[i] is written. Without a buffer in track 0 nothing changes, and the
// call still returns 1.
int VORAL_filtermixtomonosound(STIMBRE* timbre) {
    int numtracks = tracksinuse(timbre);
    int16_t* mono = numtracks > 0 ? timbre->samples[0] : nullptr;
    if (!mono) return 1;
    for (int32_t i = 0; i < timbre->numsamples; i++) {
        int32_t sum = 0;
        for (int track = 0; track < numtracks; track++)
            if (timbre->samples[track]) sum += timbre->samples[track][i];
        // A track without a buffer adds nothing to the sum but still counts in the divisor: with
        // two channels, 1000 and a missing second track give 500. The division truncates toward
        // zero, so a sum of -3 over two channels gives -1.
        int32_t v = sum / timbre->numchannels;
        mono[i] = saturate16(v);
    }
    for (int track = 1; track < numtracks; track++) {
        if (timbre->samples[track]) gfree(timbre->samples[track]);
        timbre->samples[track] = nullptr;
    }
    timbre->numchannels = 1;
    return 1;
}

int VORAL_filtermixtomonosinfo(SINFO* sinfo) { return eachtimbre(sinfo, VORAL_filtermixtomonosound); }

// A track out of range leaves the timbre as it is and returns 1, where the invert and replicate
// filters report an error and return 0.
int VORAL_filterkeeptracksound(STIMBRE* timbre, int track) {
    int numtracks = tracksinuse(timbre);
    if (track < 0 || track >= numtracks) return 1;
    // Saved first because the loop below nulls every slot in use, this one included. Keeping track
    // 2 of 4 frees buffers 0, 1 and 3 and moves buffer 2 into slot 0.
    int16_t* kept = timbre->samples[track];
    for (int other = 0; other < numtracks; other++) {
        if (other != track && timbre->samples[other]) gfree(timbre->samples[other]);
        timbre->samples[other] = nullptr;
    }
    timbre->samples[0] = kept;
    timbre->numchannels = 1;
    return 1;
}

int VORAL_filterkeeptracksinfo(SINFO* sinfo, int track) { return eachtimbre(sinfo, VORAL_filterkeeptracksound, track); }

int VORAL_filterinverttracksound(STIMBRE* timbre, int track) {
    if (track < 0 || track >= tracksinuse(timbre)) {
        VORAL_reporterror("Track to invert is out of range.");
        return 0;
    }
    int16_t* s = timbre->samples[track];
    if (!s) {
        VORAL_reporterror("Track to invert is not available.");
        return 0;
    }
    // The complement equals -s - 1, so -32768 becomes 32767 without overflow and 0 becomes -1.
    // Inverting twice restores the samples.
    for (int32_t i = 0; i < timbre->numsamples; i++) s[i] = (int16_t)~s[i];
    return 1;
}

// Appends the copy after the last track in use. The slot and the channel count are written only
// once nothing can fail, so an error leaves the timbre unchanged.
int VORAL_filterreplicate1tracksound(STIMBRE* timbre, int track) {
    int numtracks = tracksinuse(timbre);
    if (numtracks >= VORAL_MAXTRACKS) {
        VORAL_reporterror("Can't replicate track, all tracks already taken.");
        return 0;
    }
    if (track < 0 || track >= numtracks) {
        VORAL_reporterror("Track out or range in VORAL_filterreplicate1tracksound.");
        return 0;
    }
    // A track without a buffer is replicated as one without a buffer.
    int16_t* copy = nullptr;
    const int16_t* source = timbre->samples[track];
    if (source) {
        int64_t bytes = timbre->numsamples > 0 ? (int64_t)timbre->numsamples * 2 : 0;
        // The byte count is formed in 64 bits because the allocation size is 32-bit: 1073741824
        // samples need 2147483648 bytes, one more than INT32_MAX, and are reported as a failed
        // allocation.
        copy = bytes <= INT32_MAX ? static_cast<int16_t*>(galloc((int32_t)bytes)) : nullptr;
        if (!copy) {
            VORAL_reporterror("Couldn't allocate memory to replicate track.");
            return 0;
        }
        memcpy(copy, source, (size_t)bytes);
    }
    timbre->samples[numtracks] = copy;
    timbre->numchannels = (int8_t)(numtracks + 1);
    return 1;
}

// Turns a source of n tracks into one of n - 1 plus a new single-track SINFO, so stereo gives two
// mono records. Each failure returns null before the source is touched.
SINFO* VORAL_filtersplitsinfo(SINFO* sinfo) {
    if (sinfo->numtimbres != 1) {
        VORAL_reporterror("Can't split a multi-timbral source.");
        return nullptr;
    }
    STIMBRE* source = &sinfo->timbre[0];
    int numtracks = tracksinuse(source);
    if (numtracks < 2) {
        VORAL_reporterror("Can't split a sample with 1 channel or less.");
        return nullptr;
    }
    SINFO* made = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    if (!made) {
        VORAL_reporterror("Couldn't allocate an SINFO structure.");
        return nullptr;
    }
    // Carries over the parameters, such as sample rate and loop points, but also the source's
    // pointers, which must be cleared before the record is used.
    memcpy(made, sinfo, sizeof(SINFO));

    // The new record owns only the moved track: every other block pointer
    // it inherited still belongs to the source.
    for (STIMBRE& t : made->timbre) {
        t.scaletable18 = t.scaletable21 = t.scaletable23 = nullptr;
        t.scaletable29 = t.scaletable32 = nullptr;
        for (int track = 0; track < VORAL_MAXTRACKS; track++) {
            t.samples[track] = nullptr;
            t.trackblob[track] = nullptr;
            t.book[track] = nullptr;
            t.booksize[track] = 0;
            t.loopstate[track] = nullptr;
            t.loopstatesize[track] = 0;
            t.encoded[track] = nullptr;
            t.encodedsize[track] = 0;
        }
    }
    int last = numtracks - 1;
    // The buffer is moved, not copied: the source's slot is nulled below so that the samples have
    // a single owner.
    made->timbre[0].samples[0] = source->samples[last];
    made->timbre[0].numchannels = 1;

    // The source no longer releases the blocks of the track it gave away,
    // so they are released here rather than lost.
    source->samples[last] = nullptr;
    // Addresses of the fields rather than their values, so that the loop can null the source's own
    // pointers after freeing the blocks.
    uint8_t** blocks[] = {&source->trackblob[last], &source->book[last], &source->loopstate[last],
                          &source->encoded[last]};
    for (uint8_t** block : blocks) {
        if (*block) gfree(*block);
        *block = nullptr;
    }
    source->booksize[last] = source->loopstatesize[last] = source->encodedsize[last] = 0;
    // The index of the removed track is also the number left: from three tracks, index 2 goes and
    // tracks 0 and 1 remain.
    source->numchannels = (int8_t)last;
    return made;
}
