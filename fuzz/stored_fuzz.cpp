// The readers that hand out sample data as stored (for voral build to
// keep them): every bank, patch and stream reader on the same bytes, each
// element's data blocks checked against the sizes they claim.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzzcommon.h"
#include "sound/core/sinfobounds.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"

FUZZ_INITIALIZE

namespace {

// Volatile, so the compiler can't drop the loop that reads the stored bytes.
volatile int bytesum;

// Opens the file afresh for one format and walks its elements. A refusal by the reader is a normal
// outcome; a success with an impossible size or a missing block aborts.
void readstored(const std::string& path, int format, bool stream) {
    GFILE* file = gopen(path.c_str());
    if (!file) abort();
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(file, &instance, format);
    // A count of zero or below skips the loop but still reaches the closes at the end.
    if (elements > 64) elements = 64;
    for (int element = 0; element < elements; ++element) {
        SINFO* sinfo = nullptr;
        if (!VORAL_info(instance, &sinfo, element) || !sinfo) {
            // A failed info may still have left a SINFO to free.
            if (sinfo) VORAL_freesinfo(sinfo);
            continue;
        }
        int ok = stream ? readstreamencoded(instance, sinfo, format == VORAL_FMT_PSXSTREAM)
                        : readpatchencoded(instance, sinfo, element);
        for (int t = 0; ok && t < timbresinuse(sinfo); ++t) {
            const STIMBRE& timbre = sinfo->timbre[t];
            for (int k = 0; k < tracksinuse(&timbre); ++k) {
                // Size 0 with no block passes; size 16 with no block aborts.
                if (timbre.encodedsize[k] < 0 || (timbre.encodedsize[k] > 0 && !timbre.encoded[k])) {
                    fprintf(stderr, "stored data of %d bytes without a block\n", timbre.encodedsize[k]);
                    abort();
                }
                int sum = 0;
                // Reading up to the claimed size lets AddressSanitizer catch a shorter block.
                for (int32_t i = 0; timbre.encoded[k] && i < timbre.encodedsize[k]; ++i) sum += timbre.encoded[k][i];
                bytesum = sum;
            }
        }
        VORAL_freesinfo(sinfo);
    }
    if (instance) VORAL_close(instance);
    gclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = fuzzwrite("input", data, size);
    // The limit holds per allocation, not for their sum: 1000 input bytes allow 4194304 + 512000 =
    // 4706304 bytes each, across all the formats below.
    fuzzarm(size);
    for (int format : {VORAL_FMT_PCBANK, VORAL_FMT_PSXBANK, VORAL_FMT_N64BANK, VORAL_FMT_PCPATCH, VORAL_FMT_PSXPATCH,
                       VORAL_FMT_N64PATCH})
        readstored(path, format, false);
    for (int format : {VORAL_FMT_PCSTREAM, VORAL_FMT_PSXSTREAM}) readstored(path, format, true);
    fuzzdisarm();
    return 0;
}
