// The Sony VAG module: a 48-byte big-endian header and mono VAG ADPCM
// blocks of 16 bytes (28 samples). The loop points of a file are marked in
// its blocks' flag bytes, which info reads; read decodes the blocks.
#include <cstring>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/blockrun.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"

namespace {

const uint32_t ID_VAGP = 0x56414770;
// RUNBLOCKS: blocks whose flags are read at a time, 64 KiB (reads that long
// pass the file layer's window by)
enum { HEADERBYTES = 48, BLOCKBYTES = 16, BLOCKSAMPLES = 28, RUNBLOCKS = 4096 };

SABOUT* vagabout() {
    return newmoduleabout({{}, {SREP_VAG_BLK}, {}, {SREP_VAG_BLK}, 1, 0x1000003u, "vag", "Sony VAG"});
}

int vagis(GFILE* file) {
    uint8_t header[HEADERBYTES] = {};
    gseek(file, 0);
    if (gread(file, header, HEADERBYTES) <= 0) return 0;
    return getbe(header, 4) == ID_VAGP ? 100 : 0;
}

// Sizes the timbre from the header and finds its loop marks in the flag
// bytes of the blocks the import will decode (the first loop start, flag 6,
// and the first loop end, flag 3), so that the samples can be decoded later
// and in windows.
int describevag(GFILE* file, const uint8_t* header, STIMBRE* timbre) {
    timbre->samplerate = int32_t(getbe(header + 16, 4));
    timbre->numchannels = 1;
    timbre->samplerep = SREP_VAG_BLK;
    // 64-bit: the 32-bit product wraps for sizes above 153 MB
    uint64_t datasize = getbe(header + 12, 4);
    uint64_t numsamples = datasize * 28 / 16;
    timbre->numsamples = numsamples <= uint64_t(INT32_MAX) ? int32_t(numsamples) : INT32_MAX;

    // A size beyond the file fails as the block reader would, but before
    // buffers are sized by it.
    int64_t available = int64_t(gsize(file)) - HEADERBYTES;
    if (available < 0) available = 0;
    int64_t blocks = (int64_t(numsamples) + BLOCKSAMPLES - 1) / BLOCKSAMPLES;
    if (numsamples > uint64_t(INT32_MAX) || blocks * BLOCKBYTES > available) {
        VORAL_reporterror("Couldn't read VAG samples.");
        return 0;
    }
    // a VAG of no data (as an empty sound is written) is an empty sound
    if (numsamples == 0) return 1;
    timbre->loopstart = timbre->loopend = -1;
    uint8_t run[RUNBLOCKS * BLOCKBYTES];
    gseek(file, HEADERBYTES);
    for (int64_t block = 0; block < blocks;) {
        int64_t left = blocks - block;
        int32_t want = int32_t(left < int64_t{RUNBLOCKS} ? left : int64_t{RUNBLOCKS});
        if (gread(file, run, want * BLOCKBYTES) != want * BLOCKBYTES) {
            VORAL_reporterror("Couldn't read VAG samples.");
            return 0;
        }
        for (int32_t b = 0; b < want; b++, block++) {
            uint8_t flag = run[b * BLOCKBYTES + 1];
            if (flag == 6 && timbre->loopstart < 0) timbre->loopstart = int32_t(block * BLOCKSAMPLES);
            if (flag == 3 && timbre->loopend < 0) timbre->loopend = int32_t(block * BLOCKSAMPLES + BLOCKSAMPLES - 1);
        }
    }
    return 1;
}

int vaginfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    *sinfo = nullptr;
    if (element != 0) {
        VORAL_reporterror("An attempt to read from an element other than 0 was made.");
        return 0;
    }
    GFILE* file = instance->file;
    uint8_t header[HEADERBYTES] = {};
    gseek(file, 0);
    if (gread(file, header, HEADERBYTES) <= 0) {
        VORAL_reporterror("Problem reading VAG header from disk.");
        return 0;
    }
    SINFO* made = newmodulesinfo();
    if (!made) return 0;
    // a failed info hands back no description
    if (!describevag(file, header, &made->timbre[0])) {
        VORAL_freesinfo(made);
        return 0;
    }
    *sinfo = made;
    return 1;
}

int vagread(SINSTANCE* instance, SINFO* sinfo, int) {
    STIMBRE* timbre = &sinfo->timbre[0];
    // a VAG of no data (as an empty sound is written) is an empty sound
    if (timbre->numsamples == 0) return 1;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    int result = 0;
    if (VORAL_allocsamples(timbre) == 0) {
        int32_t positions[VORAL_MAXTRACKS] = {HEADERBYTES, 0, 0, 0};
        result = importsamples(instance->file, positions, 0, 0, timbre->numsamples, 1, SREP_VAG_BLK, states,
                               timbre->samples);
    }
    VORAL_freestates(states);
    return result;
}

