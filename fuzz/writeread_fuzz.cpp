// Write then read: an element built from the bytes is written by a module
// that writes and read back by the same module. The first bytes choose
// the module, the representation among those it exports, the timbre and
// track counts within its limits, the rate, the loop and the envelope;
// the rest are the samples. A write that succeeds must read back with the
// same timbres and tracks, and the lossless representations with the
// same samples.
#include <algorithm>
#include <vector>

#include "fuzz/fuzzcommon.h"
#include "sound/core/voralint.h"
#include "support/gmem.h"

namespace {

// Filled once by LLVMFuzzerInitialize and only read after that, so within a run the same first
// byte picks the same module.
std::vector<int> writers;

// Picked by data[3] modulo the 14 entries, so adding or reordering entries changes what a saved
// input means.
const int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 1, 4000, 96000, 192000, 65535, 2, 300};

// The representations whose samples must come back bit for bit. The 8-bit ones can be listed only
// because the harness clears the low byte of their samples before writing.
bool lossless(int samplerep) {
    switch (samplerep) {
    case SREP_S16L_INT:
    case SREP_S16B_INT:
    case SREP_S16L_BLK:
    case SREP_S16B_BLK:
    case SREP_S8_INT:
    case SREP_S8_BLK:
    case SREP_U8_INT: return true;
    default: return false;
    }
}

// Must cover every 8-bit representation that lossless() accepts: otherwise the low byte lost in
// the write would be reported as a mismatch.
bool eightbit(int samplerep) {
    return samplerep == SREP_S8_INT || samplerep == SREP_S8_BLK || samplerep == SREP_U8_INT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinit();
    // A module is taken only when it has all the bits of VORAL_OPS_WRITE; having some of them is
    // not enough.
    for (int format = 0; format < VORAL_NUMFORMATS; ++format)
        if ((VORAL_operations(format) & VORAL_OPS_WRITE) == VORAL_OPS_WRITE) writers.push_back(format);
    return 0;
}

