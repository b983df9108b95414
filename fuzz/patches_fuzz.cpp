// The patch readers of every platform on the same bytes.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzreadformats(data, size, {VORAL_FMT_PCPATCH, VORAL_FMT_PSXPATCH, VORAL_FMT_N64PATCH, VORAL_FMT_MACPATCH});
    return 0;
}
