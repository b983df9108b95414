// LUM N64/AIFF hybrid module (slot 7), read only: a sequence of chunks (a
// 4-character ID and a big-endian body size) that starts with an "N64b"
// chunk and carries the sound as a complete AIFF or AIFF-C file in the
// body of an "NATb" chunk. Every other chunk is skipped.
#include "sound/formats/aiff.h"
#include "sound/formats/moduleparts.h"
#include "support/byteorder.h"
#include "sound/formats/formattable.h"

namespace {

const uint32_t ID_N64B = 0x4E363462;  // "N64b"
const uint32_t ID_NATB = 0x4E415462;  // "NATb"
enum { MINIMUMSIZE = 300, CHUNKHEADER = 8 };

SABOUT* n64hybridabout(void) {
    return newmoduleabout(
        {{}, {SREP_S16B_INT, SREP_N64_BLK}, {}, {}, 2, 0x1044001, "n64hybrid", "LUM N64/AIFF hybrid"});
}

int n64hybridis(GFILE* file) {
    if (gsize(file) < MINIMUMSIZE) return 0;
    uint8_t head[CHUNKHEADER + 4];
    if (!gseek(file, 0) || gread(file, head, sizeof head) != (int32_t)sizeof head) return 0;
    return getbe(head, 4) == ID_N64B && getbe(head + CHUNKHEADER, 4) == 0 ? 100 : 0;
}

int n64hybridopen(SINSTANCE** instance, GFILE* file) {
    if (!newmoduleinstance(instance, file, 1)) return 0;
    // the word after the first chunk header; kept, though nothing uses it
    uint8_t version[4] = {};
    if (gseek(file, 8) && gread(file, version, 4) == 4) (*instance)->bankversion = (int32_t)getbe(version, 4);
    return 1;
}

// Runs `step` on an AIFF instance opened at the first body byte of the
// first "NATb" chunk. Only the first one is used: a second would replace
// the sound the first one gave. A file without one leaves `found` false
// and succeeds.
template <typename STEP>
int withembeddedaiff(SINSTANCE* instance, bool* found, STEP step) {
    GFILE* file = instance->file;
    *found = false;
    if (!gseek(file, 0)) return 1;
    for (;;) {
        uint8_t header[CHUNKHEADER];
        if (gread(file, header, CHUNKHEADER) != CHUNKHEADER) return 1;
        int32_t size = (int32_t)getbe(header + 4, 4);
        if (size <= 0) return 1;
        if (getbe(header, 4) == ID_NATB) {
            *found = true;
            SINSTANCE* aiff = nullptr;
            if (!aiffformat.open(&aiff, file)) return 0;
            int result = step(aiff);
            aiffformat.close(aiff);
            return result;
        }
        int64_t next = (int64_t)gtell(file) + size;
        if (next > INT32_MAX || !gseek(file, (int32_t)next)) return 1;
    }
}

int n64hybridinfo(SINSTANCE* instance, SINFO** sinfo, int element) {
    if (!infoelementzero(sinfo, element)) return 0;
    bool found;
    return withembeddedaiff(instance, &found, [sinfo](SINSTANCE* aiff) { return aiffinfohere(aiff, sinfo, 0); });
}

int n64hybridread(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (element != 0) {
        VORAL_reporterror("An attempt to read from an element other than 0 was made.");
        return 0;
    }
    bool found;
    int result = withembeddedaiff(instance, &found, [sinfo](SINSTANCE* aiff) { return aiffreadhere(aiff, sinfo, 0); });
    if (result && !found) {
        VORAL_reporterror("The N64/AIFF hybrid file holds no AIFF file.");
        return 0;
    }
    return result;
}

}  // namespace

extern const VORALFORMAT n64hybridformat = {
    /* about  */ n64hybridabout,
    /* is     */ n64hybridis,
    /* open   */ n64hybridopen,
    /* info   */ n64hybridinfo,
    /* read   */ n64hybridread,
    /* close  */ closemodule,
    /* create */ nullptr,
    /* write  */ nullptr,
    /* wclose */ nullptr,
    /* extensions */ nullptr,
};
