// Instance and about-record helpers shared by the three LUM stream modules.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "sound/core/voralint.h"

struct STREAMABOUT {
    std::initializer_list<int8_t> importset2;
    std::initializer_list<int8_t> importreps;
    std::initializer_list<int8_t> exportset2;
    std::initializer_list<int8_t> exportreps;
    int32_t maxchannels;
    uint32_t aboutflags;
    const char* shortname;
    const char* longname;
};

// A cleared SABOUT filled from `about` (lists end with 255), or null.
SABOUT* newstreamabout(const STREAMABOUT& about);

// A cleared SINSTANCE on `file` through *instance: 1, or 0 with a message.
int newstreaminstance(SINSTANCE** instance, GFILE* file, int32_t numelements);

// Releases an instance; `nullok` makes a null instance a success.
int releasestreaminstance(SINSTANCE* instance, bool nullok);
