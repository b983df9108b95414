// The conversion of one file argument into a ditty: read it in whatever
// format the library recognises, crop and fade it, stamp the reverb and
// QV-XA block compression into it and write it as a LUM PC stream.
#pragma once

struct DITTYSETTINGS {
    int crop;    // cut or pad every ditty to 140 seconds of mono samples
    int reverb;  // 0..127
};

// Prints every step and failure on standard output. Returns 1 when the
// ditty was written, 0 when this file failed; either way everything the
// conversion opened has been released.
int importditty(const char* argument, const DITTYSETTINGS& settings);
