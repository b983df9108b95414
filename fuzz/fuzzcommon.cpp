#include "fuzz/fuzzcommon.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include "sound/core/sinfobounds.h"
#if VORAL_FFMPEG
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#endif
#include "support/gmem.h"

namespace {

std::string scratch;
size_t allocationlimit = 0;  // 0: not armed
// Being volatile, it keeps the compiler from dropping the loop that reads the samples.
volatile int samplesum;      // where the touched samples go

void onmalloc(const volatile void*, size_t size) {
    if (allocationlimit && size > allocationlimit) {
        size_t limit = allocationlimit;
        // Disarmed before printing, as fprintf may itself allocate and would re-enter this hook.
        allocationlimit = 0;
        fprintf(stderr, "==%d== allocation of %zu bytes exceeds %zu for this input\n", int(getpid()), size, limit);
        abort();
    }
}

void onfree(const volatile void*) {}

}  // namespace

// A smaller quarantine than ASan's 256 MB: freed blocks come back sooner,
// which spares a page fault per fresh block and keeps thousands of runs a
// second; a use after release is still caught within the same run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

void fuzzinit() {
    if (!scratch.empty()) return;
    // standard output carries only the library's and the programs' chatter
    if (!freopen("/dev/null", "w", stdout)) abort();
#if VORAL_FFMPEG
    // FFmpeg sizes some buffers from the header it reads (within its own
    // bounds); kept below the allocation guard, a damaged header's request
    // fails inside FFmpeg and the module reports it.
    ffmpegmaxallocation(size_t(4) << 20);
#endif
    const char* base = getenv("VORAL_FUZZ_SCRATCH");
    if (!base || !*base) base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratch = std::string(base) + "/voralfuzz-" + std::to_string(getpid());
    mkdir(scratch.c_str(), 0700);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    });
    // The heap layer remembers the last 65536 released blocks; filled up
    // front, its bookkeeping allocates about as much as it frees in a run,
    // and libFuzzer then needs no leak scan after each input.
    for (int i = 0; i < 70000; ++i) gfree(galloc(16));
    __sanitizer_install_malloc_and_free_hooks(onmalloc, onfree);
    VORAL_setprogress(nullptr);
}

std::string fuzzpath(const char* name) { return scratch + "/" + name; }

std::string fuzzwrite(const char* name, const uint8_t* data, size_t size) {
    std::string path = fuzzpath(name);
    FILE* out = fopen(path.c_str(), "wb");
    // An empty input skips fwrite, and fclose is checked because buffered bytes may fail to reach
    // the file only there.
    if (!out || (size && fwrite(data, 1, size, out) != size) || fclose(out) != 0) abort();
    return path;
}

// Bounds each single allocation, not their total. A 1000-byte input with no allowance gets 4194304
// + 512000 = 4706304 bytes.
void fuzzarm(size_t inputsize, size_t allowance) { allocationlimit = (size_t(4) << 20) + 512 * inputsize + allowance; }

void fuzzdisarm() { allocationlimit = 0; }

void fuzzchecktimbre(const STIMBRE& timbre) {
    // Checked before the loops below, which index by these counts.
    if (timbre.numchannels < 1 || timbre.numchannels > VORAL_MAXTRACKS || timbre.numsamples < 0) {
        fprintf(stderr, "read gave %d tracks of %d samples\n", timbre.numchannels, timbre.numsamples);
        abort();
    }
    int sum = 0;
    for (int t = 0; t < timbre.numchannels; ++t) {
        if (timbre.numsamples > 0 && !timbre.samples[t]) {
            fprintf(stderr, "read gave no samples for track %d of %d samples\n", t, timbre.numsamples);
            abort();
        }
        // Touching each sample lets AddressSanitizer catch a buffer shorter than numsamples.
        for (int32_t i = 0; i < timbre.numsamples; ++i) sum += timbre.samples[t][i];
    }
    samplesum = sum;
}

int fuzzreadfile(const std::string& path, int format, int maxelements, void (*rawsetup)(STIMBRE*, const void*),
                 const void* rawcontext) {
    GFILE* file = gopen(path.c_str());
    if (!file) abort();
    if (format < 0) {
        format = VORAL_identify(file);
        if (format == FUZZ_FFMPEGFORMAT && allocationlimit) allocationlimit += FUZZ_DECODEALLOWANCE;
    }
    if (format < 0) {
        gclose(file);
        return 0;
    }
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(file, &instance, format);
    if (elements > 0 && !instance) abort();
    int all = elements > 0;
    if (elements > maxelements) elements = maxelements;
    for (int element = 0; element < elements; ++element) {
        SINFO* sinfo = nullptr;
        if (!VORAL_info(instance, &sinfo, element)) {
            if (sinfo) VORAL_freesinfo(sinfo);
            all = 0;
            continue;
        }
        if (!sinfo) continue;  // an empty bank element
        if (rawsetup) rawsetup(&sinfo->timbre[0], rawcontext);
        if (VORAL_read(instance, sinfo, element)) {
            if (sinfo->numtimbres < 1 || sinfo->numtimbres > VORAL_MAXTIMBRES) {
                fprintf(stderr, "read gave %d timbres\n", sinfo->numtimbres);
                abort();
            }
            for (int t = 0; t < timbresinuse(sinfo); ++t) fuzzchecktimbre(sinfo->timbre[t]);
        } else {
            all = 0;
        }
        VORAL_freesinfo(sinfo);
    }
    if (instance) VORAL_close(instance);
    gclose(file);
    return all;
}

void fuzzdescriberaw(STIMBRE* timbre, const void* raw) {
    const FUZZRAW* description = static_cast<const FUZZRAW*>(raw);
    timbre->samplerep = int8_t(description->samplerep);
    timbre->numchannels = int8_t(description->channels);
    timbre->samplerate = description->rate;
}

// Reads element 0 only. On success the caller owns *sinfo, which outlives the instance and file
// closed here, and must free it; on failure it is null.
int fuzzreadback(const std::string& path, int format, void (*rawsetup)(STIMBRE*, const void*), const void* rawcontext,
                 SINFO** sinfo) {
    *sinfo = nullptr;
    GFILE* file = gopen(path.c_str());
    if (!file) abort();
    SINSTANCE* instance = nullptr;
    int ok = VORAL_open(file, &instance, format) > 0 && VORAL_info(instance, sinfo, 0) && *sinfo;
    if (ok && rawsetup) rawsetup(&(*sinfo)->timbre[0], rawcontext);
    ok = ok && VORAL_read(instance, *sinfo, 0);
    if (ok && (*sinfo)->numtimbres >= 1 && (*sinfo)->numtimbres <= VORAL_MAXTIMBRES)
        for (int t = 0; t < (*sinfo)->numtimbres; ++t) fuzzchecktimbre((*sinfo)->timbre[t]);
    if (!ok && *sinfo) {
        VORAL_freesinfo(*sinfo);
        *sinfo = nullptr;
    }
    if (instance) VORAL_close(instance);
    gclose(file);
    return ok;
}

void fuzzreadformats(const uint8_t* data, size_t size, std::initializer_list<int> formats) {
    std::string path = fuzzwrite("input", data, size);
    // Armed after the write, so that only the reading is held to the limit; one cap serves all the
    // formats.
    fuzzarm(size);
    for (int format : formats) fuzzreadfile(path, format);
    fuzzdisarm();
}
