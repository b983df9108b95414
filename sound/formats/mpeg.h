// The MPEG audio module (slot 5), import only.
#pragma once
#include <cstdint>

#include "sound/formats/formattable.h"

extern const VORALFORMAT mpegformat;

// Where the audio frames of the file start (-1: no run of frames) and the
// decoded samples a LAME tag drops before the sound mpeginfo described.
void mpegframerun(GFILE* file, int32_t* start, int32_t* skip);
