// Throughput of the resampler on a song-sized signal: 5 minutes of
// 44.1 kHz stereo (two tracks of 13230000 samples) to 22050 Hz, 2:1 up,
// and 44.1 to 48 kHz; each with the coefficient rows gathered per phase
// (what the library uses where the phase pattern is short) and with every
// sum taken from the table. Prints the thread's CPU seconds, million input
// samples per second and a checksum of the output, which must agree
// between the two forms. bench/resample_bench.sh runs this beside sox.
#include <time.h>

#include <cstdio>
#include <vector>

#include "sound/core/resample.h"
#include "tests/sound/codecs/adpcmsignal.h"

namespace {

double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

uint64_t checksum(const std::vector<int16_t>& v) {
    uint64_t h = 14695981039346656037ull;
    for (int16_t s : v) h = (h ^ uint16_t(s)) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    // an optional argument shortens the signal, for quick runs
    const int32_t frames = argc > 1 ? atoi(argv[1]) : 44100 * 300;
    std::vector<int16_t> tracks[2] = {adpcmtest::musiclike(frames, 1), adpcmtest::musiclike(frames, 2)};
    struct RATIO {
        const char* name;
        int from, to;
    } ratios[] = {{"44100 -> 22050", 44100, 22050}, {"22050 -> 44100", 22050, 44100}, {"44100 -> 48000", 44100, 48000}};
    for (const RATIO& r : ratios) {
        double factor = double(r.to) / r.from;
        int32_t count = int32_t(factor * frames);
        std::vector<int16_t> out(size_t(count) > 0 ? size_t(count) : 1);
        for (int plain = 0; plain < 2; plain++) {
            uint64_t check = 0;
            double start = cputime();
            for (const auto& t : tracks) {
                resamplebufferwith(factor, t.data(), out.data(), frames, count, false, plain != 0);
                check = check * 31 + checksum(out);
            }
            double elapsed = cputime() - start;
            printf("%-15s %-6s %7.3f s CPU  %7.1f Msamples/s  (check %016llx)\n", r.name, plain ? "table" : "rows",
                   elapsed, 2.0 * frames / elapsed / 1e6, static_cast<unsigned long long>(check));
        }
    }
    return 0;
}
