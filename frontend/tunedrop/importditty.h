// The conversion of one file argument into a ditty: read it in whatever
// format the library recognises, crop and fade it, stamp the reverb and
// QV-XA block compression into it and write it as a LUM PC stream.
#pragma once
#include <cstdint>
#include <string>

#include "sound/core/voral.h"

class DITTYOUTPUT;
class SOUNDBUDGET;

struct DITTYSETTINGS {
    int crop;    // cut or pad every ditty to 140 seconds of mono samples
    int reverb;  // 0..127
};

// Prints every step and failure on standard output. Returns 1 when the
// ditty was written, 0 when this file failed; either way everything the
// conversion opened has been released.
int importditty(const char* argument, const DITTYSETTINGS& settings);

// The same in two steps, for conversions that run side by side but must
// replace their targets in the order of the arguments: convertditty does
// all the work and leaves the finished ditty under its temporary name;
// commitditty then moves it over the target (or removes it, with the
// message, when it could not be finished) and returns what importditty
// returns. dropditty removes it without a word, for a ditty the run will
// not keep.
struct STAGEDDITTY {
    int converted = 0;  // "Done." was printed
    int finished = 0;   // and the file was completed and closed
    std::string temporary;
    std::string outputpath;
};
// `budget`, when given, is asked for the decoded sound's memory before the
// samples are read; a refusal ends the conversion as a failure without a
// message (the run no longer wants this ditty).
void convertditty(const char* argument, const DITTYSETTINGS& settings, DITTYOUTPUT& out, SOUNDBUDGET* budget,
                  STAGEDDITTY& staged);
int commitditty(const STAGEDDITTY& staged, DITTYOUTPUT& out);
void dropditty(const STAGEDDITTY& staged);

// The bytes of 16-bit samples the conversion of `sinfo` holds at its
// largest: the decoded tracks, and the cropped copy beside them.
int64_t decodedbytes(const SINFO& sinfo, const DITTYSETTINGS& settings);
