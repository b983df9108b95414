// Exporters of QV-XA, VAG and CD-XA sample data, rows of the export
// dispatcher. They encode with the block encoder of xaencode.h; each
// track's encoder memory stays in its compression state between ranges,
// so consecutive ranges encode one continuous signal.
#pragma once
#include "sound/codecs/samplecodec.h"

// QV-XA block: per track an optional 4-byte prefix (the track's history
// as two int16 little-endian, with EXPORT_TRACKPREFIX) and 15-byte blocks.
// Sets offsets; result -1.
SAMPLEEXPORTFN exportqvxablock;

// VAG: per track an optional zero lead-in block, 16-byte blocks whose
// flag bytes carry the loop marks of the track's state, and an optional
// end block; the stream form (first state's `streaming` set) has neither
// and flags every block 2. Result: the number of bytes written.
SAMPLEEXPORTFN exportvag;

// CD-XA sectors of 2336 bytes for one track (4032 frames a sector) and for
// two (2016), to files only. The range is filled up with silence to whole
// sectors; the first state's `cdxawriter` holds the sample rate (18900
// marks the sectors' coding byte). Result -1.
SAMPLEEXPORTFN exportcdxa;

// Bytes `frames` frames of `tracks` tracks take: QV-XA 15-byte blocks of
// 28 frames; VAG 16-byte blocks of 28 frames, lead-in and end block
// included.
int64_t qvxasize(int64_t frames, int64_t tracks);
int64_t vagsize(int64_t frames, int64_t tracks);
