#include "sound/mpeg/mpegreaders.h"

#include <cstring>
#include <new>

#include "sound/core/splitframes.h"
#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

// The frames are read through the file a block at a time. A refill keeps
// this much of the block ahead of the next frame, so that no frame is
// decoded near the block's end unless the frames end there: the bit reader
// of a damaged frame that runs past its end reads the same bytes as it
// would in a buffer holding all the frames.
const int32_t BLOCKBYTES = 65536;
const int32_t LOOKAHEAD = 16384;
const int32_t MAXFRAME = 4 + 2048;

const char* const cannotread = "Couldn't read MPEG frames.";

}  // namespace

struct MPEGSTREAM {
    GFILE* file = nullptr;
    int numchannels = 1;
    int32_t chunk = 1152;      // samples each decode call asks for, as the whole read asks
    int32_t nextposition = 0;  // file position of the first frame not yet in the block
    int64_t togather = 0;      // samples the frames still to be gathered must cover
    int32_t remaining = 0;     // samples still to be decoded after the skip
    uint8_t* block = nullptr;  // BLOCKBYTES + 4 zero bytes for the bit reader
    int32_t blocksize = 0;
    int32_t pcmheld = 0;  // samples per channel of pcm not yet handed out
    int32_t pcmat = 0;
    MpegDecoder decoder;
    int16_t pcm[1152 * 2];
};

namespace {

// Moves the frames not yet decoded to the block's start and appends the
// next frames of the run, up to the block's size or the run's end.
int gather(MPEGSTREAM* s, int32_t consumed) {
    memmove(s->block, s->block + consumed, size_t(s->blocksize - consumed));
    s->blocksize -= consumed;
    uint8_t header[4];
    MPEGFRAMEINFO info;
    while (s->togather > 0 && s->blocksize + MAXFRAME <= BLOCKBYTES) {
        if (!gseek(s->file, s->nextposition) || gread(s->file, header, 4) != 4) {
            VORAL_reporterror(cannotread);
            return 0;
        }
        uint16_t length = mpegframeinfo(getbe(header, 4), &info);
        if (length == 0 || length + 4 > MAXFRAME || int64_t(s->nextposition) + 4 + length > INT32_MAX) {
            VORAL_reporterror(cannotread);
            return 0;
        }
        memcpy(s->block + s->blocksize, header, 4);
        if (gread(s->file, s->block + s->blocksize + 4, length) != length) {
            VORAL_reporterror(cannotread);
            return 0;
        }
        s->blocksize += 4 + length;
        s->nextposition += 4 + length;
        s->togather -= info.samplesperframe;
    }
    memset(s->block + s->blocksize, 0, 4);
    return 1;
}

// Decodes the next chunk of samples into s->pcm, refilling the block first
// when the next frame comes near its end.
int decodechunk(MPEGSTREAM* s) {
    int32_t consumed = s->decoder.consumed();
    if (s->togather > 0 && s->blocksize - consumed < LOOKAHEAD) {
        if (!gather(s, consumed) || s->decoder.refill(s->block, s->blocksize) < 0) return 0;
    }
    int32_t n = s->remaining < s->chunk ? s->remaining : s->chunk;
    int32_t want = n * s->numchannels * 2;
    int32_t got = s->decoder.decode(s->pcm, want);
    // A stream that stops early leaves silence rather than stale samples.
    if (got < want) std::memset((uint8_t*)s->pcm + got, 0, (size_t)(want - got));
    s->remaining -= n;
    s->pcmheld = n;
    s->pcmat = 0;
    return 1;
}

}  // namespace

