// The path every tunedrop input takes: the bytes as a file, identified,
// then open, info and read of every element, and close.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzwrite("input", data, size);
    fuzzarm(size);
    fuzzreadfile(path, -1);
    fuzzdisarm();
    return 0;
}
