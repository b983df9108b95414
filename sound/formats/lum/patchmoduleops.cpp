// Identify, open, info, read and close for the patch and bank modules, and
// the bank's element table.
#include <algorithm>
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/formats/lum/bankwriter.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/lum/patchreader.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

uint32_t getorder(const uint8_t* bytes, int n, int bigendian) { return bigendian ? getbe(bytes, n) : getle(bytes, n); }

// Bytes 0..11 of a bank: magic, version, 0, element count, and the first
// entry (version 2) or the data start (version 4).
bool readbankhead(GFILE* file, uint8_t head[12]) {
    memset(head, 0, 12);
    return gseek(file, 0) && gread(file, head, 12) > 0;
}

int32_t firstentryposition(const uint8_t head[12]) { return head[4] == 4 ? 20 : 12; }

// Where the bank entry at file position `entry` points: `distance` bytes
// on from the entry; -1 when that is past every position a file can have
// (the element cannot be there).
int32_t entrytarget(int64_t entry, uint32_t distance) {
    int64_t position = entry + distance;
    return position > INT32_MAX ? -1 : (int32_t)position;
}

// "PT" and the platform code at `position`.
bool ispatchheaderat(GFILE* file, int32_t position, int platform) {
    uint8_t preamble[8] = {};
    if (!gseek(file, position) || gread(file, preamble, 8) <= 0) return false;
    return preamble[0] == 'P' && preamble[1] == 'T' && preamble[2] == platform;
}

// Reads the entry table once at open, so that each element's info and read
// costs one seek to its patch instead of a trip to the head and the table.
// Entries past the end of the file are empty.
bool loadbanktable(SINSTANCE* instance, const uint8_t head[12], int32_t count, int bigendian) {
    GFILE* file = instance->file;
    int32_t first = firstentryposition(head);
    int64_t inside = ((int64_t)gsize(file) - first) / 4;
    int32_t held = (int32_t)std::max<int64_t>(0, std::min<int64_t>(count, inside));
    if (held == 0) return true;
    // table[0]: the entries held; table[1 + e]: the file position of element
    // e's patch (0: empty, or out of reach)
    int32_t* table = (int32_t*)galloc(4 * (1 + held));
    if (!table) {
        VORAL_reporterror("Couldn't allocate memory for the bank's element table.");
        return false;
    }
    // the file holds every entry read here, so a short read is a read error
    uint8_t* entries = (uint8_t*)(table + 1);
    if (!gseek(file, first) || gread(file, entries, 4 * held) != 4 * held) {
        gfree(table);
        VORAL_reporterror("Couldn't read the bank's element table.");
        return false;
    }
    for (int32_t e = 0; e < held; ++e) {
        uint32_t distance = getorder(entries + 4 * e, 4, bigendian);
        int32_t target = entrytarget((int64_t)first + 4 * e, distance);
        table[1 + e] = distance == 0 || target < 0 ? 0 : target;
    }
    table[0] = held;
    instance->modulepriv1 = (intptr_t)table;
    return true;
}

}  // namespace

int32_t bankelementoffset(const SINSTANCE* instance, int element) {
    const int32_t* table = (const int32_t*)instance->modulepriv1;
    if (!table || element < 0 || element >= table[0]) return 0;
    return table[1 + element];
}

int ispatch(GFILE* file, int platform) { return ispatchheaderat(file, 0, platform) ? 100 : 0; }

int isbank(GFILE* file, int bigendian, int platform) {
    uint8_t head[12];
    if (!readbankhead(file, head)) return 0;
    if (getbe(head, 4) != getbe((const uint8_t*)(bigendian ? "BNKb" : "BNKl"), 4)) return 0;
    if (head[4] == 4) {
        if (!gseek(file, 20)) return 0;
    } else if (head[4] != 2) {
        return 0;
    }
    if (getorder(head + 6, 2, bigendian) == 0) return 0;

    // the first non-empty entry decides, wherever the count ends
    for (;;) {
        int32_t entryposition = gtell(file);
        uint8_t entry[4];
        if (gread(file, entry, 4) != 4) return 0;
        uint32_t distance = getorder(entry, 4, bigendian);
        if (distance == 0) continue;
        int32_t target = entrytarget(entryposition, distance);
        return target >= 0 && ispatchheaderat(file, target, platform) ? 100 : 0;
    }
}

int openpatch(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 1); }

int openbank(SINSTANCE** instance, GFILE* file, int bigendian) {
    if (!newmoduleinstance(instance, file, 0)) return 0;
    uint8_t head[12];
    int32_t count = 0;
    if (readbankhead(file, head)) {
        count = (int32_t)getorder(head + 6, 2, bigendian);
        (*instance)->bankversion = head[4];
    }
    if (count == 0) {
        // a failed open hands back no instance, so nobody would release it
        gfree(*instance);
        *instance = nullptr;
        VORAL_reporterror("The bank file holds no elements.");
        return 0;
    }
    (*instance)->numelements = count;
    if (!loadbanktable(*instance, head, count, bigendian)) {
        gfree(*instance);
        *instance = nullptr;
        return 0;
    }
    return count;
}

int infopatch(SINSTANCE* instance, SINFO** sinfo, int platform, int bigendian) {
    return readpatchheader(instance, sinfo, platform, bigendian, 0);
}

int infobank(SINSTANCE* instance, SINFO** sinfo, int element, int platform, int bigendian) {
    *sinfo = nullptr;
    int32_t position = bankelementoffset(instance, element);
    if (position == 0) return 1;
    return readpatchheader(instance, sinfo, platform, bigendian, position);
}

int readpatch(SINSTANCE* instance, SINFO* sinfo) { return readpatchsamples(instance, sinfo, 0); }

int readbank(SINSTANCE* instance, SINFO* sinfo, int element) {
    int32_t position = bankelementoffset(instance, element);
    if (position == 0) {
        VORAL_reporterror("Can't read empty bank element.");
        return 0;
    }
    return readpatchsamples(instance, sinfo, position);
}

int closepatch(SINSTANCE* instance) {
    if (!instance) return 1;
    // a create closed without its wclose still holds the writer
    freebankwriter(instance->writer);
    instance->writer = nullptr;
    if (instance->modulepriv1) gfree((void*)instance->modulepriv1);
    instance->modulepriv1 = 0;
    if (!gfree(instance)) {
        VORAL_reporterror("Problem freeing SINSTANCE structure.");
        return 0;
    }
    return 1;
}

int createpatchwriter(SINSTANCE** instance, GFILE* file) {
    *instance = nullptr;
    SINSTANCE* made = (SINSTANCE*)galloc((int32_t)sizeof(SINSTANCE));
    if (!made) {
        VORAL_reporterror("Couldn't allocate memory needed for SINSTANCE structure.");
        return 0;
    }
    memset(made, 0, sizeof *made);
    made->file = file;
    made->writer = newbankwriter();
    if (!made->writer) {
        gfree(made);
        VORAL_reporterror("Couldn't allocate internal memory needed for bank writer.");
        return 0;
    }
    *instance = made;
    return 1;
}

int writepatchelement(SINSTANCE* instance, const SINFO* sinfo, int element, int platform) {
    if (platform != PATCH_PSX) return VORALI_envaddsinfo(instance->writer, sinfo, element);
    SINFO* copy = newsinfocopy(sinfo);
    if (!copy) return 0;
    for (int t = 0; t < timbresinuse(copy); t++) copy->timbre[t].samplerep = SREP_VAG_BLK;
    int result = VORALI_envaddsinfo(instance->writer, copy, element);
    VORAL_freesinfo(copy);
    return result;
}
