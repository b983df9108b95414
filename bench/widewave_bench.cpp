// Reading wider Wave forms against reading 16-bit PCM: one minute of 44.1
// kHz stereo written by the Wave module as 16-bit, the same samples
// rewritten as 24-bit and 32-bit integer and 32-bit float Waves, each read
// through the public calls several times. Prints the best read time of each
// and its ratio to the 16-bit read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/moduleroundtrip.h"

namespace {

using namespace moduleroundtrip;

void put(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// A Wave file of the 16-bit file's samples stored as `bits` bits of
// format `tag` (1 integer, 3 float).
std::vector<uint8_t> widened(const std::vector<uint8_t>& wave16, int tag, int bits) {
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put(b, 16, 4);
    put(b, uint32_t(tag), 2);
    put(b, 2, 2);
    put(b, RATE, 4);
    put(b, uint32_t(RATE * 2 * bits / 8), 4);
    put(b, uint32_t(2 * bits / 8), 2);
    put(b, uint32_t(bits), 2);
    size_t values = (wave16.size() - 44) / 2;
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(b, uint32_t(values * bits / 8), 4);
    for (size_t i = 0; i < values; ++i) {
        int16_t v = int16_t(wave16[44 + 2 * i] | (wave16[45 + 2 * i] << 8));
        if (tag == 3) {
            float f = v / 32768.0f;
            uint32_t u;
            memcpy(&u, &f, 4);
            put(b, u, 4);
        } else {
            put(b, uint32_t(int32_t(v) * (1 << (bits - 16))), bits / 8);
        }
    }
    uint32_t riff = uint32_t(b.size() - 8);
    memcpy(&b[4], &riff, 4);
    return b;
}

double bestread(const std::string& path) {
    double best = 1e9;
    for (int round = 0; round < ROUNDS; ++round) {
        double t0 = now();
        if (!readsound(path, VORAL_FMT_WAVE)) {
            fprintf(stderr, "read failed: %s\n", VORAL_lasterror());
            exit(1);
        }
        double t = now() - t0;
        best = t < best ? t : best;
    }
    return best;
}

}  // namespace

int main() {
    std::string folder = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string path16 = folder + "/widewave_bench16.wav", pathwide = folder + "/widewave_benchwide.wav";
    SINFO* sinfo = makesound(SREP_S16L_INT);
    if (!writesound(path16, VORAL_FMT_WAVE, sinfo)) return 1;
    VORAL_freesinfo(sinfo);
    std::vector<uint8_t> wave16;
    FILE* f = fopen(path16.c_str(), "rb");
    for (int c; f && (c = fgetc(f)) != EOF;) wave16.push_back(uint8_t(c));
    if (f) fclose(f);
    double read16 = bestread(path16);
    printf("16-bit PCM    read %7.2f ms (%6.0fx real time)\n", read16 * 1e3, SECONDS / read16);
    const struct {
        const char* name;
        int tag, bits;
    } forms[] = {{"24-bit PCM", 1, 24}, {"32-bit PCM", 1, 32}, {"32-bit float", 3, 32}};
    for (const auto& form : forms) {
        std::vector<uint8_t> bytes = widened(wave16, form.tag, form.bits);
        FILE* out = fopen(pathwide.c_str(), "wb");
        if (!out || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) return 1;
        fclose(out);
        double t = bestread(pathwide);
        printf("%-13s read %7.2f ms (%6.0fx real time)  %.2fx the 16-bit read\n", form.name, t * 1e3, SECONDS / t,
               t / read16);
    }
    remove(path16.c_str());
    remove(pathwide.c_str());
    return 0;
}
