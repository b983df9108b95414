// The LUM stream readers of every platform on the same bytes.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzreadformats(data, size,
                    {VORAL_FMT_PCSTREAM, VORAL_FMT_PSXSTREAM, VORAL_FMT_MARLVAGSTREAM, VORAL_FMT_TELMAPSSTREAM});
    return 0;
}
