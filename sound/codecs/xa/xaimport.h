// Readers of QV-XA, VAG and CD-XA sample data, rows of the import
// dispatcher. They decode with the codecs of xadecode.h and carry each
// track's history in its compression state from one range to the next.
#pragma once
#include "sound/codecs/samplecodec.h"

// QV-XA interleaved: mono blocks of 15 bytes or stereo blocks of 30.
SAMPLEREADFN readqvxainterleaved;

// QV-XA block: each track a run of mono 15-byte blocks.
SAMPLEREADFN readqvxablock;

// VAG: each track a run of 16-byte blocks. The first loop start (flag 6)
// and loop end (flag 3) found go into the first track's state.
SAMPLEREADFN readvag;

// CD-XA: whole 2336-byte sectors, 4032 frames each for one track and 2016
// for two.
SAMPLEREADFN readcdxa;
