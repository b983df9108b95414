// The sample decoders on raw bytes, through the import dispatcher as every
// reader calls it: the first byte chooses the representation (QV-XA
// interleaved and block, CD-XA, VAG, DVI, VoxPak, N64 ADPCM, and every
// other row) and the channel count, the second how far past the data the
// request reaches, the third where the range is split in two (the states
// carry from one range to the next). N64 ADPCM takes its codebook from the
// bytes after that: the predictor count, then 32 bytes per predictor.
#include <vector>

#include "fuzz/fuzzcommon.h"
#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/sampleimport.h"
#include "support/gmem.h"

namespace {

const int codecs[] = {SREP_QVXA_INT, SREP_QVXA_BLK, SREP_CDXA, SREP_VAG_BLK, SREP_DVI_INT, SREP_VP_BLK, SREP_N64_BLK};

// Samples per byte of a track's data, rounded up: how many samples the
// data can hold.
int32_t samplesfor(int samplerep, int32_t bytes) {
    switch (samplerep) {
    case SREP_DVI_INT: return bytes * 2;
    case SREP_VP_BLK: return bytes * 64;  // a frame of 432 samples takes several bytes
    case SREP_CDXA: return bytes * 2;
    default: return bytes * 2;  // 28 per 15 or 16 bytes, 16 per 9
    }
}

}  // namespace

FUZZ_INITIALIZE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1 << 20)) return 0;
    int which = data[0] % 16;
    int samplerep = which < 7 ? codecs[which] : (which - 7) * 2;  // the others as well, PCM included
    int channels = 1 + (data[0] >> 4) % 4;
    size_t offset = 3;
    std::vector<uint8_t> book;
    int npred = 0;
    if (samplerep == SREP_N64_BLK) {
        if (size < 4) return 0;
        npred = 1 + data[3] % N64_MAXPRED;
        offset = 4 + size_t(npred) * 32;
        if (size < offset) return 0;
        book.assign(data + 4, data + offset);
    }
    std::string path = fuzzwrite("input", data, size);
    int32_t payload = int32_t(size - offset);
    int32_t count = samplesfor(samplerep, payload) / channels + data[1];
    int32_t split = count ? int32_t(uint64_t(data[2]) * count / 256) : 0;

    fuzzarm(size);
    GFILE* file = gopen(path.c_str());
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    int16_t* buffers[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) abort();
    for (SCOMPSTATE* state : states) {
        state->book = book.empty() ? nullptr : book.data();
        state->booksize = int32_t(book.size());
        state->booknpred = npred;
        state->bookorder = N64_ORDER;
    }
    for (int t = 0; t < channels; ++t) buffers[t] = static_cast<int16_t*>(galloc(2 * count + 2));
    int32_t positions[VORAL_MAXTRACKS] = {int32_t(offset), 0, 0, 0};
    if (importsamples(file, positions, 0, 0, split, channels, samplerep, states, buffers)) {
        int32_t again[VORAL_MAXTRACKS] = {gtell(file), 0, 0, 0};
        importsamples(file, again, 0, split, count - split, channels, samplerep, states, buffers);
    }
    for (int t = 0; t < channels; ++t) gfree(buffers[t]);
    VORAL_freestates(states);
    gclose(file);
    fuzzdisarm();
    return 0;
}
