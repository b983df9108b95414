// Throughput of the ADPCM block encoder and decoders on a song-sized
// signal: 5 minutes of 44.1 kHz stereo (two tracks of 13230000 samples),
// encoded (one track after the other, two and four tracks side by side)
// and decoded in each form. Prints seconds and million samples per
// second for each; a checksum of the output keeps the work from being
// optimised away and shows that runs agree. Times are the thread's CPU
// time, so that other work on the machine does not inflate them.
#include <time.h>

#include <cstdio>
#include <vector>

#include "sound/codecs/xa/xadecode.h"
#include "sound/codecs/xa/xaencode.h"
#include "sound/codecs/sampleexport.h"
#include "tests/sound/codecs/adpcmsignal.h"

namespace {

double cputime() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double seconds(double since) { return cputime() - since; }

SCOMPSTATE freshstate() {
    SCOMPSTATE s{};
    s.vagloopstart = s.vagloopend = -1;
    return s;
}

void report(const char* what, double elapsed, double samples, uint64_t check) {
    printf("%-14s %7.3f s CPU  %8.1f Msamples/s  (check %016llx)\n", what, elapsed, samples / elapsed / 1e6,
           static_cast<unsigned long long>(check));
}

}  // namespace

int main() {
    const int32_t frames = 44100 * 300;
    std::vector<int16_t> tracks[2] = {adpcmtest::musiclike(frames, 1), adpcmtest::musiclike(frames, 2)};
    const int32_t blocks = (frames + 27) / 28;
    const double samples = 2.0 * frames;

    struct FORM {
        const char* name;
        int form, mask;
    } forms[] = {{"QV-XA", ADPCM_FORM_QVXA, 15}, {"CD-XA", ADPCM_FORM_CDXA, 15}, {"VAG", ADPCM_FORM_VAG, 31}};

    for (const FORM& f : forms) {
        int bytes = adpcmblockbytes(f.form);
        std::vector<uint8_t> encoded[2];
        for (int t = 0; t < 2; t++) encoded[t].assign(static_cast<size_t>(blocks) * bytes, 0);
        double start = cputime();
        for (int t = 0; t < 2; t++) {
            SCOMPSTATE s = freshstate();
            adpcmencode(tracks[t].data(), encoded[t].data(), frames, &s, f.form, f.mask);
        }
        double encodetime = seconds(start);
        char label[32];
        snprintf(label, sizeof label, "encode %s", f.name);
        report(label, encodetime, samples, adpcmtest::fnv1a(encoded[0]) ^ adpcmtest::fnv1a(encoded[1]));

        // Both tracks side by side, as the stereo exporters run them.
        start = cputime();
        {
            SCOMPSTATE s[2] = {freshstate(), freshstate()};
            SCOMPSTATE* states[2] = {&s[0], &s[1]};
            const int16_t* in[2] = {tracks[0].data(), tracks[1].data()};
            uint8_t* out[2] = {encoded[0].data(), encoded[1].data()};
            adpcmencodetracks(2, in, out, frames, states, f.form, f.mask);
        }
        encodetime = seconds(start);
        snprintf(label, sizeof label, "encode %s x2", f.name);
        report(label, encodetime, samples, adpcmtest::fnv1a(encoded[0]) ^ adpcmtest::fnv1a(encoded[1]));

        // Four tracks side by side (the two songs twice), two chains in
        // two registers.
        {
            std::vector<uint8_t> more[2];
            for (int t = 0; t < 2; t++) more[t].assign(static_cast<size_t>(blocks) * bytes, 0);
            SCOMPSTATE s[4] = {freshstate(), freshstate(), freshstate(), freshstate()};
            SCOMPSTATE* states[4] = {&s[0], &s[1], &s[2], &s[3]};
            const int16_t* in[4] = {tracks[0].data(), tracks[1].data(), tracks[0].data(), tracks[1].data()};
            uint8_t* out[4] = {encoded[0].data(), encoded[1].data(), more[0].data(), more[1].data()};
            start = cputime();
            adpcmencodetracks(4, in, out, frames, states, f.form, f.mask);
            encodetime = seconds(start);
            snprintf(label, sizeof label, "encode %s x4", f.name);
            // The second pair's output, the same bytes as the first's.
            report(label, encodetime, 2 * samples, adpcmtest::fnv1a(more[0]) ^ adpcmtest::fnv1a(more[1]));
        }

        std::vector<int16_t> decoded(static_cast<size_t>(blocks) * 28);
        uint64_t check = 0;
        start = cputime();
        for (int t = 0; t < 2; t++) {
            if (f.form == ADPCM_FORM_QVXA) {
                int16_t h1 = 0, h2 = 0;
                qvxadecode(frames, &h1, &h2, encoded[t].data(), decoded.data());
            } else if (f.form == ADPCM_FORM_CDXA) {
                int32_t h1 = 0, h2 = 0;
                for (int32_t b = 0; b < blocks; b++)
                    cdxadecodeunit(&h2, &h1, &encoded[t][16 * static_cast<size_t>(b)],
                                   &decoded[28 * static_cast<size_t>(b)]);
            } else {
                SCOMPSTATE s = freshstate();
                int32_t loopstart, loopend;
                vagdecode(frames, &s, encoded[t].data(), decoded.data(), &loopstart, &loopend);
            }
            check = check * 31 + static_cast<uint16_t>(decoded[static_cast<size_t>(frames) / 2]);
        }
        snprintf(label, sizeof label, "decode %s", f.name);
        report(label, seconds(start), samples, check);
    }

    // The whole song through the export dispatcher as a stream writer
    // sends it: qvxa_blk chunks of 1/15 second with track prefixes.
    STIMBRE timbre;
    VORAL_initsound(&timbre);
    timbre.samplerep = SREP_QVXA_BLK;
    timbre.numchannels = 2;
    timbre.numsamples = frames;
    timbre.samplerate = 44100;
    timbre.samples[0] = tracks[0].data();
    timbre.samples[1] = tracks[1].data();
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 1;
    for (int t = 0; t < 2; t++) states[t]->streaming = 1;
    int32_t offsets[VORAL_MAXTRACKS];
    GFILE* file = gwopen("/dev/null");
    if (!file) return 1;
    double start = cputime();
    for (int32_t at = 0; at < frames; at += 2940) {
        int32_t n = frames - at < 2940 ? frames - at : 2940;
        if (!isexportsamples(file, nullptr, at, n, EXPORT_TRACKPREFIX, states, offsets, &timbre)) return 1;
    }
    report("export qvxa_blk", seconds(start), samples, static_cast<uint64_t>(states[0]->hist1));
    gclose(file);
    VORAL_freestates(states);
    return 0;
}
