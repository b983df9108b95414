// The format table: the record of a module's operations and the 20 slots
// the registry's public calls dispatch through.
#pragma once
#include "sound/core/voralint.h"

// The nine operations of a format module, in slot order (any may be null),
// and the file name extensions its files carry.
struct VORALFORMAT {
    /* about  */ SABOUT* (*about)(void);
    /* is     */ int (*is)(GFILE* file);
    /* open   */ int (*open)(SINSTANCE** instance, GFILE* file);
    /* info   */ int (*info)(SINSTANCE* instance, SINFO** sinfo, int element);
    /* read   */ int (*read)(SINSTANCE* instance, SINFO* sinfo, int element);
    /* close  */ int (*close)(SINSTANCE* instance);
    /* create */ int (*create)(SINSTANCE** instance, GFILE* file);
    /* write  */ int (*write)(SINSTANCE* instance, SINFO* sinfo, int element);
    /* wclose */ int (*wclose)(SINSTANCE* instance);
    // Lower case, without the dot, separated by single spaces: "aif aiff
    // aifc"; null for a format whose files have none of their own.
    /* extensions */ const char* extensions;
    // A module that reads its files through a library of another project
    // (a bridge): the one score its `is` gives a file it takes. Asking it
    // may cost loading that library, so the registry asks it last, and
    // only when that score can still win the file. 0 for every module
    // that reads its files itself.
    int bridgescore = 0;
};

// The 20 slots, assembled in formattable.cpp; an empty slot is null.
extern const VORALFORMAT* const voralformats[VORAL_NUMFORMATS];

// Tests may replace the table to drive the registry with stub modules;
// null restores the built-in table.
void VORALI_setformattable(const VORALFORMAT* const* table);
const VORALFORMAT* VORALI_format(int format);
