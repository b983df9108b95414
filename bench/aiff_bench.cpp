// AIFF and AIFF-C read and write throughput in each of the module's three
// sample representations (the DVI rows include the ADPCM codec).
#include "bench/moduleroundtrip.h"

int main() {
    return moduleroundtrip::run(VORAL_FMT_AIFF, "aiff_bench.aif",
                                {int(SREP_S16B_INT), int(SREP_S8_INT), int(SREP_DVI_INT)});
}