MPEGSTREAM* mpegopenstream(GFILE* file, int32_t skip, int32_t count, int numchannels, int32_t chunk) {
    if (numchannels < 1 || numchannels > 2) {
        VORAL_reporterror("Unsupported sample import format.");
        return nullptr;
    }
    if (count < 0 || int64_t(count) + skip > INT32_MAX) {
        VORAL_reporterror(cannotread);
        return nullptr;
    }
    // the decoder's synthesis histories are aligned beyond what galloc gives
    MPEGSTREAM* s = new (std::nothrow) MPEGSTREAM;
    uint8_t* block = s ? (uint8_t*)galloc(BLOCKBYTES + 4) : nullptr;
    if (!block) {
        delete s;
        VORAL_reporterror("Couldn't allocate memory for MPEG frames.");
        return nullptr;
    }
    s->file = file;
    s->numchannels = numchannels;
    s->chunk = chunk;
    s->nextposition = gtell(file);
    s->togather = count > 0 ? int64_t(count) + skip : 0;
    s->remaining = count;
    s->block = block;
    if (count == 0) return s;
    if (!gather(s, 0)) {
        mpegclosestream(s);
        return nullptr;
    }
    if (s->decoder.open(s->block, s->blocksize) < 0) {
        VORAL_reporterror(cannotread);
        mpegclosestream(s);
        return nullptr;
    }
    // the skip is dropped in whole frames' worth, as a decode of all of them drops it
    for (int32_t dropped = 0; dropped < skip;) {
        int32_t n = skip - dropped < 1152 ? skip - dropped : 1152;
        int32_t consumed = s->decoder.consumed();
        if (s->togather > 0 && s->blocksize - consumed < LOOKAHEAD &&
            (!gather(s, consumed) || s->decoder.refill(s->block, s->blocksize) < 0)) {
            mpegclosestream(s);
            return nullptr;
        }
        s->decoder.decode(s->pcm, n * numchannels * 2);
        dropped += n;
    }
    return s;
}

int mpegreadstream(MPEGSTREAM* s, int32_t count, int16_t* buffers[VORAL_MAXTRACKS], int32_t at) {
    while (count > 0) {
        if (s->pcmheld == 0) {
            if (s->remaining <= 0) {
                VORAL_reporterror(cannotread);
                return 0;
            }
            if (!decodechunk(s)) return 0;
        }
        int32_t n = count < s->pcmheld ? count : s->pcmheld;
        const int16_t* pcm = s->pcm + s->pcmat * s->numchannels;
        if (s->numchannels == 2)
            splitstereo16(pcm, n, buffers[0] + at, buffers[1] + at);
        else
            std::memcpy(buffers[0] + at, pcm, (size_t)n * 2);
        s->pcmat += n;
        s->pcmheld -= n;
        at += n;
        count -= n;
    }
    return 1;
}

void mpegclosestream(MPEGSTREAM* s) {
    if (!s) return;
    s->decoder.close();
    gfree(s->block);
    delete s;
}

namespace {

// Decodes samples first..last of the frames from the file's position into
// the buffers, after dropping the stream's first `skip` samples.
int readmpegsamples(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t** buffers, int32_t chunk,
                    int32_t skip = 0) {
    if (numchannels < 1 || numchannels > 2) {
        VORAL_reporterror("Unsupported sample import format.");
        return 0;
    }
    if (last < first) return 1;
    MPEGSTREAM* s = mpegopenstream(file, skip, last - first + 1, numchannels, chunk);
    if (!s) return 0;
    for (int32_t remaining = last - first + 1; remaining > 0;) {
        int32_t n = remaining < chunk ? remaining : chunk;
        if (!mpegreadstream(s, n, buffers, first)) {
            mpegclosestream(s);
            return 0;
        }
        first += n;
        remaining -= n;
        VORAL_progress(last > 0 ? (int)((int64_t)first * 100 / last) : 100);
    }
    mpegclosestream(s);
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

// A low-sampling-frequency layer 3 frame holds 576 samples, so a full chunk there spans two
// frames.
int readlayer3samples(GFILE* file, const int32_t*, int32_t first, int32_t last, int numchannels, SCOMPSTATE**,
                      int16_t** buffers) {
    return readmpegsamples(file, first, last, numchannels, buffers, 1152);
}

int readmpegafter(GFILE* file, int32_t skip, int32_t count, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]) {
    return readmpegsamples(file, 0, count - 1, numchannels, buffers, 1152, skip);
}
