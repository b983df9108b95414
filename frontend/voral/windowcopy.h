// An element converted a window at a time: its frames read in order while
// the output is written, so that no length of sound is ever held whole.
#pragma once
#include <string>

#include "sound/core/resamplewindows.h"
#include "sound/core/soundwindows.h"
#include "sound/core/voral.h"
#include "sound/formats/soundstream.h"

// The reader's frames as windows; `failed` tells a read that failed part
// way through from a failed write.
struct READERWINDOWS {
    explicit READERWINDOWS(SOUNDREADER* reader);
    SOUNDREADER* reader;
    bool failed = false;
    SOUNDWINDOWS windows;
};

// Windows brought to `rate` (-R, 0: none; interpolated with --hq), then
// to at most `most` samples (-L, 0: none), the timbre's header changed as
// the whole-sound filters change it.
struct RESIZEDWINDOWS {
    RESIZEDWINDOWS() = default;
    RESIZEDWINDOWS(const RESIZEDWINDOWS&) = delete;
    RESIZEDWINDOWS& operator=(const RESIZEDWINDOWS&) = delete;
    ~RESIZEDWINDOWS();
    // 1 with `source` the windows to write, or 0 after the resampler's
    // error (the timbre then as the last step that succeeded left it).
    int open(STIMBRE* timbre, int32_t rate, bool interpolate, int32_t most, const SOUNDWINDOWS* frames);
    RESAMPLEDWINDOWS* resampled = nullptr;
    RESAMPLEDWINDOWS* fitted = nullptr;
    const SOUNDWINDOWS* source = nullptr;
};

enum WINDOWCOPY { WINDOWS_COPIED, WINDOWS_READFAILED, WINDOWS_WRITEFAILED };

// Writes element 0 of the output, described by `sinfo` (in the output's
// representation), from the source's windows, with the progress lines of
// reading the input and writing the output: the reading line follows the
// windows, the writing line ends when the last of them is written. On a
// failure the last error says why, and nothing is printed.
WINDOWCOPY voral_copywindows(const SOUNDWINDOWS* source, const READERWINDOWS& input, SINSTANCE* output, SINFO* sinfo,
                             const std::string& inpath, const std::string& outpath);
