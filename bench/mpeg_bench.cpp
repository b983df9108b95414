// Decodes a whole MPEG audio file from memory on one synthesis path, the
// way the layer readers do, and prints a checksum of the PCM so the work
// cannot be optimised away. Usage: mpeg_bench file.mp2 float|fixed
#include <cstdio>
#include <cstring>
#include <vector>

#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mpeg_bench file float|fixed\n");
        return 2;
    }
    fixedsynthesis = std::strcmp(argv[2], "fixed") == 0;
    FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);

    // The run of frames from the start of the file.
    size_t pos = 0;
    int64_t samples = 0;
    int channels = 1;
    MPEGFRAMEINFO info;
    while (pos + 4 <= bytes.size()) {
        uint32_t word = (uint32_t)bytes[pos] << 24 | (uint32_t)bytes[pos + 1] << 16 | (uint32_t)bytes[pos + 2] << 8 |
                        bytes[pos + 3];
        uint16_t body = mpegframeinfo(word, &info);
        if (!body || pos + 4 + body > bytes.size()) break;
        samples += info.samplesperframe;
        channels = info.channels;
        pos += 4 + body;
    }
    bytes.resize(pos + 4);

    MpegDecoder decoder;
    if (decoder.open(bytes.data(), (int32_t)pos) < 0) return 1;
    std::vector<int16_t> pcm(1152 * 2 * 64);
    uint64_t checksum = 0;
    for (int64_t left = samples * channels * 2; left > 0;) {
        int32_t want = (int32_t)(left < (int64_t)pcm.size() * 2 ? left : (int64_t)pcm.size() * 2);
        int32_t got = decoder.decode(pcm.data(), want);
        if (got <= 0) break;
        for (int32_t i = 0; i < got / 2; i += 97) checksum = checksum * 31 + (uint16_t)pcm[i];
        left -= got;
    }
    std::printf("%016llx\n", (unsigned long long)checksum);
    return 0;
}
