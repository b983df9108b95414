// The about record and instance every format module builds.
#include "sound/formats/moduleparts.h"

#include <cstring>

#include "support/gmem.h"

namespace {

// Stores the codes in order and closes the list with 255, which an int8_t holds as -1. An empty
// list becomes the terminator alone, and `list` needs room for one entry more than `codes` has.
void filllist(int8_t* list, std::initializer_list<int8_t> codes) {
    int n = 0;
    for (int8_t code : codes) list[n++] = code;
    list[n] = (int8_t)255;
}

}  // namespace

SABOUT* newmoduleabout(const MODULEABOUT& about) {
    SABOUT* record = (SABOUT*)galloc((int32_t)sizeof(SABOUT));
    if (!record) {
        VORAL_reporterror("Couldn't allocate memory for SABOUT structure.");
        return nullptr;
    }
    memset(record, 0, sizeof *record);
    filllist(record->importset1, about.importset1);
    filllist(record->importset2, about.importset2);
    filllist(record->importreps, about.importreps);
    filllist(record->exportset1, about.exportset1);
    filllist(record->exportset2, about.exportset2);
    filllist(record->exportreps, about.exportreps);
    record->maxelements = about.maxelements;
    record->maxtimbres = about.maxtimbres;
    record->maxchannels = about.maxchannels;
    record->aboutflags = about.aboutflags;
    // The copy stops one byte short of the field, so the last byte keeps its zero from the memset
    // and an overlong name is cut but still terminated.
    strncpy(record->shortname, about.shortname, sizeof record->shortname - 1);
    strncpy(record->longname, about.longname, sizeof record->longname - 1);
    return record;
}

// On failure *instance is left null. The file handle is only stored here, and
// releasemoduleinstance does not close it.
int newmoduleinstance(SINSTANCE** instance, GFILE* file, int32_t numelements) {
    *instance = (SINSTANCE*)galloc((int32_t)sizeof(SINSTANCE));
    if (!*instance) {
        VORAL_reporterror("Couldn't allocate memory for a SINSTANCE structure.");
        return 0;
    }
    memset(*instance, 0, sizeof **instance);
    (*instance)->file = file;
    (*instance)->numelements = numelements;
    return 1;
}

// `nullok` decides what a null instance means: success for closemodule, a reported failure for
// wclosemodule.
int releasemoduleinstance(SINSTANCE* instance, bool nullok) {
    if (!instance && nullok) return 1;
    if (!instance || !gfree(instance)) {
        VORAL_reporterror("Problem freeing SINSTANCE structure.");
        return 0;
    }
    return 1;
}

int openmodule(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 1); }

// A file being written starts with 0 elements, whereas openmodule counts the single element 0.
int createmodule(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 0); }

int closemodule(SINSTANCE* instance) { return releasemoduleinstance(instance, true); }

int wclosemodule(SINSTANCE* instance) { return releasemoduleinstance(instance, false); }

// Clears *sinfo before the check, so a caller such as cdxainfo can return 0 at any later step and
// still leave null there.
int infoelementzero(SINFO** sinfo, int element) {
    *sinfo = nullptr;
    if (element == 0) return 1;
    VORAL_reporterror("An attempt to get info from an element other than 0 was made.");
    return 0;
}

SINFO* newmodulesinfo() {
    SINFO* sinfo = (SINFO*)galloc((int32_t)sizeof(SINFO));
    if (!sinfo) {
        VORAL_reporterror("Couldn't allocate memory for an SINFO structure.");
        return nullptr;
    }
    VORAL_initsinfo(sinfo);
    return sinfo;
}

// The caller owns the copy and may change it, as marlvagstreamwrite does with samplerep. When
// copysinfo fails, the new block is released before null is returned.
SINFO* newsinfocopy(const SINFO* sinfo) {
    SINFO* copy = (SINFO*)galloc((int32_t)sizeof(SINFO));
    if (!copy || !copysinfo(copy, sinfo)) {
        if (copy) gfree(copy);
        VORAL_reporterror("Couldn't allocate memory for SINFO structure.");
        return nullptr;
    }
    return copy;
}
