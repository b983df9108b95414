// The AIFF/AIFC module. Headers are walked chunk by chunk inside the FORM;
// sample data is handed to the import and export dispatchers.
#include "sound/formats/aiff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "sound/codecs/sampleexport.h"
#include "sound/codecs/pcm/pcmimport.h"
#include "sound/codecs/sampleimport.h"
#include "sound/formats/aiffextended.h"
#include "sound/formats/moduleparts.h"
#include "sound/formats/windowexport.h"
#include "support/byteorder.h"
#include "support/gmem.h"

namespace {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t ID_FORM = fourcc("FORM");
constexpr uint32_t ID_AIFF = fourcc("AIFF");
constexpr uint32_t ID_AIFC = fourcc("AIFC");
constexpr uint32_t ID_COMM = fourcc("COMM");
constexpr uint32_t ID_INST = fourcc("INST");
constexpr uint32_t ID_MARK = fourcc("MARK");
constexpr uint32_t ID_SSND = fourcc("SSND");
constexpr uint32_t ID_ADP4 = fourcc("ADP4");
constexpr uint32_t ID_NONE = fourcc("NONE");
constexpr uint32_t ID_TWOS = fourcc("twos");
constexpr uint32_t ID_SOWT = fourcc("sowt");
constexpr uint32_t ID_IN24 = fourcc("in24");
constexpr uint32_t ID_IN32 = fourcc("in32");
constexpr uint32_t ID_FL32 = fourcc("fl32");
constexpr uint32_t ID_FL32UPPER = fourcc("FL32");
constexpr uint32_t ID_FL64 = fourcc("fl64");
constexpr uint32_t ID_FL64UPPER = fourcc("FL64");
constexpr uint32_t ID_RAW = fourcc("raw ");
constexpr uint32_t ID_ULAW = fourcc("ulaw");
constexpr uint32_t ID_ULAWUPPER = fourcc("ULAW");
constexpr uint32_t ID_ALAW = fourcc("alaw");
constexpr uint32_t ID_ALAWUPPER = fourcc("ALAW");

enum {
    COMM_AIFF = 18,       // channels, frames, sample size, rate
    COMM_AIFC = 22,       // ... and the compression type
    COMM_AIFCNAMED = 38,  // ... and its Pascal-string name, as written
    INST_SIZE = 20,
    INST_TOSUSTAIN = 14,  // the bytes up to the end of the sustain loop
    MARK_SIZE = 34,
    FORM_FIXED_AIFF = 74,  // form type, COMM, INST, SSND header and its two fields
    FORM_FIXED_AIFC = 94,
    FORM_LOOPMARKS = 42,  // the MARK chunk of a looped timbre
};

const char kbadinfoelement[] = "An attempt to get info from a patch element other than 0 was made.";
const char kbadreadelement[] = "An attempt to read from a patch element other than 0 was made.";
const char knosinfo[] = "Couldn't allocate memory for an SINFO structure.";
const char kbadbits[] = "Unsupported bitspersample in AIFF importer.";
const char knomarkers[] = "Couldn't allocate memory for a marker chunk.";
const char kzerochunk[] = "AIFF file had a chunk of size zero.  Aborting.";
const char knossnd[] = "Couldn't find the SSND chunk.";
const char kbadwriteelement[] = "AIFF/C files can only contain element 0.";
const char kbadwriterep[] = "Unsupported samplerep in AIFF exporter.";
// Damaged files this module refuses rather than reading out of bounds.
const char knocomm[] = "Couldn't find the COMM chunk in the AIFF file.";
const char kshortcomm[] = "AIFF file had a COMM chunk too short for its fields.";
const char klargemarks[] = "AIFF file had a MARK chunk larger than the file.";
const char ktoomanyframes[] = "AIFF file states more sample frames than it holds.";
const char ktoolarge[] = "Sample data too large for an AIFF file.";

// Reads a chunk header into `buffer`; the size rounded up to even, or 0
// when nothing could be read.
int64_t readchunkheader(GFILE* file, uint8_t buffer[8]) {
    if (gread(file, buffer, 8) <= 0) return 0;
    return (int64_t(getbe(buffer + 4, 4)) + 1) & ~int64_t(1);
}

struct chunk {
    uint32_t id;
    int64_t size;  // rounded up to even
    int64_t body;  // file position of the body
};

// The chunks of one FORM. The walk ends where the FORM ends or where the
// file ends, whichever comes first, so a FORM size larger than the file
// cannot send it past the data.
struct formwalk {
    GFILE* file;
    int64_t start;  // position of the "FORM" identifier
    int64_t next;   // position of the next chunk header
    int64_t end;    // the walk stops before a header that would pass this
    int64_t filesize;
    uint32_t formid;
    uint32_t formtype;
};

// Reads the FORM header at the file's current position. The FORM size
// counts rounded up to even, or as stored with `rawsize`.
bool startwalk(formwalk* walk, GFILE* file, bool rawsize) {
    uint8_t header[12];
    walk->file = file;
    walk->start = gtell(file);
    walk->filesize = gsize(file);
    walk->next = walk->end = walk->start;
    if (walk->filesize - walk->start < 12) return false;
    int64_t formsize = readchunkheader(file, header);
    if (rawsize) formsize = getbe(header + 4, 4);
    if (gread(file, header + 8, 4) != 4) return false;
    walk->formid = getbe(header, 4);
    walk->formtype = getbe(header + 8, 4);
    walk->next = walk->start + 12;
    walk->end = std::min(walk->start + 8 + formsize, walk->filesize);
    return true;
}

bool nextchunk(formwalk* walk, chunk* c) {
    if (walk->end - walk->next < 8) return false;
    uint8_t header[8];
    gseek(walk->file, int32_t(walk->next));
    c->size = readchunkheader(walk->file, header);
    c->id = getbe(header, 4);
    c->body = walk->next + 8;
    walk->next = c->body + c->size;
    return true;
}

// Body bytes of the chunk that the file really holds.
int64_t available(const formwalk* walk, const chunk* c) {
    return std::max<int64_t>(0, std::min(c->size, walk->filesize - c->body));
}

bool readbody(const formwalk* walk, const chunk* c, void* dest, int32_t count) {
    if (c->size < count || available(walk, c) < count) return false;
    return gread(walk->file, dest, count) == count;
}

// The sustain loop's markers of a MARK body: per marker an id (2), a
// position (4) and a Pascal-string name padded to an even total length.
void findloop(const uint8_t* marks, int64_t size, uint32_t beginid, uint32_t endid, STIMBRE* timbre) {
    if (size < 2) return;
    uint32_t count = getbe(marks, 2);
    int64_t p = 2;
    for (uint32_t i = 0; i < count && p + 7 <= size; i++) {
        uint32_t id = getbe(marks + p, 2);
        uint32_t rawposition = getbe(marks + p + 2, 4);
        int namelength = marks[p + 6];
        p += 6 + ((1 + namelength + 1) & ~1);
        // Positions are unsigned frame numbers; one past what a timbre can
        // count names no frame of it, so that marker is no loop point.
        if (rawposition > uint32_t(INT32_MAX)) continue;
        int32_t position = int32_t(rawposition);
        if (id == beginid) timbre->loopstart = position;
        if (id == endid) timbre->loopend = position - 1;
    }
}

int failinfo(SINFO* sinfo, uint8_t* marks, const char* message) {
    if (message) VORAL_reporterror(message);
    if (marks) gfree(marks);
    VORAL_freesinfo(sinfo);
    return 0;
}

int64_t samplebytes(int samplerep, int64_t frames, int64_t channels) {
    if (samplerep == SREP_S16B_INT) return frames * channels * 2;
    if (samplerep == SREP_S8_INT) return frames * channels;
    return (frames * channels + 1) / 2;
}

// How the samples of a COMM chunk are stored: a sample representation
// read as it stands, or a PCM form read converted to 16 bits.
struct STOREDFORM {
    int samplerep = SREP_S16B_INT;
    int form = 0;        // a PCMFORM, or 0 when samplerep is the stored form
    int valuebytes = 0;  // 0 for DVI data
};

enum COMMKIND { COMM_READABLE, COMM_BADBITS, COMM_UNKNOWNTYPE };

// Integer PCM of 1..32 bits is stored left-justified in whole bytes.
COMMKIND integerform(uint32_t bits, bool littleendian, STOREDFORM* f) {
    if (bits < 1 || bits > 32) return COMM_BADBITS;
    f->valuebytes = int(bits + 7) / 8;
    static const int big[4] = {SREP_S8_INT, SREP_S16B_INT, PCMFORM_S24BE, PCMFORM_S32BE};
    static const int little[4] = {SREP_S8_INT, SREP_S16L_INT, PCMFORM_S24LE, PCMFORM_S32LE};
    int code = (littleendian ? little : big)[f->valuebytes - 1];
    if (f->valuebytes <= 2)
        f->samplerep = code;
    else
        f->form = code;
    return COMM_READABLE;
}

COMMKIND commform(uint32_t formtype, uint32_t bits, uint32_t compression, STOREDFORM* f) {
    if (formtype != ID_AIFC || compression == ID_NONE || compression == ID_TWOS) return integerform(bits, false, f);
    switch (compression) {
    case ID_SOWT: return integerform(bits, true, f);
    case ID_ADP4:
        if (bits != 8 && bits != 16) return COMM_BADBITS;
        f->samplerep = SREP_DVI_INT;
        return COMM_READABLE;
    case ID_IN24: f->form = PCMFORM_S24BE; break;
    case ID_IN32: f->form = PCMFORM_S32BE; break;
    case ID_FL32:
    case ID_FL32UPPER: f->form = PCMFORM_F32BE; break;
    case ID_FL64:
    case ID_FL64UPPER: f->form = PCMFORM_F64BE; break;
    case ID_ULAW:
    case ID_ULAWUPPER: f->form = PCMFORM_ULAW; break;
    case ID_ALAW:
    case ID_ALAWUPPER: f->form = PCMFORM_ALAW; break;
    case ID_RAW:
        f->samplerep = SREP_U8_INT;
        f->valuebytes = 1;
        return COMM_READABLE;
    default: return COMM_UNKNOWNTYPE;
    }
    f->valuebytes = pcmformbytes(f->form);
    return COMM_READABLE;
}

// "AIFF-C file with ima4 data: not supported by this build."
void unknowntype(char* message, size_t room, uint32_t compression) {
    char name[5];
    for (int i = 0; i < 4; i++) {
        char c = char(compression >> (24 - 8 * i));
        name[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    name[4] = 0;
    snprintf(message, room, "AIFF-C file with %s data: not supported by this build.", name);
}

int infoat(SINSTANCE* instance, SINFO** out, int element, bool fromstart) {
    if (!out) return 0;
    *out = nullptr;
    if (element != 0) {
        VORAL_reporterror(kbadinfoelement);
        return 0;
    }
    instance->storedform = nullptr;
    SINFO* sinfo = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    if (!sinfo) {
        VORAL_reporterror(knosinfo);
        return 0;
    }
    VORAL_initsinfo(sinfo);
    STIMBRE* timbre = &sinfo->timbre[0];

    GFILE* file = instance->file;
    if (fromstart) gseek(file, 0);
    formwalk walk;
    startwalk(&walk, file, false);

    bool havecomm = false;
    STOREDFORM stored;
    uint32_t channels = 0, frames = 0;
    uint32_t playmode = 0, beginid = 0xFFFFFFFFu, endid = 0xFFFFFFFFu;
    uint8_t* marks = nullptr;
    int64_t markssize = 0;
    chunk c;
    while (nextchunk(&walk, &c)) {
        if (c.id == ID_COMM) {
            uint8_t body[COMM_AIFC];
            int32_t need = walk.formtype == ID_AIFC ? COMM_AIFC : COMM_AIFF;
            if (!readbody(&walk, &c, body, need)) return failinfo(sinfo, marks, kshortcomm);
            channels = getbe(body, 2);
            frames = getbe(body + 2, 4);
            timbre->samplerate = int32_t(extendedtoint(body + 8));
            uint32_t compression = getbe(body + 18, 4);
            COMMKIND kind = commform(walk.formtype, getbe(body + 6, 2), compression, &stored);
            if (kind == COMM_BADBITS) return failinfo(sinfo, marks, kbadbits);
            if (kind == COMM_UNKNOWNTYPE) {
                char message[80];
                unknowntype(message, sizeof message, compression);
                return failinfo(sinfo, marks, message);
            }
            // wider forms are read as 16-bit values
            timbre->samplerep = int8_t(stored.form == 0 ? stored.samplerep : SREP_S16B_INT);
            havecomm = true;
        } else if (c.id == ID_INST) {
            uint8_t body[INST_TOSUSTAIN];
            if (readbody(&walk, &c, body, INST_TOSUSTAIN)) {
                playmode = getbe(body + 8, 2);
                beginid = getbe(body + 10, 2);
                endid = getbe(body + 12, 2);
            }
        } else if (c.id == ID_MARK) {
            if (c.size == 0) continue;
            if (available(&walk, &c) < c.size) return failinfo(sinfo, marks, klargemarks);
            if (marks) gfree(marks);
            marks = static_cast<uint8_t*>(galloc(int32_t(c.size)));
            if (!marks) return failinfo(sinfo, marks, knomarkers);
            markssize = c.size;
            if (gread(file, marks, int32_t(c.size)) != c.size) return failinfo(sinfo, marks, klargemarks);
        } else if (c.size == 0) {
            return failinfo(sinfo, marks, kzerochunk);
        }
    }

    /* a container walking its own chunks goes on after the FORM */
    gseek(file, int32_t(std::min(walk.next, walk.filesize)));

    if (!havecomm) return failinfo(sinfo, marks, knocomm);
    // The counts size the sample buffers: refuse what a timbre cannot hold
    // or the file cannot back before anything is allocated for them.
    if (channels < 1 || channels > VORAL_MAXTRACKS) {
        char message[80];
        snprintf(message, sizeof message, "Unsupported channel count %u in AIFF importer.", unsigned(channels));
        return failinfo(sinfo, marks, message);
    }
    int64_t databytes = stored.valuebytes ? int64_t(frames) * channels * stored.valuebytes
                                          : samplebytes(timbre->samplerep, frames, channels);
    if (databytes > walk.filesize - walk.start) return failinfo(sinfo, marks, ktoomanyframes);
    instance->storedform = pcmformname(stored.form);
    timbre->numchannels = int8_t(channels);
    timbre->numsamples = int32_t(frames);

    if (marks) {
        if (playmode == 1) findloop(marks, markssize, beginid, endid, timbre);
        gfree(marks);
    }
    *out = sinfo;
    return 1;
}

// Where the sample data start (-1: no SSND chunk) and how they are stored.
// The walk goes on past SSND: a COMM chunk may follow the data, and a form
// read converted to 16 bits is known only from it.
int64_t findsamples(GFILE* file, STOREDFORM* stored) {
    formwalk walk;
    startwalk(&walk, file, true);
    chunk c;
    int64_t data = -1;
    while (nextchunk(&walk, &c)) {
        uint8_t body[COMM_AIFC];
        if (c.id == ID_COMM && readbody(&walk, &c, body, walk.formtype == ID_AIFC ? COMM_AIFC : COMM_AIFF))
            commform(walk.formtype, getbe(body + 6, 2), getbe(body + 18, 4), stored);
        /* the offset and block-size fields are not interpreted: the data
           follows them directly */
        if (c.id == ID_SSND && data < 0) data = c.body + 8;
    }
    return data;
}

int readat(SINSTANCE* instance, SINFO* sinfo, int element, bool fromstart) {
    if (element != 0) {
        VORAL_reporterror(kbadreadelement);
        return 0;
    }
    STIMBRE* timbre = &sinfo->timbre[0];
    // A sound of no frames has nothing to read, and needs no SSND chunk.
    if (timbre->numsamples == 0) return 1;
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    if (VORAL_allocsamples(timbre) != 0) {
        VORAL_freestates(states);
        return 0;
    }

    GFILE* file = instance->file;
    if (fromstart) gseek(file, 0);
    STOREDFORM stored;
    int64_t data = findsamples(file, &stored);
    int result = 0;
    if (data < 0 || data > INT32_MAX) {
        VORAL_reporterror(knossnd);
    } else if (stored.form) {
        gseek(file, int32_t(data));
        result = readpcmform(file, stored.form, 0, timbre->numsamples - 1, timbre->numchannels, timbre->samples);
    } else {
        int32_t positions[VORAL_MAXTRACKS] = {int32_t(data), 0, 0, 0};
        result = importsamples(file, positions, 0, 0, timbre->numsamples, timbre->numchannels, timbre->samplerep,
                               states, timbre->samples);
    }
    VORAL_freestates(states);
    return result;
}

uint8_t* put(uint8_t* p, uint32_t value, int n) {
    putbe(p, value, n);
    return p + n;
}

uint8_t* putid(uint8_t* p, uint32_t id) { return put(p, id, 4); }

// A Pascal string padded to an even total length.
uint8_t* putpstring(uint8_t* p, const char* text) {
    size_t length = strlen(text);
    *p++ = uint8_t(length);
    memcpy(p, text, length);
    p += length;
    if ((length + 1) & 1) *p++ = 0;
    return p;
}

// FORM, COMM, INST, MARK (looped timbres only) and the SSND header with
// its offset and block size; returns the end of the bytes.
uint8_t* putheader(uint8_t* p, const STIMBRE* timbre, int64_t formsize, int64_t databytes) {
    bool aifc = timbre->samplerep == SREP_DVI_INT;
    bool looped = timbre->loopend > 0;

    p = putid(p, ID_FORM);
    p = put(p, uint32_t(formsize), 4);
    p = putid(p, aifc ? ID_AIFC : ID_AIFF);

    p = putid(p, ID_COMM);
    p = put(p, aifc ? COMM_AIFCNAMED : COMM_AIFF, 4);
    p = put(p, uint32_t(timbre->numchannels), 2);
    p = put(p, uint32_t(timbre->numsamples), 4);
    p = put(p, timbre->samplerep == SREP_S8_INT ? 8 : 16, 2);
    inttoextended(uint32_t(timbre->samplerate), p);
    p += 10;
    if (aifc) {
        p = putid(p, ID_ADP4);
        p = putpstring(p, "DVI 4:1 ADPCM ");
    }

    p = putid(p, ID_INST);
    p = put(p, INST_SIZE, 4);
    *p++ = uint8_t(timbre->param7);
    *p++ = uint8_t(timbre->param16);
    *p++ = uint8_t(timbre->param3);
    *p++ = uint8_t(timbre->param4);
    *p++ = uint8_t(timbre->param1);
    *p++ = uint8_t(timbre->param2);
    p = put(p, 0, 2);               // gain
    p = put(p, looped ? 1 : 0, 2);  // sustain loop: forward
    p = put(p, looped ? 1 : 0, 2);
    p = put(p, looped ? 2 : 0, 2);
    p = put(p, 0, 2);  // no release loop
    p = put(p, 0, 2);
    p = put(p, 0, 2);

    if (looped) {
        p = putid(p, ID_MARK);
        p = put(p, MARK_SIZE, 4);
        p = put(p, 2, 2);
        p = put(p, 1, 2);
        p = put(p, uint32_t(timbre->loopstart), 4);
        p = putpstring(p, "beg loop");
        p = put(p, 2, 2);
        p = put(p, uint32_t(timbre->loopend + 1), 4);
        p = putpstring(p, "end loop");
    }

    p = putid(p, ID_SSND);
    p = put(p, uint32_t(8 + databytes), 4);
    p = put(p, 0, 4);  // offset
    p = put(p, 0, 4);  // block size
    return p;
}

SABOUT* aiffabout() {
    // sowt and raw data read as the little-endian and unsigned forms
    return newmoduleabout({{},
                           {SREP_S16B_INT, SREP_S8_INT, SREP_DVI_INT, SREP_S16L_INT, SREP_U8_INT},
                           {},
                           {SREP_S16B_INT, SREP_S8_INT, SREP_DVI_INT},
                           2,
                           0x1044003,
                           "aiff",
                           "Apple AIFF/AIFC"});
}

int aiffis(GFILE* file) {
    if (gsize(file) < 50) return 0;
    gseek(file, 0);
    formwalk walk;
    if (!startwalk(&walk, file, false) || walk.formid != ID_FORM) return 0;
    if (walk.formtype == ID_AIFF) return 100;
    if (walk.formtype != ID_AIFC) return 0;
    chunk c;
    while (nextchunk(&walk, &c)) {
        if (c.id != ID_COMM) continue;
        uint8_t body[COMM_AIFC];
        if (!readbody(&walk, &c, body, COMM_AIFC)) return 0;
        STOREDFORM stored;
        return commform(ID_AIFC, getbe(body + 6, 2), getbe(body + 18, 4), &stored) == COMM_UNKNOWNTYPE
                   ? SCORE_CONTAINERONLY
                   : 100;
    }
    return 0;
}

int aiffopen(SINSTANCE** out, GFILE* file) { return newmoduleinstance(out, file, 1); }

int aiffinfo(SINSTANCE* instance, SINFO** sinfo, int element) { return infoat(instance, sinfo, element, true); }

int aiffread(SINSTANCE* instance, SINFO* sinfo, int element) { return readat(instance, sinfo, element, true); }

int aiffcreate(SINSTANCE** out, GFILE* file) { return newmoduleinstance(out, file, 0); }

int aiffwrite(SINSTANCE* instance, SINFO* sinfo, int element) {
    return aiffwritewindows(instance, sinfo, element, nullptr);
}

}  // namespace

int aiffwritewindows(SINSTANCE* instance, const SINFO* sinfo, int element, const SOUNDWINDOWS* source) {
    SCOMPSTATE* states[VORAL_MAXTRACKS] = {};
    if (VORAL_allocstates(states) != 0) return 0;
    if (element != 0) {
        VORAL_reporterror(kbadwriteelement);
        VORAL_freestates(states);
        return 0;
    }
    const STIMBRE* timbre = &sinfo->timbre[0];
    int samplerep = timbre->samplerep;
    if (samplerep != SREP_S16B_INT && samplerep != SREP_S8_INT && samplerep != SREP_DVI_INT) {
        VORAL_reporterror(kbadwriterep);
        VORAL_freestates(states);
        return 0;
    }

    int64_t databytes = samplebytes(samplerep, timbre->numsamples, timbre->numchannels);
    int64_t formsize = (samplerep == SREP_DVI_INT ? FORM_FIXED_AIFC : FORM_FIXED_AIFF) +
                       (timbre->loopend > 0 ? FORM_LOOPMARKS : 0) + databytes + (databytes & 1);
    if (databytes < 0 || formsize > INT32_MAX - 8) {
        VORAL_reporterror(ktoolarge);
        VORAL_freestates(states);
        return 0;
    }

    uint8_t header[8 + FORM_FIXED_AIFC + FORM_LOOPMARKS];
    uint8_t* end = putheader(header, timbre, formsize, databytes);
    GFILE* file = instance->file;
    gwrite(file, header, int32_t(end - header));

    for (SCOMPSTATE* state : states) VORAL_resetstate(state);
    int32_t result = exportbufferedorwindows(file, sinfo, states, source);
    if (gsize(file) & 1) {
        uint8_t pad = 0;
        gwrite(file, &pad, 1);
    }
    VORAL_freestates(states);
    return result;
}

int aiffpcmrun(GFILE* file, const STIMBRE* timbre, PCMRUN* run) {
    gseek(file, 0);
    STOREDFORM stored;
    int64_t data = findsamples(file, &stored);
    if (data < 0 || data > INT32_MAX || stored.valuebytes == 0 || !gseek(file, int32_t(data))) return 0;
    return pcmrunhere(file, timbre, stored.form, stored.valuebytes, run);
}

int aiffinfohere(SINSTANCE* instance, SINFO** sinfo, int element) { return infoat(instance, sinfo, element, false); }

int aiffreadhere(SINSTANCE* instance, SINFO* sinfo, int element) { return readat(instance, sinfo, element, false); }

const VORALFORMAT aiffformat = {
    /* about  */ aiffabout,
    /* is     */ aiffis,
    /* open   */ aiffopen,
    /* info   */ aiffinfo,
    /* read   */ aiffread,
    /* close  */ closemodule,
    /* create */ aiffcreate,
    /* write  */ aiffwrite,
    /* wclose */ wclosemodule,
    /* extensions */ "aif aiff aifc",
};
