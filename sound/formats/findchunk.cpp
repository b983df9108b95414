// The Wave reader finds its data by scanning for four bytes, wherever they
// stand, including inside other chunks.
#include <cstring>

#include "sound/formats/wave.h"

int32_t findchunk(GFILE* file, uint32_t identifier) {
    const uint8_t wanted[4] = {uint8_t(identifier >> 24), uint8_t(identifier >> 16), uint8_t(identifier >> 8),
                               uint8_t(identifier)};
    int32_t n = gsize(file) - 3;  // positions where four bytes still fit
    gseek(file, 0);
    if (n <= 0) return -1;

    // Scan in runs that overlap by three bytes so a match across two runs
    // is still seen; the first match in file order wins.
    enum { RUN = 8192 };
    uint8_t run[RUN + 3];
    int32_t base = 0;  // file position of run[0]
    int32_t held = 0;  // bytes in run
    while (base < n) {
        int32_t got = gread(file, run + held, RUN);
        if (got <= 0) break;
        held += got;
        for (int32_t i = 0; i + 4 <= held && base + i < n; ++i) {
            if (run[i] == wanted[0] && memcmp(run + i, wanted, 4) == 0) {
                gseek(file, base + i);
                return base + i;
            }
        }
        if (held < 3) continue;
        memmove(run, run + held - 3, 3);
        base += held - 3;
        held = 3;
    }
    return -1;
}
