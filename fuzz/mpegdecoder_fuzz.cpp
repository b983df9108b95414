// The MPEG audio decoder on frames in memory, as the layer readers give it
// them: the first byte chooses the synthesis path (float or fixed) and the
// size of the output requests; the rest are the frames. The decoder is
// fed straight, with no frame scan in front of it.
#include <vector>

#include "fuzz/fuzzcommon.h"
#include "sound/mpeg/mpegdecoder.h"

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int control = data[0];
    // the decoder loads whole words: its input is followed by 4 readable bytes
    std::vector<uint8_t> frames(data + 1, data + size);
    int32_t framesize = int32_t(frames.size());
    frames.resize(frames.size() + 4, 0);
    int saved = fixedsynthesis;
    fixedsynthesis = control & 1;
    fuzzarm(size);
    MpegDecoder decoder;
    if (decoder.open(frames.data(), framesize) == 0) {
        // odd request sizes take the staging path, whole frames the direct one
        int32_t request = (control & 2) ? 4608 * 2 : 1 + (control >> 2) * 37;
        std::vector<uint8_t> pcm(size_t(request) + 1);
        // at most as many frames as the input could hold (one header each)
        int32_t limit = (framesize / 4 + 2) * 4608 + request;
        for (int32_t total = 0; total < limit;) {
            int32_t got = decoder.decode(pcm.data() + (control & 2 ? 0 : 1), request);
            if (got <= 0) break;
            if (got > request) abort();
            total += got;
        }
        decoder.close();
    }
    fuzzdisarm();
    fixedsynthesis = saved;
    return 0;
}
