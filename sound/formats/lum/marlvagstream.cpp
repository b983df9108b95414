// MARL VAG stream module (slot 18), write only: a 16-byte header holding
// the data size, then mono VAG blocks in their stream form (no lead-in
// block, no end block), then fill blocks up to the next 2048-byte sector
// boundary.
#include "sound/codecs/sampleexport.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "support/gmem.h"
#include "sound/formats/formattable.h"

namespace {

enum { HEADERBYTES = 16, BLOCKBYTES = 16, BLOCKSAMPLES = 28, SECTORBYTES = 2048 };

SABOUT* marlvagstreamabout(void) {
    return newmoduleabout({{}, {}, {}, {SREP_VAG_BLK}, 1, VORAL_ABOUT_EXPORTS, "marlvagstream", "MARL VAG stream"});
}

int writeheader(GFILE* file, int32_t numsamples) {
    uint8_t header[HEADERBYTES] = {};
    int64_t blocks = ((int64_t)numsamples + BLOCKSAMPLES - 1) / BLOCKSAMPLES;
    putle(header, (uint32_t)(blocks * BLOCKBYTES), 4);
    if (gwrite(file, header, HEADERBYTES) != HEADERBYTES) {
        VORAL_reporterror("Error writing VAG header.");
        return 0;
    }
    return 1;
}

// Fill blocks up to the next sector boundary; a whole sector of them when
// the file already ends on one. Returns the bytes written, or 0.
int32_t writefill(GFILE* file, int64_t total) {
    static const uint8_t fill[BLOCKBYTES] = {0x00, 0x02};
    int32_t n = (int32_t)((SECTORBYTES - total % SECTORBYTES + BLOCKBYTES - 1) / BLOCKBYTES);
    for (int32_t i = 0; i < n; i++) {
        if (gwrite(file, fill, BLOCKBYTES) != BLOCKBYTES) {
            VORAL_reporterror("Couldn't write exported samples to file stream.");
            return 0;
        }
    }
    return n * BLOCKBYTES;
}

// Header, blocks and fill of the copied sound; the file's byte count, or 0.
int32_t writestream(GFILE* file, SINFO* copy, SCOMPSTATE* states[VORAL_MAXTRACKS]) {
    STIMBRE* timbre = &copy->timbre[0];
    timbre->samplerep = SREP_VAG_BLK;
    int32_t start = gtell(file);
    if (!writeheader(file, timbre->numsamples)) return 0;
    states[0]->streaming = 1;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    if (timbre->numsamples > 0 && !exportsamples(file, 0, timbre->numsamples, 0, states, offsets, copy)) return 0;
    int64_t total = (int64_t)gtell(file) - start;
    int32_t filled = writefill(file, total);
    if (!filled) return 0;
    total += filled;
    return total <= INT32_MAX ? (int32_t)total : INT32_MAX;
}

int marlvagstreamwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("MARL VAG stream files can only contain element 0.");
        return 0;
    }
    SINFO* copy = newsinfocopy(sinfo);
    if (!copy) return 0;
    int32_t result = 0;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (copy->timbre[0].numchannels != 1) {
        VORAL_reporterror("MARL VAG stream files can only be mono.");
    } else if (VORAL_allocstates(states) == 0) {
        result = writestream(instance->file, copy, states);
        VORAL_freestates(states);
    }
    VORAL_freesinfo(copy);
    return result;
}

}  // namespace

extern const VORALFORMAT marlvagstreamformat = {
    /* about  */ marlvagstreamabout,
    /* is     */ nullptr,
    /* open   */ nullptr,
    /* info   */ nullptr,
    /* read   */ nullptr,
    /* close  */ nullptr,
    /* create */ createmodule,
    /* write  */ marlvagstreamwrite,
    /* wclose */ wclosemodule,
    /* extensions */ nullptr,
};
