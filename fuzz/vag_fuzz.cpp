// The VAG reader on any bytes.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzreadformats(data, size, {VORAL_FMT_VAG});
    return 0;
}
