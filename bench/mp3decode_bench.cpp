// Decodes a whole MPEG audio file in memory with the decoder object on one
// synthesis path and prints a checksum of the PCM, for timing against other
// decoders: mp3decode_bench float|fixed FILE
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "sound/mpeg/synthesis.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "float") != 0 && strcmp(argv[1], "fixed") != 0)) {
        fprintf(stderr, "usage: mp3decode_bench float|fixed FILE\n");
        return 2;
    }
    mmxpresent = strcmp(argv[1], "fixed") == 0;
    FILE* f = fopen(argv[2], "rb");
    if (!f) {
        perror(argv[2]);
        return 1;
    }
    std::vector<uint8_t> file;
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
    std::vector<uint8_t> frames(file.begin() + start, file.begin() + pos);
    frames.resize(frames.size() + 4, 0);
    MpegDecoder decoder;
    if (decoder.open(frames.data(), (int32_t)(pos - start)) < 0) {
        fprintf(stderr, "no MPEG audio frames\n");
        return 1;
    }
    std::vector<int16_t> pcm(1152 * 2 * 32);
    uint64_t sum = 0, weighted = 0;
    int64_t remaining = samples * channels * 2;
    while (remaining > 0) {
        int32_t want = remaining < (int64_t)(pcm.size() * 2) ? (int32_t)remaining : (int32_t)(pcm.size() * 2);
        int32_t got = decoder.decode(pcm.data(), want);
        if (got <= 0) break;
        for (int32_t i = 0; i < got / 2; i++) {  // cheap next to decoding, and order-sensitive
            sum += (uint16_t)pcm[i];
            weighted += (uint64_t)(uint16_t)pcm[i] * (uint32_t)(i + 1);
        }
        remaining -= got;
    }
    printf("%lld samples, checksum %016llx\n", (long long)samples, (unsigned long long)(sum ^ (weighted << 1)));
    return 0;
}
