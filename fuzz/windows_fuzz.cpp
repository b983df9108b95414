// The window reader against the whole read on the same bytes. The first
// two bytes choose the window size (1 .. 8192 frames), the third the input
// kind (0: the file is identified, as tunedrop does; else a raw file of
// representation byte - 1 and the channel count of the fourth byte); the
// rest is the file. When the reader opens, the frames of every window must
// equal the whole read's, or a window must fail: a reader never succeeds
// with other samples or a length the whole read does not give.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzcommon.h"
#include "sound/formats/soundstream.h"
#include "support/gfile.h"

FUZZ_INITIALIZE

namespace {

struct OPENED {
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    ~OPENED() {
        if (sinfo) VORAL_freesinfo(sinfo);
        if (instance) VORAL_close(instance);
        if (file) gclose(file);
    }
};

// Element 0 of a file of one element, described: false where tunedrop
// would stop before reading.
bool openone(const std::string& path, const FUZZRAW* raw, OPENED* opened) {
    opened->file = gopen(path.c_str());
    if (!opened->file) abort();
    int format = raw ? VORAL_FMT_RAW : VORAL_identify(opened->file);
    // FFmpeg's formats are read whole
    if (format < 0 || format == FUZZ_FFMPEGFORMAT) return false;
    int elements = VORAL_open(opened->file, &opened->instance, format);
    if (elements != 1 || !VORAL_info(opened->instance, &opened->sinfo, 0) || !opened->sinfo) return false;
    if (raw) fuzzdescriberaw(&opened->sinfo->timbre[0], raw);
    return true;
}

// The reader's frames in windows of `window`: false when a window fails.
bool readwindows(SOUNDREADER* reader, int channels, int32_t window, std::vector<int16_t> tracks[VORAL_MAXTRACKS]) {
    int32_t frames = VORAL_readerframes(reader);
    if (frames < 0 || channels < 1 || channels > VORAL_MAXTRACKS) {
        fprintf(stderr, "reader of %d frames, %d tracks\n", frames, channels);
        abort();
    }
    for (int t = 0; t < channels; t++) tracks[t].assign(size_t(frames), 0);
    for (int32_t start = 0; start < frames; start += window) {
        int32_t count = frames - start < window ? frames - start : window;
        int16_t* pointers[VORAL_MAXTRACKS] = {};
        for (int t = 0; t < channels; t++) pointers[t] = tracks[t].data() + start;
        if (!VORAL_readwindow(reader, count, pointers)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t window = 1 + (data[0] << 8 | data[1]) % 8192;
    FUZZRAW raw = {(data[2] - 1) % (VORAL_NUMSAMPLEREPS + 1), data[3] % 6, 8000};
    const FUZZRAW* description = data[2] ? &raw : nullptr;
    std::string path = fuzzwrite("input", data + 4, size - 4);
    fuzzarm(size);
    std::vector<int16_t> tracks[VORAL_MAXTRACKS];
    int channels = 0;
    bool windowed = false;
    {
        OPENED opened;
        if (!openone(path, description, &opened)) {
            fuzzdisarm();
            return 0;
        }
        SOUNDREADER* reader = VORAL_openreader(opened.instance, opened.sinfo);
        if (!reader) {
            fuzzdisarm();
            return 0;
        }
        channels = opened.sinfo->timbre[0].numchannels;
        windowed = readwindows(reader, channels, window, tracks);
        VORAL_closereader(reader);
    }
    if (windowed) {
        OPENED whole;
        if (!openone(path, description, &whole) || !VORAL_read(whole.instance, whole.sinfo, 0)) {
            fprintf(stderr, "the windows succeeded where the whole read fails: %s\n", VORAL_lasterror());
            abort();
        }
        const STIMBRE& timbre = whole.sinfo->timbre[0];
        fuzzchecktimbre(timbre);
        if (timbre.numchannels != channels || size_t(timbre.numsamples) != tracks[0].size()) {
            fprintf(stderr, "windows gave %d x %zu frames, the whole read %d x %d\n", channels, tracks[0].size(),
                    timbre.numchannels, timbre.numsamples);
            abort();
        }
        for (int t = 0; t < channels; t++) {
            for (size_t i = 0; i < tracks[t].size(); i++) {
                if (tracks[t][i] != timbre.samples[t][i]) {
                    fprintf(stderr, "track %d frame %zu: window %d, whole %d\n", t, i, tracks[t][i],
                            timbre.samples[t][i]);
                    abort();
                }
            }
        }
    }
    fuzzdisarm();
    return 0;
}
