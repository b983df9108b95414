// The VoxPak exporter of the export dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Per track: with option bit 0x40 a marker byte (1 for a range starting
// at 0, else 0); the frames of the range, the last one filled up with
// zeros; the last partly filled byte. One 0 byte closes the call's output.
// offsets[t] is where track t's bytes start. Returns the bytes written.
SAMPLEEXPORTFN exportvoxpak;

// The bytes exportvoxpak is expected to write for `frames` frames of
// `tracks` tracks (0.4 a sample): an estimate, which short sounds and
// noisy input exceed.
int64_t voxpaksize(int64_t frames, int64_t tracks);

// The most bytes exportvoxpak can write for `count` frames of `tracks`
// tracks with per-track markers: a bound, not an estimate.
int64_t voxpakworstcase(int64_t count, int tracks);
