// One file read through FFmpeg's libraries: the probe, the decode of its
// best audio stream to 16-bit tracks (more than two channels mixed down to
// two, as the ffmpeg command line's -ac 2 does), and the names of what the
// file holds. The only code that sees FFmpeg's own headers is this unit
// and the loader of the libraries (ffmpegapi.h); each entry point loads
// the libraries the first time it needs them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "support/gfile.h"

enum { FFMPEG_MAXTRACKS = 2, FFMPEG_NAMESIZE = 48 };

// The sound decoded from one file. The tracks are galloc blocks of
// numsamples samples each (null for an empty sound); whoever takes them
// out sets them to null.
struct FFMPEGSOUND {
    int16_t* tracks[FFMPEG_MAXTRACKS];
    int32_t numsamples;
    int32_t numchannels;
    int32_t samplerate;
    char container[FFMPEG_NAMESIZE];  // "MP4/M4A"
    char codec[FFMPEG_NAMESIZE];      // "AAC LC"
};

// What FFmpeg's probe makes of a file: a container of the known ones with
// an audio stream, one that fails to open (damaged: decoding it gives the
// message why), or nothing of its (also a container without audio, and
// every file when the libraries cannot be loaded). The file is left at an
// unknown position.
enum { FFMPEG_NOTRECOGNISED, FFMPEG_AUDIO, FFMPEG_DAMAGED };
int ffmpegrecognises(GFILE* file);

// Decodes the file's best audio stream into *sound: 1, or 0 with a message
// and nothing kept.
int ffmpegdecode(GFILE* file, FFMPEGSOUND* sound);

// Releases the tracks still held; the names and counts stay.
void ffmpegreleasetracks(FFMPEGSOUND* sound);

// The most one allocation of FFmpeg's may take (128 MiB unless set).
void ffmpegallocationlimit(size_t bytes);

// What this build reads through FFmpeg, as comma-separated names of
// containers and of codecs, e.g. "FLAC, Ogg, MP4/M4A"; "none (why)" and
// "none" when the libraries cannot be loaded.
void ffmpegcontainerlist(char* text, int size);
void ffmpegcodeclist(char* text, int size);
