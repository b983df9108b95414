#include "sound/mpeg/mpegreaders.h"

#include <cstring>

#include "sound/core/splitframes.h"
#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

// Reads the frames that hold `count` samples from the current position into
// one block followed by 4 zero bytes (the bit reader loads whole words).
// Returns the block and its frame bytes, or null after reporting why.
uint8_t* gatherframes(GFILE* file, int32_t count, int32_t* size) {
    int32_t start = gtell(file);
    int32_t total = 0;
    uint8_t header[4];
    uint8_t body[2048];
    MPEGFRAMEINFO info;
    for (int32_t remaining = count; remaining > 0; remaining -= info.samplesperframe) {
        if (gread(file, header, 4) != 4) {
            VORAL_reporterror("Couldn't read MPEG frames.");
            return nullptr;
        }
        uint16_t length = mpegframeinfo(getbe(header, 4), &info);
        if (length == 0 || length > sizeof body || gread(file, body, length) != length) {
            VORAL_reporterror("Couldn't read MPEG frames.");
            return nullptr;
        }
        if (total > INT32_MAX - 8 - (length + 4)) {
            VORAL_reporterror("Couldn't read MPEG frames.");
            return nullptr;
        }
        total += length + 4;
    }
    uint8_t* frames = (uint8_t*)galloc(total + 4);
    if (!frames) {
        VORAL_reporterror("Couldn't allocate memory for MPEG frames.");
        return nullptr;
    }
    if (!gseek(file, start) || gread(file, frames, total) != total) {
        gfree(frames);
        VORAL_reporterror("Couldn't read MPEG frames.");
        return nullptr;
    }
    std::memset(frames + total, 0, 4);
    *size = total;
    return frames;
}

// Decodes samples first..last of the frames from the file's position into
// the buffers, after dropping the stream's first `skip` samples.
int readmpegsamples(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t** buffers, int32_t chunk,
                    int32_t skip = 0) {
    if (numchannels < 1 || numchannels > 2) {
        VORAL_reporterror("Unsupported sample import format.");
        return 0;
    }
    if (last < first) return 1;
    if (int64_t(last) - first + 1 + skip > INT32_MAX) {
        VORAL_reporterror("Couldn't read MPEG frames.");
        return 0;
    }

    int32_t size = 0;
    uint8_t* frames = gatherframes(file, last - first + 1 + skip, &size);
    if (!frames) return 0;

    MpegDecoder decoder;
    if (decoder.open(frames, size) < 0) {
        gfree(frames);
        VORAL_reporterror("Couldn't read MPEG frames.");
        return 0;
    }

    int16_t pcm[1152 * 2];
    for (int32_t dropped = 0; dropped < skip;) {
        int32_t n = skip - dropped < chunk ? skip - dropped : chunk;
        decoder.decode(pcm, n * numchannels * 2);
        dropped += n;
    }
    for (int32_t remaining = last - first + 1; remaining > 0;) {
        int32_t n = remaining < chunk ? remaining : chunk;
        int32_t want = n * numchannels * 2;
        int32_t got = decoder.decode(pcm, want);
        // A stream that stops early leaves silence rather than stale samples.
        if (got < want) std::memset((uint8_t*)pcm + got, 0, (size_t)(want - got));
        if (numchannels == 2)
            splitstereo16(pcm, n, buffers[0] + first, buffers[1] + first);
        else
            std::memcpy(buffers[0] + first, pcm, (size_t)n * 2);
        first += n;
        remaining -= n;
        VORAL_progress(last > 0 ? (int)((int64_t)first * 100 / last) : 100);
    }
    decoder.close();
    gfree(frames);
    return 1;
}

}  // namespace

int readlayer1samples(GFILE* file, const int32_t*, int32_t first, int32_t last, int numchannels, SCOMPSTATE**,
                      int16_t** buffers) {
    return readmpegsamples(file, first, last, numchannels, buffers, 384);
}

int readlayer2samples(GFILE* file, const int32_t*, int32_t first, int32_t last, int numchannels, SCOMPSTATE**,
                      int16_t** buffers) {
    return readmpegsamples(file, first, last, numchannels, buffers, 1152);
}

int readlayer3samples(GFILE* file, const int32_t*, int32_t first, int32_t last, int numchannels, SCOMPSTATE**,
                      int16_t** buffers) {
    return readmpegsamples(file, first, last, numchannels, buffers, 1152);
}

int readmpegafter(GFILE* file, int32_t skip, int32_t count, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]) {
    return readmpegsamples(file, 0, count - 1, numchannels, buffers, 1152, skip);
}
