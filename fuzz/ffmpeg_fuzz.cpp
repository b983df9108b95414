// The FFmpeg module on any bytes: FFmpeg's probe, demuxers and decoders
// behind it, and the module's growing tracks.
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzwrite("input", data, size);
    fuzzarm(size, FUZZ_DECODEALLOWANCE);
    fuzzreadfile(path, FUZZ_FFMPEGFORMAT);
    fuzzdisarm();
    return 0;
}
