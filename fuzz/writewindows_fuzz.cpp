// The window writers against the whole write on the same bytes, as voral
// convert uses them. The first two bytes choose the output (a format and a
// representation written from windows), the third and fourth describe a
// raw input as the windows harness reads them (0: the file is identified);
// the rest is the file. When a reader opens and the file written from its
// windows is finished, the whole read and write must succeed and give the
// same bytes: a window write never succeeds where the whole one fails, nor
// with other bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzzcommon.h"
#include "sound/formats/soundstream.h"
#include "support/gfile.h"

FUZZ_INITIALIZE

namespace {

struct OUTPUT {
    int format, samplerep;
};

const OUTPUT outputs[] = {
    {VORAL_FMT_WAVE, SREP_S16L_INT},     {VORAL_FMT_WAVE, SREP_U8_INT},       {VORAL_FMT_AIFF, SREP_S16B_INT},
    {VORAL_FMT_AIFF, SREP_S8_INT},       {VORAL_FMT_RAW, SREP_S16B_INT},      {VORAL_FMT_RAW, SREP_U8_INT},
    {VORAL_FMT_PCSTREAM, SREP_QVXA_BLK}, {VORAL_FMT_PCSTREAM, SREP_S16L_BLK}, {VORAL_FMT_PCSTREAM, SREP_S8_BLK},
};

// Element 0 of the input, described, its samples read whole when `whole`
// or else handed out by `reader`; everything closed on the way out.
struct SOURCE {
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    SOUNDREADER* reader = nullptr;

    bool open(const std::string& path, const FUZZRAW* raw, bool whole) {
        if (!(file = gopen(path.c_str()))) abort();
        int format = raw ? VORAL_FMT_RAW : VORAL_identify(file);
        // FFmpeg's formats are read whole; banks are not converted so
        if (format < 0 || format == FUZZ_FFMPEGFORMAT || VORAL_open(file, &instance, format) != 1) return false;
        if (!VORAL_info(instance, &sinfo, 0) || !sinfo) return false;
        if (raw) fuzzdescriberaw(&sinfo->timbre[0], raw);
        if (whole) return VORAL_read(instance, sinfo, 0) != 0;
        if (!(reader = VORAL_openreader(instance, sinfo))) return false;
        sinfo->timbre[0].numsamples = VORAL_readerframes(reader);
        return true;
    }
    ~SOURCE() {
        if (reader) VORAL_closereader(reader);
        if (sinfo) VORAL_freesinfo(sinfo);
        if (instance) VORAL_close(instance);
        if (file) gclose(file);
    }
};

int readnext(void* context, int32_t, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]) {
    return VORAL_readwindow(static_cast<SOUNDREADER*>(context), count, tracks);
}

// Writes the source as the output to the named scratch file: its bytes,
// with *ok whether the write and the close succeeded.
std::vector<uint8_t> write(SOURCE* source, const OUTPUT& output, const char* name, bool* ok) {
    std::string path = fuzzwrite(name, nullptr, 0);
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = nullptr;
    if (!file || VORAL_create(file, &instance, output.format) != 1) abort();
    source->sinfo->timbre[0].samplerep = int8_t(output.samplerep);
    SOUNDWINDOWS windows = {readnext, source->reader};
    int written = source->reader ? VORAL_writewindows(instance, source->sinfo, 0, &windows)
                                 : VORAL_write(instance, source->sinfo, 0);
    int closed = VORAL_wclose(instance);
    *ok = written && closed && gclose(file);
    if (!*ok) return {};
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) abort();
    std::vector<uint8_t> bytes;
    for (int c; (c = fgetc(in)) != EOF;) bytes.push_back(uint8_t(c));
    fclose(in);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const OUTPUT& output = outputs[(data[0] << 8 | data[1]) % (sizeof outputs / sizeof outputs[0])];
    FUZZRAW raw = {(data[2] - 1) % (VORAL_NUMSAMPLEREPS + 1), data[3] % 6, 8000};
    const FUZZRAW* description = data[2] ? &raw : nullptr;
    std::string path = fuzzwrite("input", data + 4, size - 4);
    fuzzarm(size);
    std::vector<uint8_t> windowed;
    bool ok = false;
    {
        SOURCE source;
        if (source.open(path, description, false)) windowed = write(&source, output, "windows.out", &ok);
    }
    if (ok) {
        SOURCE whole;
        bool wholeok = false;
        std::vector<uint8_t> bytes;
        if (whole.open(path, description, true)) bytes = write(&whole, output, "whole.out", &wholeok);
        if (!wholeok) {
            fprintf(stderr, "the window write succeeded where the whole one fails: %s\n", VORAL_lasterror());
            abort();
        }
        if (bytes != windowed) {
            size_t at = 0;
            while (at < bytes.size() && at < windowed.size() && bytes[at] == windowed[at]) at++;
            fprintf(stderr, "windows gave %zu bytes, the whole write %zu; they differ from byte %zu\n", windowed.size(),
                    bytes.size(), at);
            abort();
        }
    }
    fuzzdisarm();
    return 0;
}
