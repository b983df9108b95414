// The VoxPak reader of the import dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Per track: decodes frames from the track's data (at positions[t] when it
// is not 0, else where the previous track's data ended) and stores frames
// first .. last. A range starting at 0 starts the decoder; later ranges
// continue it from the track's compression state, with the bit reader
// restarted on a byte boundary. Data that end inside a needed frame give
// "Couldn't read Vox-pak samples." after the whole frames before it.
SAMPLEREADFN readvoxpak;

// A decoded value as a 16-bit sample: saturated, else truncated toward
// zero; a value that is not a number gives 0.
int16_t vptosample(float value);
