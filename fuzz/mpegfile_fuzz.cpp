// The MPEG audio file reader on any bytes: frame scan, tags and decoding.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzreadformats(data, size, {VORAL_FMT_MPEG});
    return 0;
}
