// Identify, open, info, read and close for the patch and bank modules, and
// the bank's element table.
#include <cstring>

#include "sound/core/sinfobounds.h"
#include "sound/formats/bankwriter.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/patchreader.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

// The same two count bytes 00 03 give 3 in a big-endian bank and 768 in a little-endian one.
uint32_t getorder(const uint8_t* bytes, int n, int bigendian) { return bigendian ? getbe(bytes, n) : getle(bytes, n); }

// Bytes 0..11 of a bank: magic, version, 0, element count, and the first
// entry (version 2) or the data start (version 4).
bool readbankhead(GFILE* file, uint8_t head[12]) {
    // Any read of at least one byte succeeds, so the clearing matters: bytes a short file lacks
    // read as 0, and a count cut off this way comes out as no elements.
    memset(head, 0, 12);
    return gseek(file, 0) && gread(file, head, 12) > 0;
}

// Any version but 4 gets the 12-byte layout; only isbank turns other versions away.
int32_t firstentryposition(const uint8_t head[12]) { return head[4] == 4 ? 20 : 12; }

// "PT" and the platform code at `position`.
bool ispatchheaderat(GFILE* file, int32_t position, int platform) {
    // Cleared because a read of fewer than 3 bytes still goes on to the comparison.
    uint8_t preamble[8] = {};
    if (!gseek(file, position) || gread(file, preamble, 8) <= 0) return false;
    return preamble[0] == 'P' && preamble[1] == 'T' && preamble[2] == platform;
}

}  // namespace

// File position of an element's patch header, or 0 when the element is out of range, empty or
// unreadable. 0 cannot be a real position, since entries start at byte 12 or later. Each distance
// counts from its own entry, not from the file's start: in a version 2 bank, element 3 has its
// entry at 12 + 4 * 3 = 24, and a distance of 100 puts its header at 124.
int32_t bankelementoffset(SINSTANCE* instance, int element, int bigendian) {
    GFILE* file = instance->file;
    uint8_t head[12];
    if (!readbankhead(file, head)) return 0;
    int32_t count = (int32_t)getorder(head + 6, 2, bigendian);
    if (element < 0 || element >= count) return 0;
    int32_t entryposition = firstentryposition(head) + 4 * element;
    uint8_t entry[4];
    if (!gseek(file, entryposition) || gread(file, entry, 4) != 4) return 0;
    uint32_t distance = getorder(entry, 4, bigendian);
    if (distance == 0) return 0;
    // Added in 64 bits because the distance may use all 32 bits and would overflow an int32_t.
    int64_t position = (int64_t)entryposition + distance;
    // past every position a file can have: the element cannot be there
    if (position > INT32_MAX) return 0;
    return (int32_t)position;
}

int ispatch(GFILE* file, int platform) { return ispatchheaderat(file, 0, platform) ? 100 : 0; }

int isbank(GFILE* file, int bigendian, int platform) {
    uint8_t head[12];
    if (!readbankhead(file, head)) return 0;
    // Both sides go through getbe, so this compares the four magic bytes in file order on any
    // platform; only the magic's last letter tells the two byte orders apart.
    if (getbe(head, 4) != getbe((const uint8_t*)(bigendian ? "BNKb" : "BNKl"), 4)) return 0;
    if (head[4] == 4) {
        // A version 2 bank needs no seek: reading the 12-byte head has left the file at its first
        // entry.
        if (!gseek(file, 20)) return 0;
    } else if (head[4] != 2) {
        return 0;
    }
    if (getorder(head + 6, 2, bigendian) == 0) return 0;

    // the first non-empty entry decides, wherever the count ends
    for (;;) {
        // Taken before the entry is read, because the distance counts from the entry's first byte.
        int32_t entryposition = gtell(file);
        uint8_t entry[4];
        if (gread(file, entry, 4) != 4) return 0;
        uint32_t distance = getorder(entry, 4, bigendian);
        // A bank of nothing but empty entries leaves the loop when a read comes up short.
        if (distance == 0) continue;
        int64_t position = (int64_t)entryposition + distance;
        if (position > INT32_MAX) return 0;
        return ispatchheaderat(file, (int32_t)position, platform) ? 100 : 0;
    }
}

int openpatch(SINSTANCE** instance, GFILE* file) { return newmoduleinstance(instance, file, 1); }

// Returns the element count, not just 1, on success. The instance starts with 0 elements and gets
// its count once the head has been read.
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
    return count;
}

int infopatch(SINSTANCE* instance, SINFO** sinfo, int platform, int bigendian) {
    return readpatchheader(instance, sinfo, platform, bigendian, 0);
}

// An empty or missing element is a success with a null *sinfo, so callers must test the pointer as
// well as the result.
int infobank(SINSTANCE* instance, SINFO** sinfo, int element, int platform, int bigendian) {
    *sinfo = nullptr;
    int32_t position = bankelementoffset(instance, element, bigendian);
    if (position == 0) return 1;
    return readpatchheader(instance, sinfo, platform, bigendian, position);
}

int readpatch(SINSTANCE* instance, SINFO* sinfo) { return readpatchsamples(instance, sinfo, 0); }

// Unlike infobank, this treats an element without a position as an error.
int readbank(SINSTANCE* instance, SINFO* sinfo, int element, int bigendian) {
    int32_t position = bankelementoffset(instance, element, bigendian);
    if (position == 0) {
        VORAL_reporterror("Can't read empty bank element.");
        return 0;
    }
    return readpatchsamples(instance, sinfo, position);
}

// Serves read and write instances alike; the writer goes first, while the instance that points to
// it still exists. The file itself is not closed here.
int closepatch(SINSTANCE* instance) {
    if (!instance) return 1;
    // a create closed without its wclose still holds the writer
    freebankwriter(instance->writer);
    instance->writer = nullptr;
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
    // Fields not set below, such as the element count, start at zero.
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

// PSX elements are stored as SREP_VAG_BLK whatever representation the caller asked for. The
// caller's record is const, so the change is made on a copy, which is released whether or not the
// element was added.
int writepatchelement(SINSTANCE* instance, const SINFO* sinfo, int element, int platform) {
    if (platform != PATCH_PSX) return VORALI_envaddsinfo(instance->writer, sinfo, element);
    SINFO* copy = newsinfocopy(sinfo);
    if (!copy) return 0;
    for (int t = 0; t < timbresinuse(copy); t++) copy->timbre[t].samplerep = SREP_VAG_BLK;
    int result = VORALI_envaddsinfo(instance->writer, copy, element);
    VORAL_freesinfo(copy);
    return result;
}
