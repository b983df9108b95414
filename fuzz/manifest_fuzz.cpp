// The manifest reader of voral build (JSON, then every field's checks).
#include <string>

#include "frontend/voral/manifest.h"
#include "fuzz/fuzzcommon.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MANIFEST manifest;
    std::string error;
    parsemanifest(std::string(reinterpret_cast<const char*>(data), size), &manifest, &error);
    return 0;
}
