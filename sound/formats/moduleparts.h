// The parts every format module repeats: its about record built from a
// table, and its instance allocated and released with the registry's
// messages.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "sound/core/voralint.h"

// The score of a module that recognises its container but not the codec
// inside: below any reader that can decode the file, above no answer, so
// that the module still takes the file (and names what it holds) when no
// such reader is built.
constexpr int SCORE_CONTAINERONLY = 5;

// The score of a module that reads a file through a general decoding
// library: below every native module, so a native one always keeps a
// file it reads.
constexpr int SCORE_BRIDGE = 10;

// What a module's about record lists. The sets, element and timbre counts
// at the end default to what a single-sound module has.
struct MODULEABOUT {
    std::initializer_list<int8_t> importset2;
    std::initializer_list<int8_t> importreps;
    std::initializer_list<int8_t> exportset2;
    std::initializer_list<int8_t> exportreps;
    int32_t maxchannels;
    uint32_t aboutflags;
    const char* shortname;
    const char* longname;
    std::initializer_list<int8_t> importset1 = {};
    std::initializer_list<int8_t> exportset1 = {};
    int32_t maxelements = 1;
    int32_t maxtimbres = 1;
};

// A cleared SABOUT filled from `about` (lists end with 255), or null.
SABOUT* newmoduleabout(const MODULEABOUT& about);

// A cleared SINSTANCE on `file` through *instance: 1, or 0 with a message.
int newmoduleinstance(SINSTANCE** instance, GFILE* file, int32_t numelements);

// Releases an instance; `nullok` makes a null instance a success.
int releasemoduleinstance(SINSTANCE* instance, bool nullok);

// The instance calls of a module whose instance holds nothing but its
// file: open (one element to read), create (none yet), close (a null
// instance succeeds) and wclose.
int openmodule(SINSTANCE** instance, GFILE* file);
int createmodule(SINSTANCE** instance, GFILE* file);
int closemodule(SINSTANCE* instance);
int wclosemodule(SINSTANCE* instance);

// The start of a one-element module's info: clears *sinfo; 1 for element
// 0, else 0 with "An attempt to get info from an element other than 0 was
// made.".
int infoelementzero(SINFO** sinfo, int element);

// A cleared SINFO for a module's info, or null with "Couldn't allocate
// memory for an SINFO structure.". Release it with VORAL_freesinfo.
SINFO* newmodulesinfo();

// A private copy of `sinfo` for a writer to change, or null with
// "Couldn't allocate memory for SINFO structure.". Release it with
// VORAL_freesinfo.
SINFO* newsinfocopy(const SINFO* sinfo);
