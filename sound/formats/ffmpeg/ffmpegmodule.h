// The FFmpeg module (slot 2): audio files of every kind FFmpeg's libraries
// read, decoded to 16-bit tracks. Built only with VORAL_FFMPEG.
#pragma once

#include <cstddef>

#include "sound/formats/formattable.h"

enum { VORAL_FMT_FFMPEG = 2 };

extern const VORALFORMAT ffmpegformat;

// "MP4/M4A, AAC LC": the container and codec of the file an instance of
// this module has described (after VORAL_info), written into `text`; null
// before that or for an instance of another module.
const char* ffmpegdescription(const SINSTANCE* instance, char* text, int size);

// The most one allocation of FFmpeg's libraries may take: 128 MiB, which
// no file of the formats read needs, unless a caller with a budget of its
// own (the fuzz harnesses) sets less. A larger request fails as an
// allocation failure.
void ffmpegmaxallocation(size_t bytes);

// What this build reads through FFmpeg: comma-separated container names
// and codec names, each written into a buffer of `size` bytes.
void ffmpegreadable(char* containers, char* codecs, int size);
