// VoxPak speed on a speech file: the whole track encoded frame by frame,
// then decoded, with the thread's CPU time per sample for each; the pitch
// search alone with the plain and the SSE2 kernel on the encoder's real
// subframes (their results must agree). Prints the stream's bytes per
// second of sound.
//   voxpak_bench speech.raw rate   (raw: mono int16 little-endian)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sound/codecs/voxpak/voxpak.h"
#include "sound/codecs/voxpak/voxpaklagsearch.h"

namespace {

// Counts only the CPU time of the calling thread, so time spent waiting or in other processes
// stays out of the results. Only the difference between two calls has a meaning.
double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: voxpak_bench speech.raw rate\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    std::vector<int16_t> samples;
    // Each sample is built from two bytes, low byte first: FF FF gives 65535, which becomes -1 as
    // int16_t. A lone last byte ends the loop and is dropped.
    uint8_t pair[2];
    while (fread(pair, 1, 2, f) == 2) samples.push_back(static_cast<int16_t>(pair[0] | pair[1] << 8));
    fclose(f);
    double rate = atof(argv[2]);
    // Samples after the last full frame are left out, and count follows the whole frames, so the
    // per-sample figures divide by what was really coded.
    size_t frames = samples.size() / VP_FRAME;
    double count = double(frames) * VP_FRAME;

    VPENCODER encoder;
    std::vector<uint8_t> stream;
    stream.reserve(samples.size());
    uint8_t bytes[VP_OUTBYTES];
    double start = cputime();
    vpencodestart(&encoder);
    for (size_t i = 0; i < frames; i++) {
        vpencodeframe(samples.data() + i * VP_FRAME, &encoder);
        // The same small buffer serves every frame, so its bytes are copied to the stream before
        // the next frame is encoded.
        int32_t n = vptakebytes(&encoder, bytes);
        stream.insert(stream.end(), bytes, bytes + n);
    }
    // Bits still held after the last frame reach the stream only through this flush and one more
    // take.
    vpflushbits(&encoder);
    int32_t n = vptakebytes(&encoder, bytes);
    stream.insert(stream.end(), bytes, bytes + n);
    stream.push_back(0);
    double encodetime = cputime() - start;

    VPDECODER decoder;
    uint64_t check = 0;
    start = cputime();
    vpdecodestart(&decoder, stream.data(), static_cast<int64_t>(stream.size()));
    for (size_t i = 0; i < frames; i++) {
        vpdecodeframe(&decoder);
        uint32_t word;
        memcpy(&word, decoder.e + VP_HISTORY + i % VP_FRAME, sizeof word);
        // The checksum uses the decoded data, and its printed value lets two runs be compared.
        // Unsigned overflow simply wraps.
        check = check * 31 + word;
    }
    double decodetime = cputime() - start;

    printf("samples %.0f (%.1f s at %.0f Hz), %zu bytes: %.4f bytes per sample, %.0f bytes per second\n", count,
           count / rate, rate, stream.size(), stream.size() / count, stream.size() / (count / rate));
    printf("encode %7.3f s CPU  %7.1f ns per sample\n", encodetime, encodetime / count * 1e9);
    printf("decode %7.3f s CPU  %7.1f ns per sample  (check %016llx)\n", decodetime, decodetime / count * 1e9,
           static_cast<unsigned long long>(check));

    // The pitch search on subframes of the speech against the history the
    // encoder kept.
    VPENCODER probe;
    vpencodestart(&probe);
    std::vector<float> histories, targets;
    for (size_t i = 0; i < frames && i < 2000; i++) {
        // The history is copied before this frame is encoded, so it pairs with the target taken
        // from the frame's first VP_SUBFRAME samples. Each frame thus gives one search.
        histories.insert(histories.end(), probe.history, probe.history + VP_HISTORY);
        for (int n2 = 0; n2 < VP_SUBFRAME; n2++) targets.push_back(samples[i * VP_FRAME + n2]);
        vpencodeframe(samples.data() + i * VP_FRAME, &probe);
        probe.nbytes = 0;
    }
    size_t searches = targets.size() / VP_SUBFRAME;
    const struct {
        const char* name;
        VPLAGSEARCH kernel;
    } kernels[] = {
        {"plain", vplagsearchplain},
#if VORAL_SSE2
        {"sse2", vplagsearchsse2}
#endif
    };
    std::vector<double> first;
    for (const auto& k : kernels) {
        // One slot for each index from 0 to VP_MAXLAG per search. The vector starts at zero, so
        // slots that a kernel leaves alone compare equal.
        std::vector<double> all(searches * (VP_MAXLAG + 1));
        start = cputime();
        for (int repeat = 0; repeat < 4; repeat++)
            for (size_t s = 0; s < searches; s++)
                k.kernel(histories.data() + s * VP_HISTORY, targets.data() + s * VP_SUBFRAME,
                         all.data() + s * (VP_MAXLAG + 1));
        double t = cputime() - start;
        // The first kernel's results are the reference. The comparison is bit for bit, so even 0.0
        // against -0.0 counts as a difference; it is printed but leaves the exit status at 0.
        bool same = first.empty() || memcmp(first.data(), all.data(), all.size() * sizeof(double)) == 0;
        if (first.empty()) first = all;
        printf("lag search %-5s %7.1f ns per subframe sample%s\n", k.name, t / (4.0 * searches * VP_SUBFRAME) * 1e9,
               same ? "" : "  RESULTS DIFFER");
    }
    return 0;
}
