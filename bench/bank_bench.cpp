// Cost of writing a PC bank against a PC stream of the same audio: 512
// elements of 1 s at 22050 Hz mono in qvxa_blk, one in three a copy of an
// earlier element, handed to the writer one at a time as a converter
// would (each element's SINFO released after its write); then the same
// 512 s as one stream. Prints CPU seconds of each and their ratio, the
// peak memory the bank run added and the bound it is held to (the encoded
// bank + 2 x one element's PCM + 16 MiB). Times are the thread's CPU time.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sound/codecs/sampleexport.h"
#include "sound/formats/lum/bankwriter.h"
#include "sound/formats/lum/patchreader.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"

namespace {

const int elements = 512;
const int32_t frames = 22050;

double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Peak and current resident size in KiB from /proc (0 where there is none).
long procstatus(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long value = 0;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, n) == 0) value = atol(line + n + 1);
    }
    fclose(f);
    return value;
}

// Element e's audio: a fresh signal, or for every third element a copy of
// the element two before it.
std::vector<int16_t> elementaudio(int e) {
    int source = e % 3 == 2 ? e - 2 : e;
    return adpcmtest::musiclike(frames, (uint32_t)source + 1);
}

SINFO* newsound(int channels, int32_t count) {
    SINFO* sinfo = (SINFO*)galloc(sizeof(SINFO));
    if (!sinfo) return nullptr;
    VORAL_initsinfo(sinfo);
    STIMBRE* t = &sinfo->timbre[0];
    t->numchannels = (int8_t)channels;
    t->numsamples = count;
    t->samplerate = 22050;
    t->samplerep = SREP_QVXA_BLK;
    if (VORAL_allocsamples(t) != 0) {
        gfree(sinfo);
        return nullptr;
    }
    return sinfo;
}

struct BANKRUN {
    bool ok;
    double addtime, closetime;
    int32_t size;
    long rssbefore, peak;  // KiB
};

// Writes the bank, making each element's SINFO just before its write and
// releasing it after, as a conversion does. Only the writer's calls are
// timed: making the SINFO is the reader's work.
BANKRUN writebank(const std::string& path, const std::vector<std::vector<int16_t>>& audio) {
    BANKRUN run = {false, 0, 0, 0, procstatus("VmRSS:"), 0};
    GFILE* file = gwopen(path.c_str());
    if (!file) return run;
    SINSTANCE* instance = (SINSTANCE*)galloc(sizeof(SINSTANCE));
    memset(instance, 0, sizeof *instance);
    instance->file = file;
    instance->writer = newbankwriter();
    if (!instance->writer) return run;
    for (int e = 0; e < elements; ++e) {
        SINFO* sinfo = newsound(1, frames);
        if (!sinfo) return run;
        memcpy(sinfo->timbre[0].samples[0], audio[(size_t)e].data(), 2 * (size_t)frames);
        double start = cputime();
        int ok = VORALI_envaddsinfo(instance->writer, sinfo, e);
        run.addtime += cputime() - start;
        VORAL_freesinfo(sinfo);
        if (!ok) {
            printf("write failed: %s\n", VORAL_lasterror());
            return run;
        }
    }
    double start = cputime();
    int closed = wclosebank(instance, 0, PATCH_PC, BANK_KIND_BANK);
    run.closetime = cputime() - start;
    if (!closed) {
        printf("wclose failed: %s\n", VORAL_lasterror());
        return run;
    }
    run.size = gsize(file);
    gclose(file);
    run.peak = procstatus("VmHWM:");
    run.ok = true;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder = argc > 1 ? argv[1] : ".";
    std::string bankpath = folder + "/bank_bench.bnk", streampath = folder + "/bank_bench.asf";
    std::vector<std::vector<int16_t>> audio;
    for (int e = 0; e < elements; ++e) audio.push_back(elementaudio(e));

    // a first run sets up the heap the later runs reuse, and gives the
    // peak memory; the second is timed against the stream
    BANKRUN first = writebank(bankpath, audio);
    BANKRUN run = writebank(bankpath, audio);
    if (!first.ok || !run.ok) return 1;
    double start = 0;
    // the same audio as one stream
    SINFO* whole = newsound(1, frames * elements);
    if (!whole) return 1;
    for (int e = 0; e < elements; ++e)
        memcpy(whole->timbre[0].samples[0] + (size_t)e * frames, audio[(size_t)e].data(), 2 * (size_t)frames);
    start = cputime();
    GFILE* file = gwopen(streampath.c_str());
    SINSTANCE* stream = nullptr;
    if (!file || !VORAL_create(file, &stream, VORAL_FMT_PCSTREAM) || !VORAL_write(stream, whole, 0)) {
        printf("stream failed: %s\n", VORAL_lasterror());
        return 1;
    }
    VORAL_wclose(stream);
    int32_t streamsize = gsize(file);
    gclose(file);
    double streamtime = cputime() - start;
    VORAL_freesinfo(whole);

    // the elements encoded one by one with no writer around them
    double alonetime = 0;
    for (int e = 0; e < elements; ++e) {
        SINFO* sinfo = newsound(1, frames);
        if (!sinfo) return 1;
        memcpy(sinfo->timbre[0].samples[0], audio[(size_t)e].data(), 2 * (size_t)frames);
        SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
        if (VORAL_allocstates(states) != 0) return 1;
        int32_t offsets[VORAL_MAXTRACKS] = {};
        uint8_t* block = nullptr;
        start = cputime();
        int32_t size = exporttomemory(&block, frames, 0, states, offsets, &sinfo->timbre[0]);
        alonetime += cputime() - start;
        VORAL_freestates(states);
        VORAL_freesinfo(sinfo);
        if (size <= 0) return 1;
        gfree(block);
    }

    double banktime = run.addtime + run.closetime;
    printf("bank   %7.3f s CPU  %9d bytes (%.3f s adding the elements, %.3f s closing; first run %.3f s)\n", banktime,
           (int)run.size, run.addtime, run.closetime, first.addtime + first.closetime);
    printf("alone  %7.3f s CPU  (the 512 elements encoded one by one, no writer)\n", alonetime);
    printf("stream %7.3f s CPU  %9d bytes\n", streamtime, (int)streamsize);
    printf("ratio  %7.3f (bound 1.25)\n", banktime / streamtime);
    if (first.peak > 0) {
        double added = (double)(first.peak - first.rssbefore) / 1024.0;
        double bound = (double)first.size / 1048576.0 + 2.0 * 2 * frames / 1048576.0 + 16.0;
        printf("memory %7.2f MiB added at peak (bound %.2f MiB)\n", added, bound);
    }
    remove(bankpath.c_str());
    remove(streampath.c_str());
    return 0;
}
