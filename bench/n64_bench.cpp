// N64 ADPCM against QV-XA on a song-sized signal: 5 minutes of 44.1 kHz
// stereo (two tracks of 13230000 samples; an argument sets fewer seconds), each exported whole through
// the export dispatcher into memory (for N64 the codebook design is part
// of it) and decoded back. The N64 encoder is measured against QV-XA as
// the stream writer exports it: chunks of 1/15 second with the tracks'
// prefixes, one block per chunk. Prints CPU seconds, million samples per second,
// the N64/QV-XA time ratios and each codec's SNR. Times are the thread's
// CPU time, so that other work on the machine does not inflate them.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/n64/n64codec.h"
#include "sound/codecs/sampleexport.h"
#include "support/gmem.h"
#include "tests/sound/codecs/adpcmsignal.h"

namespace {

double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void report(const char* what, double elapsed, double samples) {
    printf("%-14s %7.3f s CPU  %8.1f Msamples/s\n", what, elapsed, samples / elapsed / 1e6);
}

// Exports the whole timbre in `samplerep`; returns the block and its size.
uint8_t* exportall(STIMBRE* timbre, int samplerep, int32_t* size, double* elapsed) {
    timbre->samplerep = static_cast<int8_t>(samplerep);
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return nullptr;
    int32_t offsets[VORAL_MAXTRACKS] = {};
    uint8_t* block = nullptr;
    double start = cputime();
    *size = exporttomemory(&block, timbre->numsamples, 0, states, offsets, timbre);
    *elapsed = cputime() - start;
    VORAL_freestates(states);
    return *size > 0 ? block : nullptr;
}

// QV-XA as the PC stream writer exports it at 44.1 kHz: one block per
// chunk of 2940 frames (1/15 second), track prefixes, streaming states.
double streamexport(const STIMBRE* timbre) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return -1;
    for (SCOMPSTATE* state : states) state->streaming = 1;
    const int32_t chunkframes = 2940;
    const int32_t capacity = exportcapacity(chunkframes, SREP_QVXA_BLK, timbre->numchannels) + 4 * VORAL_MAXTRACKS;
    double start = cputime();
    bool ok = true;
    for (int32_t done = 0; ok && done < timbre->numsamples; done += chunkframes) {
        int32_t count = timbre->numsamples - done < chunkframes ? timbre->numsamples - done : chunkframes;
        int32_t offsets[VORAL_MAXTRACKS] = {}, produced = 0;
        uint8_t* block = static_cast<uint8_t*>(galloc(capacity));
        ok = block &&
             exporttoblock(block, capacity, done, count, EXPORT_TRACKPREFIX, states, offsets, timbre, &produced) != 0;
        if (block) gfree(block);
    }
    double elapsed = cputime() - start;
    VORAL_freestates(states);
    return ok ? elapsed : -1;
}

}  // namespace

int main(int argc, char** argv) {
    // an optional argument shortens the signal (seconds), e.g. for callgrind
    const int32_t seconds = argc > 1 ? atoi(argv[1]) : 300;
    const int32_t frames = 44100 * (seconds > 0 && seconds <= 300 ? seconds : 300);
    std::vector<int16_t> tracks[2] = {adpcmtest::musiclike(frames, 1), adpcmtest::musiclike(frames, 2)};
    const double samples = 2.0 * frames;
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    timbre.numchannels = 2;
    timbre.numsamples = frames;
    timbre.samplerate = 44100;
    timbre.samples[0] = tracks[0].data();
    timbre.samples[1] = tracks[1].data();

    int32_t xasize, n64size;
    double xaencode, n64encode;
    uint8_t* xa = exportall(&timbre, SREP_QVXA_BLK, &xasize, &xaencode);
    uint8_t* n64 = exportall(&timbre, SREP_N64_BLK, &n64size, &n64encode);
    timbre.samplerep = SREP_QVXA_BLK;
    double xastream = streamexport(&timbre);
    if (!xa || !n64 || xastream < 0) return 1;
    // The bytes of the N64 export (frames, then each track's codebook), to
    // show that a change to the encoder's speed left its output alone.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](const uint8_t* bytes, int32_t size) {
        for (int32_t i = 0; i < size; i++) hash = (hash ^ bytes[i]) * 1099511628211ull;
    };
    mix(n64, n64size);
    for (int t = 0; t < 2; t++) mix(timbre.book[t], timbre.booksize[t]);
    report("encode QV-XA", xaencode, samples);
    report("  as streamed", xastream, samples);
    report("encode N64", n64encode, samples);
    // Of which the codebook design:
    double designstart = cputime();
    for (int t = 0; t < 2; t++) {
        int16_t book[N64_BOOKENTRIES];
        N64TABLES* tables;
        n64designbook(tracks[t].data(), frames, book, &tables);
        n64freetables(tables);
    }
    report("  N64 design", cputime() - designstart, samples);

    // Decoding, one track after the other.
    std::vector<int16_t> xaout[2], n64out[2];
    const int32_t xablocks = (frames + 27) / 28, n64frames = (frames + 15) / 16;
    for (int t = 0; t < 2; t++) {
        xaout[t].resize(static_cast<size_t>(xablocks) * 28);
        n64out[t].resize(static_cast<size_t>(n64frames) * 16);
    }
    double start = cputime();
    for (int t = 0; t < 2; t++) {
        int16_t h1 = 0, h2 = 0;
        qvxadecode(xablocks * 28, &h1, &h2, xa + static_cast<size_t>(t) * xablocks * 15, xaout[t].data());
    }
    double xadecode = cputime() - start;
    start = cputime();
    for (int t = 0; t < 2; t++) {
        int16_t book[N64_BOOKENTRIES];
        for (int i = 0; i < N64_BOOKENTRIES; i++)
            book[i] = static_cast<int16_t>(timbre.book[t][2 * i] << 8 | timbre.book[t][2 * i + 1]);
        N64TABLES* tables = static_cast<N64TABLES*>(galloc(sizeof(N64TABLES)));
        n64tablesfrombook(book, N64_NPRED, tables);
        int32_t state[N64_FRAMESAMPLES] = {};
        const uint8_t* in = n64 + static_cast<size_t>(t) * n64frames * N64_FRAMEBYTES;
        for (int32_t f = 0; f < n64frames; f++)
            n64decodeframe(in + static_cast<size_t>(f) * N64_FRAMEBYTES, &n64out[t][static_cast<size_t>(f) * 16], state,
                           tables);
        n64freetables(tables);
    }
    double n64decode = cputime() - start;
    report("decode QV-XA", xadecode, samples);
    report("decode N64", n64decode, samples);
    printf("N64 output FNV-1a: %016llx\n", static_cast<unsigned long long>(hash));
    printf("N64/QV-XA time: encode %.2f (against the streamed export), decode %.2f\n", n64encode / xastream,
           n64decode / xadecode);
    for (int t = 0; t < 2; t++) {
        xaout[t].resize(static_cast<size_t>(frames));
        n64out[t].resize(static_cast<size_t>(frames));
        printf("track %d SNR: QV-XA %.2f dB, N64 %.2f dB\n", t, adpcmtest::snrdb(tracks[t], xaout[t]),
               adpcmtest::snrdb(tracks[t], n64out[t]));
    }
    gfree(xa);
    gfree(n64);
    for (int t = 0; t < 2; t++) gfree(timbre.book[t]);
    return 0;
}
