// Decodes a whole MPEG audio file in memory with the decoder object on one
// synthesis path and prints a checksum of the PCM, for timing against other
// decoders: mp3decode_bench float|fixed FILE
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "sound/core/simd.h"
#include "sound/mpeg/synthesis.h"

#if VORAL_SSE2
#include <emmintrin.h>
#endif

// An order-sensitive checksum that reads every sample and costs little next
// to decoding, so that the timing is the decoder's: eight samples at a time,
// each weighted by its place among the eight, added to three times the
// running sum (32-bit lanes, wrapping). The plain form keeps the same four
// lanes, so that both builds print the same checksum.
static uint32_t checksum(uint32_t sum, const int16_t* pcm, int32_t count) {
    int32_t i = 0;
    alignas(16) uint32_t parts[4] = {0, 0, 0, 0};
#if VORAL_SSE2
    const __m128i weights = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    __m128i lanes = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128((const __m128i*)(pcm + i));
        lanes = _mm_add_epi32(_mm_add_epi32(lanes, _mm_slli_epi32(lanes, 1)), _mm_madd_epi16(v, weights));
    }
    _mm_store_si128((__m128i*)parts, lanes);
#else
    for (; i + 8 <= count; i += 8)
        for (int k = 0; k < 4; k++)
            parts[k] = parts[k] * 3 + (uint32_t)((2 * k + 1) * pcm[i + 2 * k] + (2 * k + 2) * pcm[i + 2 * k + 1]);
#endif
    for (int k = 0; k < 4; k++) sum = sum * 31 + parts[k];
    for (; i < count; i++) sum = sum * 3 + (uint32_t)((i & 7) + 1) * (uint32_t)pcm[i];
    return sum;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "float") != 0 && strcmp(argv[1], "fixed") != 0)) {
        fprintf(stderr, "usage: mp3decode_bench float|fixed FILE\n");
        return 2;
    }
    fixedsynthesis = strcmp(argv[1], "fixed") == 0;
    FILE* f = fopen(argv[2], "rb");
    if (!f) {
        perror(argv[2]);
        return 1;
    }
    // One allocation and no copy, so that the timing is the decoder's: four
    // bytes of slack let the frames be followed by zeros in place.
    std::vector<uint8_t> file;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0) file.reserve((size_t)size + 4);
        rewind(f);
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + n);
    fclose(f);

    size_t start = 0;
    if (file.size() > 10 && memcmp(file.data(), "ID3", 3) == 0)
        start = 10 + ((file[6] & 127) << 21 | (file[7] & 127) << 14 | (file[8] & 127) << 7 | (file[9] & 127));
    size_t pos = start;
    int64_t samples = 0;
    int channels = 1;
    MPEGFRAMEINFO info;
    while (pos + 4 <= file.size()) {
        uint32_t word = (uint32_t)file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
        uint16_t body = mpegframeinfo(word, &info);
        if (!body || pos + 4 + body > file.size()) break;
        samples += info.samplesperframe;
        channels = info.channels;
        pos += 4 + body;
    }
    file.resize(pos + 4);
    memset(file.data() + pos, 0, 4);
    MpegDecoder decoder;
    if (decoder.open(file.data() + start, (int32_t)(pos - start)) < 0) {
        fprintf(stderr, "no MPEG audio frames\n");
        return 1;
    }
    std::vector<int16_t> pcm(1152 * 2 * 32);
    uint32_t sum = 0;
    int64_t remaining = samples * channels * 2;
    while (remaining > 0) {
        int32_t want = remaining < (int64_t)(pcm.size() * 2) ? (int32_t)remaining : (int32_t)(pcm.size() * 2);
        int32_t got = decoder.decode(pcm.data(), want);
        if (got <= 0) break;
        sum = checksum(sum, pcm.data(), got / 2);
        remaining -= got;
    }
    printf("%lld samples, checksum %08x\n", (long long)samples, sum);
    return 0;
}
