// Throughput of the resampler on a song-sized signal: 5 minutes of
// 44.1 kHz stereo (two tracks of 13230000 samples) to 22050 Hz, 2:1 up,
// and 44.1 to 48 kHz (plain, and with interpolated coefficients as --hq
// has them: "48000i"); each with the coefficient rows gathered per phase
// (what the library uses where the phase pattern is short), with every
// sum taken from the table, and through the window form (the tracks handed
// over 4096 frames at a time and the output taken 2940 at a time, as the
// stream writer takes it). Prints the thread's CPU seconds, million input
// samples per second and a checksum of the output, which must agree
// between the forms, and the window form's time over the whole-buffer's.
//
// `resample_bench memory` instead resamples 1, 5, 30 and 60 minutes of a
// generated stereo signal through the window form, never holding it, and
// prints the process's peak memory after each: flat when the window form
// holds no more at an hour than at a minute.
// bench/resample_bench.sh runs this beside sox.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/core/resample.h"
#include "sound/core/resamplewindows.h"
#include "tests/sound/codecs/adpcmsignal.h"

namespace {

double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const uint64_t FNVSTART = 14695981039346656037ull;

uint64_t checksum(const int16_t* v, int32_t n, uint64_t h = FNVSTART) {
    for (int32_t i = 0; i < n; i++) h = (h ^ uint16_t(v[i])) * 1099511628211ull;
    return h;
}

// The process's peak resident memory (VmHWM), or -1 where the system does
// not tell it.
double peakmib() {
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    double kib = -1;
    while (fgets(line, sizeof line, status))
        if (strncmp(line, "VmHWM:", 6) == 0) kib = atof(line + 6);
    fclose(status);
    return kib < 0 ? -1 : kib / 1024.0;
}

// Two tracks held in memory, handed over a window at a time.
struct HELDSOURCE {
    const std::vector<int16_t>* tracks;
    static int next(void* context, int32_t start, int32_t count, int16_t* out[VORAL_MAXTRACKS]) {
        const HELDSOURCE& s = *static_cast<const HELDSOURCE*>(context);
        for (int t = 0; t < 2; t++) memcpy(out[t], s.tracks[t].data() + start, size_t(count) * 2);
        return 1;
    }
};

// A stereo signal made as it is asked for: two tones and a little noise.
struct MADESOURCE {
    uint32_t noise = 12345;
    static int next(void* context, int32_t start, int32_t count, int16_t* out[VORAL_MAXTRACKS]) {
        MADESOURCE& s = *static_cast<MADESOURCE*>(context);
        for (int32_t i = 0; i < count; i++) {
            uint32_t frame = uint32_t(start + i);
            s.noise = s.noise * 1664525u + 1013904223u;
            int32_t a = adpcmtest::parabolicsine(frame * 9000000u), b = adpcmtest::parabolicsine(frame * 23000000u);
            int32_t hiss = int32_t(s.noise >> 23) - 256;
            out[0][i] = int16_t((a * 2 + b) / 4 + hiss);
            out[1][i] = int16_t((a + b * 2) / 4 - hiss);
        }
        return 1;
    }
};

// Pulls every window of the timbre, 2940 frames at a time, into one small
// buffer a track; the checksum runs over each track in turn, as over the
// whole tracks one after the other.
bool pullwindows(RESAMPLEDWINDOWS* resampled, int32_t frames, uint64_t* check) {
    const SOUNDWINDOWS* windows = VORAL_resampledwindows(resampled);
    static int16_t buffers[2][2940];
    int16_t* tracks[VORAL_MAXTRACKS] = {buffers[0], buffers[1]};
    uint64_t h[2] = {FNVSTART, FNVSTART};
    for (int32_t start = 0; start < frames; start += 2940) {
        int32_t count = frames - start < 2940 ? frames - start : 2940;
        if (!windows->next(windows->context, start, count, tracks)) return false;
        for (int t = 0; t < 2; t++) h[t] = checksum(buffers[t], count, h[t]);
    }
    *check = h[0] * 31 + h[1];
    return true;
}

STIMBRE stereoheader(int32_t frames, int32_t rate) {
    STIMBRE timbre = {};
    timbre.numchannels = 2;
    timbre.numsamples = frames;
    timbre.samplerate = rate;
    return timbre;
}

int memorytable() {
    printf("%-8s %16s %16s %22s\n", "minutes", "to 22050: MiB", "to 48000: MiB", "whole sound would hold");
    for (int minutes : {1, 5, 30, 60}) {
        int32_t frames = 44100 * 60 * minutes;
        double peak[2] = {};
        int to[2] = {22050, 48000};
        for (int i = 0; i < 2; i++) {
            STIMBRE timbre = stereoheader(frames, 44100);
            MADESOURCE made;
            SOUNDWINDOWS source = {MADESOURCE::next, &made};
            RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, to[i], false, &source);
            uint64_t check = 0;
            if (!resampled || !pullwindows(resampled, timbre.numsamples, &check)) {
                fprintf(stderr, "resampling failed: %s\n", VORAL_lasterror());
                return 1;
            }
            VORAL_resamplewindowsclose(resampled);
            peak[i] = peakmib();
        }
        // in and out tracks of 16-bit stereo at the larger rate
        double whole = double(frames) * 2 * 2 * (1 + 48000.0 / 44100) / 1048576;
        printf("%-8d %16.1f %16.1f %18.0f MiB\n", minutes, peak[0], peak[1], whole);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && strcmp(argv[1], "memory") == 0) return memorytable();
    // an optional argument shortens the signal, for quick runs
    const int32_t frames = argc > 1 ? atoi(argv[1]) : 44100 * 300;
    std::vector<int16_t> tracks[2] = {adpcmtest::musiclike(frames, 1), adpcmtest::musiclike(frames, 2)};
    struct RATIO {
        const char* name;
        int from, to;
        bool interpolate;
    } ratios[] = {{"44100 -> 22050", 44100, 22050, false},
                  {"22050 -> 44100", 22050, 44100, false},
                  {"44100 -> 48000", 44100, 48000, false},
                  {"44100 -> 48000i", 44100, 48000, true}};
    for (const RATIO& r : ratios) {
        double factor = double(r.to) / r.from;
        int32_t count = int32_t(factor * frames);
        std::vector<int16_t> out(size_t(count) > 0 ? size_t(count) : 1);
        double rowstime = 0;
        for (int form = 0; form < 3; form++) {
            uint64_t check = 0;
            double start = cputime();
            if (form < 2) {
                uint64_t h[2];
                for (int t = 0; t < 2; t++) {
                    resamplebufferwith(factor, tracks[t].data(), out.data(), frames, count, r.interpolate, form == 1);
                    h[t] = checksum(out.data(), count);
                }
                check = h[0] * 31 + h[1];
            } else {
                STIMBRE timbre = stereoheader(frames, r.from);
                HELDSOURCE held = {tracks};
                SOUNDWINDOWS source = {HELDSOURCE::next, &held};
                RESAMPLEDWINDOWS* resampled = VORAL_resamplewindowsopen(&timbre, r.to, r.interpolate, &source);
                if (!resampled || !pullwindows(resampled, timbre.numsamples, &check)) return 1;
                VORAL_resamplewindowsclose(resampled);
            }
            double elapsed = cputime() - start;
            if (form == 0) rowstime = elapsed;
            const char* names[] = {"rows", "table", "window"};
            printf("%-15s %-6s %7.3f s CPU  %7.1f Msamples/s  (check %016llx)", r.name, names[form], elapsed,
                   2.0 * frames / elapsed / 1e6, static_cast<unsigned long long>(check));
            if (form == 2) printf("  window / rows %.3f", elapsed / rowstime);
            printf("\n");
        }
    }
    return 0;
}
