// The bank readers of every platform on the same bytes.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzreadformats(data, size, {VORAL_FMT_PCBANK, VORAL_FMT_PSXBANK, VORAL_FMT_N64BANK, VORAL_FMT_MACBANK});
    return 0;
}