int writeheader(GFILE* file, const STIMBRE* timbre) {
    static const uint8_t reserved[12] = {0xC6, 0x76, 0xFF, 0xFF, 0x58, 0xA2, 0x00, 0x34, 0x99, 0xDE, 0x00, 0x11};
    uint8_t header[HEADERBYTES] = {};
    int32_t padded = VORAL_paddedlength(timbre);
    putbe(header, ID_VAGP, 4);
    putbe(header + 4, 2, 4);
    putbe(header + 12, uint32_t(int64_t(padded) * 16 / 28), 4);
    putbe(header + 16, uint32_t(timbre->samplerate), 4);
    memcpy(header + 20, reserved, sizeof reserved);
    memcpy(header + 32, "PSX.AIFF", 8);
    if (!gseek(file, 0) || gwrite(file, header, HEADERBYTES) != HEADERBYTES) {
        VORAL_reporterror("Error writing VAG header.");
        return 0;
    }
    return 1;
}

// The lead-in and closing blocks the exporter frames a sound with; it
// writes nothing at all for an empty range, which would leave the data
// size of the header pointing beyond the file.
int writeemptybody(GFILE* file) {
    uint8_t blocks[2 * BLOCKBYTES] = {};
    blocks[BLOCKBYTES + 1] = 1;
    if (gwrite(file, blocks, sizeof blocks) != int32_t(sizeof blocks)) {
        VORAL_reporterror("Couldn't write exported samples to file stream.");
        return 0;
    }
    return 1;
}

// Header and blocks of the (already copied) sound.
int writevag(GFILE* file, SINFO* copy, SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    // The loop starts on a block boundary and ends at most a block after
    // the loop end.
    STIMBRE* timbre = &copy->timbre[0];
    VORAL_filteralignloopsinfo(copy);
    // The alignment reports no failure of its own; a loop still off the
    // block grid means its clip could not be made (and said so), and
    // writing on would mark the wrong blocks as the loop.
    if (timbre->loopend > 0 && !timbre->encoded[0] && timbre->loopstart % BLOCKSAMPLES != 0) return 0;
    if (!VORAL_filtertruncateloopendsinfo(copy, BLOCKSAMPLES)) return 0;
    timbre->samplerep = SREP_VAG_BLK;
    if (!writeheader(file, timbre)) return 0;
    states[0]->vagloopstart = timbre->loopstart;
    states[0]->vagloopend = timbre->loopend;
    if (timbre->numsamples == 0 && timbre->loopend <= 0) return writeemptybody(file);
    int32_t offsets[VORAL_MAXTRACKS] = {};
    return exportsamples(file, 0, timbre->numsamples, 0, states, offsets, copy);
}

int vagwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    SINFO* copy = newsinfocopy(sinfo);
    if (!copy) return 0;
    int result = 0;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (element != 0) {
        VORAL_reporterror("VAG files can only contain element 0.");
    } else if (copy->timbre[0].numchannels != 1) {
        VORAL_reporterror("VAG files can only be mono.");
    } else if (VORAL_allocstates(states) == 0) {
        result = writevag(instance->file, copy, states);
        VORAL_freestates(states);
    }
    VORAL_freesinfo(copy);
    return result;
}

}  // namespace

int vagblockrun(GFILE* file, const STIMBRE* timbre, BLOCKRUN* run) {
    // info has checked that the file holds every block
    if (timbre->numchannels != 1 || timbre->samplerep != SREP_VAG_BLK || timbre->numsamples < 0 ||
        (int64_t(timbre->numsamples) + BLOCKSAMPLES - 1) / BLOCKSAMPLES * BLOCKBYTES >
            int64_t(gsize(file)) - HEADERBYTES)
        return 0;
    *run = {HEADERBYTES, BLOCKBYTES, BLOCKSAMPLES};
    return 1;
}

extern const VORALFORMAT vagformat;
const VORALFORMAT vagformat = {
    /* about  */ vagabout,
    /* is     */ vagis,
    /* open   */ openmodule,
    /* info   */ vaginfo,
    /* read   */ vagread,
    /* close  */ closemodule,
    /* create */ createmodule,
    /* write  */ vagwrite,
    /* wclose */ wclosemodule,
    /* extensions */ "vag",
};
