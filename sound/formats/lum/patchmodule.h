// The operations of the LUM patch and bank modules, made for one platform
// and byte order each: they call the shared reader and writer with the
// module's platform code, byte order and file kind. The PSX forms decode
// their samples during info, since the loop of VAG data is known only
// once its block flags are read; their read has nothing left to do.
#pragma once
#include "sound/formats/lum/bankwriter.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/lum/patchreader.h"

template <int PLATFORM, int BIGENDIAN>
struct PATCHMODULE {
    static int is(GFILE* file) { return ispatch(file, PLATFORM); }

    static int open(SINSTANCE** instance, GFILE* file) { return openpatch(instance, file); }

    static int info(SINSTANCE* instance, SINFO** sinfo, int element) {
        if (!infoelementzero(sinfo, element)) return 0;
        if (!infopatch(instance, sinfo, PLATFORM, BIGENDIAN)) return 0;
        if (PLATFORM != PATCH_PSX) return 1;
        return readsamplesnow(sinfo, readpatch(instance, *sinfo));
    }

    static int read(SINSTANCE* instance, SINFO* sinfo, int element) {
        if (PLATFORM == PATCH_PSX) return 1;
        if (element != 0) {
            VORAL_reporterror("An attempt to read from an element other than 0 was made.");
            return 0;
        }
        return readpatch(instance, sinfo);
    }

    static int write(SINSTANCE* instance, SINFO* sinfo, int element) {
        if (element != 0) {
            VORAL_reporterror("A patch file can only contain element 0.");
            return 0;
        }
        return writepatchelement(instance, sinfo, 0, PLATFORM);
    }

    static int wclose(SINSTANCE* instance) { return wclosebank(instance, BIGENDIAN, PLATFORM, BANK_KIND_PATCH); }

    // An info whose samples could not be read hands back no SINFO.
    static int readsamplesnow(SINFO** sinfo, int result) {
        if (!result) {
            VORAL_freesinfo(*sinfo);
            *sinfo = nullptr;
        }
        return result;
    }
};

template <int PLATFORM, int BIGENDIAN>
struct BANKMODULE {
    static int is(GFILE* file) { return isbank(file, BIGENDIAN, PLATFORM); }

    static int open(SINSTANCE** instance, GFILE* file) { return openbank(instance, file, BIGENDIAN); }

    // An empty or absent element succeeds without a SINFO.
    static int info(SINSTANCE* instance, SINFO** sinfo, int element) {
        if (!infobank(instance, sinfo, element, PLATFORM, BIGENDIAN)) return 0;
        if (PLATFORM != PATCH_PSX || !*sinfo) return 1;
        return PATCHMODULE<PLATFORM, BIGENDIAN>::readsamplesnow(sinfo, readbank(instance, *sinfo, element));
    }

    static int read(SINSTANCE* instance, SINFO* sinfo, int element) {
        if (PLATFORM == PATCH_PSX) return 1;
        return readbank(instance, sinfo, element);
    }

    static int write(SINSTANCE* instance, SINFO* sinfo, int element) {
        return writepatchelement(instance, sinfo, element, PLATFORM);
    }

    static int wclose(SINSTANCE* instance) { return wclosebank(instance, BIGENDIAN, PLATFORM, BANK_KIND_BANK); }
};
