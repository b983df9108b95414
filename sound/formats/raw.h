// The raw module: sample data only, described by the caller.
#pragma once
#include "sound/core/soundwindows.h"
#include "sound/formats/formattable.h"

extern const VORALFORMAT rawformat;

// The module's write of element `element`, its samples from the source's
// windows instead of the timbre's buffers when `source` is given: the same
// bytes, the same checks and messages.
int rawwritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source);
