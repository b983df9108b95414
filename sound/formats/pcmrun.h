// Where a file's interleaved PCM frames lie, for reading them a window at
// a time: what a module tells the window reader of the element its info
// last described.
#pragma once
#include <cstdint>

#include "sound/codecs/pcm/pcmimport.h"
#include "sound/codecs/samplecodec.h"

struct PCMRUN {
    int32_t position;    // the first byte of frame 0
    int form;            // the PCMFORM stored, or 0 when the timbre's samplerep says
    int32_t framebytes;  // bytes of one frame of every track
};

// The run of the timbre's frames from the file's position, stored as
// `form` (0: as its samplerep says) in values of `valuebytes`: 1, or 0 when
// it cannot be read a window at a time (a representation that is not
// interleaved PCM, or a file that does not hold every frame; the read of
// the whole sound then gives the reason).
inline int pcmrunhere(GFILE* file, const STIMBRE* timbre, int form, int valuebytes, PCMRUN* run) {
    int samplerep = timbre->samplerep;
    if (!form && samplerep != SREP_S16L_INT && samplerep != SREP_S16B_INT && samplerep != SREP_S8_INT &&
        samplerep != SREP_U8_INT)
        return 0;
    int64_t bytes = int64_t(timbre->numsamples) * timbre->numchannels * valuebytes;
    if (timbre->numsamples < 0 || timbre->numchannels < 1 || timbre->numchannels > VORAL_MAXTRACKS ||
        bytes > int64_t(gsize(file)) - gtell(file))
        return 0;
    run->position = gtell(file);
    run->form = form;
    run->framebytes = valuebytes * timbre->numchannels;
    return 1;
}
