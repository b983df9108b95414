// Reader of the "PT" patch header shared by LUM streams, patches and banks,
// and the identify/open/info/read/close steps the patch and bank modules
// call with their platform code and byte order.
#pragma once
#include <cstdint>

#include "sound/core/voralint.h"
#include "sound/formats/lum/lumcontainer.h"

// Tag values of the timbre being read, indexed by tag number.
struct TIMBRETAGS {
    int32_t value[256];
};

// Header walk: one SINFO with a timbre per timbre of the header at
// `position`. The caller owns the SINFO; *sinfo is null on failure.
int readpatchheader(SINSTANCE* instance, SINFO** sinfo, int platform, int bigendian, int32_t position);
int resettimbre(TIMBRETAGS* record, int platform);
int settimbre(SINSTANCE* instance, STIMBRE* timbre, const TIMBRETAGS* record, int32_t envelopeposition, int bigendian);
int readscaletable(GFILE* file, int32_t value, uint8_t** slot);

// Sample walk: imports every timbre's samples from the positions of the
// header at `position` into `sinfo`, made by readpatchheader from it.
int readpatchsamples(SINSTANCE* instance, SINFO* sinfo, int32_t position);
int readtracks(GFILE* file, STIMBRE* timbre, int32_t positions[VORAL_MAXTRACKS]);

// The sample data of every timbre of an element as the file stores it,
// one block a track in `encoded` and `encodedsize`, for a writer to store
// again as they are (`sinfo` made by the info of the same element; a
// patch has only element 0). Nothing is decoded, except VoxPak data,
// whose length only its frames tell. A timbre of a representation that
// stores its tracks interleaved gets no blocks. A timbre whose records give no
// envelope gets the default one back (the header walk lends it the
// envelope of the timbre before). 1, or 0 with a message.
int readpatchencoded(SINSTANCE* instance, SINFO* sinfo, int element);

// 1 when the timbre's track count is 1..4 and its sample count is one the
// file can hold, so both may size the track buffers; else 0 with a message.
int checktimbreshape(GFILE* file, const STIMBRE* timbre);

// Bank element addressing, from the element table read at open: the
// position of an element's patch header, or 0 for an empty or absent
// element.
int32_t bankelementoffset(const SINSTANCE* instance, int element);

// Module-level operations of the patch and bank modules.
int ispatch(GFILE* file, int platform);
int isbank(GFILE* file, int bigendian, int platform);
int openpatch(SINSTANCE** instance, GFILE* file);
int openbank(SINSTANCE** instance, GFILE* file, int bigendian);
int infopatch(SINSTANCE* instance, SINFO** sinfo, int platform, int bigendian);
int infobank(SINSTANCE* instance, SINFO** sinfo, int element, int platform, int bigendian);
int readpatch(SINSTANCE* instance, SINFO* sinfo);
int readbank(SINSTANCE* instance, SINFO* sinfo, int element);
int closepatch(SINSTANCE* instance);

// Writing side of the patch and bank modules: an instance with a writer
// context attached, and one element handed to that writer (the PSX forms
// store every timbre as vag_blk).
int createpatchwriter(SINSTANCE** instance, GFILE* file);
int writepatchelement(SINSTANCE* instance, const SINFO* sinfo, int element, int platform);
