/*
 * Packs encoded samples into bytes for a sink and computes the packed size. Each track keeps its
 * own state, and samples are encoded in increasing order because every code depends on the one
 * before.
 */
#include "sound/codecs/dvi/dviexport.h"

#include "sound/codecs/dvi/dvicodec.h"

namespace {

void reportprogress(int32_t index, int32_t numsamples) {
    // Reports once every 65536 indices; the product is 64-bit because index times 100 passes 32
    // bits above 21474836.
    if ((index & 0xFFFF) == 0 && numsamples > 0) VORAL_progress((int)((int64_t)index * 100 / numsamples));
}

void putbyte(exportsink* sink, int byte) {
    uint8_t b = (uint8_t)byte;
    putexport(sink, &b, 1);
}

}  // namespace

int32_t exportdvi(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre) {
    (void)offsets;
    (void)options;
    if (timbre->numchannels == 1) {
        const int16_t* s = timbre->samples[0];
        int32_t i = start;
        for (; i < last; i += 2) {
            reportprogress(i, timbre->numsamples);
            // Two separate statements fix the order, since both calls advance the same state.
            int high = dviencode(s[i], states[0]);
            int low = dviencode(s[i + 1], states[0]);
            putbyte(sink, (high << 4) | low);
        }
        // Only an odd count ends here: 0..4 packs two pairs and leaves i at 4.
        if (i == last) putbyte(sink, dviencode(s[last], states[0]) << 4);
        return -1;
    }
    if (timbre->numchannels == 2) {
        const int16_t* left = timbre->samples[0];
        const int16_t* right = timbre->samples[1];
        for (int32_t i = start; i <= last; i++) {
            reportprogress(i, timbre->numsamples);
            int high = dviencode(left[i], states[0]);
            int low = dviencode(right[i], states[1]);
            putbyte(sink, (high << 4) | low);
        }
        return -1;
    }
    VORAL_reporterror("DVI exporter cannot handle this numchannels.");
    return 0;
}

int64_t dvisize(int64_t frames, int64_t tracks) {
    // Five mono frames take 6 / 2 = 3 bytes, five stereo frames 10 / 2 = 5.
    return ((tracks == 1 && frames % 2 != 0 ? frames + 1 : frames) * tracks) / 2;
}
