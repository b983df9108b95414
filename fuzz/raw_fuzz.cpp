// The raw reader with each representation: the first byte chooses the
// representation (every code, so that the refused ones are tried too),
// the second the channel count (0..5) and the third the rate; the rest is
// the file.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    FUZZRAW choice = {data[0] % (VORAL_NUMSAMPLEREPS + 1), data[1] % 6, 4000 + data[2] * 250};
    std::string path = fuzzwrite("input", data + 3, size - 3);
    fuzzarm(size);
    fuzzreadfile(path, VORAL_FMT_RAW, 1, fuzzdescriberaw, &choice);
    fuzzdisarm();
    return 0;
}