// Builds the element, writes it, then reads it back and compares. Refused input and failed writes
// return 0 quietly; a mismatch prints a message and aborts, which is how libFuzzer learns of it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enum { HEADER = 8 };
    // An input of exactly 8 bytes is allowed and gives an element without samples.
    if (size < HEADER || size > (1 << 16) || writers.empty()) return 0;
    int format = writers[data[0] % writers.size()];
    SABOUT* about = VORAL_about(format);
    if (!about) abort();
    std::vector<int> reps;
    // A negative entry ends the list, here and in importreps below.
    for (int8_t rep : about->exportreps) {
        if (rep < 0) break;
        if (VORAL_hasexporter(rep)) reps.push_back(rep);
    }
    // the representations the module's own reader takes (the raw module
    // writes compressed forms it does not read)
    std::vector<int> readable;
    for (int8_t rep : about->importreps) {
        if (rep < 0) break;
        readable.push_back(rep);
    }
    // At most 4 timbres, since the loop switches are bits 0..3 of data[6] and the bits above them
    // hold the loop start.
    int maxtimbres = about->maxtimbres < 4 ? about->maxtimbres : 4;
    int maxchannels = about->maxchannels < VORAL_MAXTRACKS ? about->maxchannels : VORAL_MAXTRACKS;
    // The limits and both lists have been copied out by now; nothing below may use `about`.
    gfree(about);
    if (reps.empty() || maxtimbres < 1 || maxchannels < 1) return 0;

    int samplerep = reps[data[1] % reps.size()];
    // With limits of 4 and 4, data[2] = 0x35 gives 1 + 3 % 4 = 4 timbres and 1 + 53 % 4 = 2
    // tracks.
    int numtimbres = 1 + (data[2] >> 4) % maxtimbres;
    int channels = 1 + data[2] % maxchannels;
    int32_t rate = rates[data[3] % (sizeof rates / sizeof rates[0])];
    int reverb = data[4] & 0x7F;
    int envpoints = data[5] % (VORAL_MAXENVPOINTS + 1);
    const uint8_t* samples = data + HEADER;
    int32_t total = int32_t(size - HEADER) / 2;
    // Samples per track, rounded down. 108 input bytes leave 50 samples; for 2 timbres of 2 tracks
    // that is 12 each, and the last 2 samples go unused. A short input gives 0.
    int32_t pertimbre = total / numtimbres / channels;

    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    VORAL_initsinfo(sinfo);
    sinfo->numtimbres = uint8_t(numtimbres);
    for (int k = 0; k < numtimbres; ++k) {
        STIMBRE* t = &sinfo->timbre[k];
        t->numchannels = int8_t(channels);
        t->samplerate = rate;
        t->samplerep = int8_t(samplerep);
        t->reverb = int8_t(reverb);
        t->numsamples = pertimbre;
        // Called after the counts are set, since the timbre is all it is given. With no samples it
        // is skipped, and the copy loop below then never touches t->samples.
        if (pertimbre > 0) VORAL_allocsamples(t);
        for (int c = 0; c < channels; ++c)
            for (int32_t i = 0; i < pertimbre; ++i) {
                // The input holds one whole track after another, not interleaved. With 2 tracks of
                // 12 samples, timbre 1 track 0 starts at sample 24, which is byte 48 after the
                // header.
                const uint8_t* at = samples + 2 * ((int64_t(k) * channels + c) * pertimbre + i);
                int16_t value = int16_t(at[0] | at[1] << 8);
                // Only the high byte survives an 8-bit form, so 0x1234 is written as 0x1200 and
                // can be compared exactly.
                if (eightbit(samplerep)) value = int16_t(value & 0xFF00);
                t->samples[c][i] = value;
            }
        // the loop: none, or two points given as fractions of the length
        if (data[6] & (1 << k) && pertimbre > 0) {
            // The start is in sixteenths and the end in 256ths of the length: with 12 samples,
            // data[6] = 0x81 and data[7] = 192 give timbre 0 a loop from 6 to 9. Nothing orders
            // the two points, so an end at or before the start is tried as well.
            t->loopstart = int32_t(int64_t(data[6] >> 4) * pertimbre / 16);
            t->loopend = int32_t(int64_t(data[7]) * pertimbre / 256);
        }
        if (envpoints > 0) {
            t->numenvpoints = int8_t(envpoints);
            for (int p = 0; p < envpoints; ++p) {
                // Times rise from 0 and levels fall from 127: data[7] = 9 gives times 0, 100, 200
                // and levels 127, 112, 97. The same byte also sets the loop end.
                t->envelope[p].time = (data[7] + 1) * p * 10;
                t->envelope[p].level = 127 - p * 15;
            }
        }
    }

    // Armed only after the element is built, so the guard watches the write and the read back and
    // not the harness's own buffers.
    fuzzarm(size);
    std::string path = fuzzpath("written");
    GFILE* file = gwopen(path.c_str());
    if (!file) abort();
    SINSTANCE* instance = nullptr;
    int written = VORAL_create(file, &instance, format) > 0;
    if (written) {
        written = VORAL_write(instance, sinfo, 0);
        // The instance is closed even when the write failed, and a failing close turns a good
        // write into a failed one.
        if (!VORAL_wclose(instance)) written = 0;
    }
    // The file has to be closed before the read back opens it by its path.
    if (!gclose(file)) written = 0;

    // modules that only write (a game's own reader takes their files) are
    // checked for their write alone
    const unsigned reads = VORAL_OP_OPEN | VORAL_OP_INFO | VORAL_OP_READ | VORAL_OP_CLOSE;
    bool readsback =
        (VORAL_operations(format) & reads) == reads &&
        (format != VORAL_FMT_RAW || std::find(readable.begin(), readable.end(), samplerep) != readable.end());
    if (written && readsback) {
        FUZZRAW raw = {samplerep, channels, rate};
        SINFO* back = nullptr;
        // The raw module takes representation, channels and rate from its caller, so the written
        // values are handed over again. On success `back` belongs to this function.
        int ok = fuzzreadback(path, format, format == VORAL_FMT_RAW ? fuzzdescriberaw : nullptr, &raw, &back);
        if (!ok) {
            fprintf(stderr, "format %d, %s: the file written does not read back: %s\n", format,
                    VORAL_samplerepshortname(samplerep), VORAL_lasterror());
            abort();
        }
        // The timbre and track counts are checked before anything is indexed by them in the
        // element read back.
        if (back->numtimbres != numtimbres) {
            fprintf(stderr, "format %d: %d timbres written, %d read\n", format, numtimbres, back->numtimbres);
            abort();
        }
        for (int k = 0; k < numtimbres; ++k) {
            const STIMBRE& before = sinfo->timbre[k];
            const STIMBRE& after = back->timbre[k];
            if (after.numchannels != channels) {
                fprintf(stderr, "format %d: timbre %d: %d tracks written, %d read\n", format, k, channels,
                        after.numchannels);
                abort();
            }
            // Lossy forms are checked for their track count alone, and so is a timbre that the
            // reader returns in another representation.
            if (!lossless(samplerep) || after.samplerep != samplerep) continue;
            // A loop end above 0 lifts the demand for equal lengths; then only the samples that
            // both sides hold are compared.
            if (before.loopend <= 0 && after.numsamples != before.numsamples) {
                fprintf(stderr, "format %d, %s: timbre %d: %d samples written, %d read\n", format,
                        VORAL_samplerepshortname(samplerep), k, before.numsamples, after.numsamples);
                abort();
            }
            int32_t common = after.numsamples < before.numsamples ? after.numsamples : before.numsamples;
            for (int c = 0; c < channels; ++c)
                for (int32_t i = 0; i < common; ++i)
                    if (after.samples[c][i] != before.samples[c][i]) {
                        fprintf(stderr, "format %d, %s: timbre %d track %d sample %d: %d written, %d read\n", format,
                                VORAL_samplerepshortname(samplerep), k, c, i, before.samples[c][i],
                                after.samples[c][i]);
                        abort();
                    }
        }
        VORAL_freesinfo(back);
    }
    fuzzdisarm();
    VORAL_freesinfo(sinfo);
    return 0;
}
