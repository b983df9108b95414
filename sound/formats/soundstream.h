// Conversions a window at a time: the reader of a sound's frames in order
// for the formats whose frames can be read so, and the writer of the files
// whose samples can come from windows (sound/core/soundwindows.h): the LUM
// PC stream, and Wave, AIFF and raw files of interleaved PCM.
#pragma once
#include <cstdint>

#include "sound/core/soundwindows.h"
#include "sound/core/voral.h"

struct SOUNDREADER;

// A reader of the element VORAL_info described in `sinfo` (one timbre),
// positioned at its first frame; null when this file is read as a whole
// sound (a format or a representation that does not stream, a file that
// does not hold every frame the header promises: VORAL_read then gives
// the reason). Nothing is reported.
SOUNDREADER* VORAL_openreader(SINSTANCE* instance, const SINFO* sinfo);

// The frames the reader hands on: the timbre's numsamples, except for a raw
// file, whose length its read works out from the file's size (the caller
// sets numsamples to it).
int32_t VORAL_readerframes(const SOUNDREADER* reader);

// The next `count` frames into tracks[0 .. numchannels-1]. Returns 1, or 0
// with the reader's message (a file that fails part way through).
int VORAL_readwindow(SOUNDREADER* reader, int32_t count, int16_t* tracks[VORAL_MAXTRACKS]);

void VORAL_closereader(SOUNDREADER* reader);

// Whether VORAL_writewindows can write files of the format, in at least
// one of its representations.
int VORAL_canwritewindows(int format);

// Whether VORAL_writewindows can write files of the format in the
// representation.
int VORAL_canwritewindowsas(int format, int samplerep);

// VORAL_write of element `element` described by `sinfo`, whose samples come
// from `source` instead of its buffers: the same bytes, the same checks and
// messages. The source is asked for the frames in order, a window at a
// time, and its failure is the write's (with the source's message).
int VORAL_writewindows(SINSTANCE* instance, SINFO* sinfo, int element, const SOUNDWINDOWS* source);
