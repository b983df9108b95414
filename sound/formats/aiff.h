// The AIFF/AIFC module (slot 0): 8-bit and 16-bit big-endian PCM in AIFF,
// DVI ADPCM ("ADP4") and uncompressed ("NONE") data in AIFF-C.
#pragma once
#include "sound/core/soundwindows.h"
#include "sound/formats/formattable.h"
#include "sound/formats/pcmrun.h"

extern const VORALFORMAT aiffformat;

// Where the frames of the element aiffinfo described lie: 1, or 0 when
// they cannot be read a window at a time.
int aiffpcmrun(GFILE* file, const STIMBRE* timbre, PCMRUN* run);

// Info and read of an AIFF file embedded in another file: they start at
// the file's current position (which must be the embedded "FORM") instead
// of seeking to its start. Info leaves the file just after the FORM.
int aiffinfohere(SINSTANCE* instance, SINFO** sinfo, int element);
int aiffreadhere(SINSTANCE* instance, SINFO* sinfo, int element);

// The module's write of element `element`, its samples from the source's
// windows instead of the timbre's buffers when `source` is given: the same
// bytes, the same checks and messages.
int aiffwritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source);
