// VORAL, the sound import/export library: the records every caller sees
// and the public calls. Calls return non-zero (normally 1) on success and
// 0 on failure, or a pointer that is null on failure; the text of the last
// failure is read with VORAL_lasterror.
#pragma once
#include <cstdint>

#include "support/gfile.h"

enum {
    VORAL_NUMFORMATS = 20,
    VORAL_MAXTIMBRES = 32,
    VORAL_MAXTRACKS = 4,
    VORAL_MAXENVPOINTS = 8,
    VORAL_NUMSAMPLEREPS = 17,
};

// Sample representation codes (`samplerep`).
enum {
    SREP_S16L_INT = 0,
    SREP_S16B_INT = 1,
    SREP_S8_INT = 2,
    SREP_QVXA_INT = 3,
    SREP_VP_BLK = 4,
    SREP_VAG_BLK = 5,
    SREP_N64_BLK = 6,
    SREP_S16B_BLK = 7,
    SREP_S16L_BLK = 8,
    SREP_S8_BLK = 9,
    SREP_QVXA_BLK = 10,
    SREP_U8_INT = 11,
    SREP_CDXA = 12,
    SREP_DVI_INT = 13,
    SREP_LAYER1 = 14,
    SREP_LAYER2 = 15,
    SREP_LAYER3 = 16,
};

// Format table slots.
enum {
    VORAL_FMT_AIFF = 0,
    VORAL_FMT_WAVE = 1,
    VORAL_FMT_CDXA = 3,
    VORAL_FMT_VAG = 4,
    VORAL_FMT_MPEG = 5,
    VORAL_FMT_RAW = 6,
    VORAL_FMT_N64HYBRID = 7,
    VORAL_FMT_PCBANK = 8,
    VORAL_FMT_PCPATCH = 9,
    VORAL_FMT_PCSTREAM = 10,
    VORAL_FMT_PSXBANK = 11,
    VORAL_FMT_PSXPATCH = 12,
    VORAL_FMT_PSXSTREAM = 13,
    VORAL_FMT_N64BANK = 14,
    VORAL_FMT_N64PATCH = 15,
    VORAL_FMT_MACBANK = 16,
    VORAL_FMT_MACPATCH = 17,
    VORAL_FMT_MARLVAGSTREAM = 18,
    VORAL_FMT_TELMAPSSTREAM = 19,
};

struct SENVPOINT {
    int32_t time;
    int32_t level;
};

// One timbre: up to four tracks of 16-bit samples plus the parameters the
// patch, bank and stream headers carry. Field order and types are part of
// the record's contract (VORAL_write compares whole records byte for byte).
//
// The numbered fields are named for the tag numbers of the patch header's
// tag records that carry them (sound/formats/lum/lumcontainer.h lists the
// tags): paramN is the value of tag N (param1 of tag 1, param145 of tag
// 145), scaletableN the table that tag N points to, and SINFO's
// bankparam36 the value of tag 36 in a bank's header. Their meaning is the
// game's; the library carries them between the headers it reads and
// writes.
struct STIMBRE {
    SENVPOINT envelope[VORAL_MAXENVPOINTS];
    int32_t dataoffset;
    int32_t trackangle[VORAL_MAXTRACKS];
    int16_t* samples[VORAL_MAXTRACKS];
    uint8_t* trackblob[VORAL_MAXTRACKS];
    int32_t bookorder[VORAL_MAXTRACKS];
    int32_t booknpred[VORAL_MAXTRACKS];
    uint8_t* book[VORAL_MAXTRACKS];
    int32_t booksize[VORAL_MAXTRACKS];
    uint8_t* loopstate[VORAL_MAXTRACKS];
    int32_t loopstatesize[VORAL_MAXTRACKS];
    uint8_t* encoded[VORAL_MAXTRACKS];
    int32_t encodedsize[VORAL_MAXTRACKS];
    int8_t param1;
    int8_t param2;
    int8_t param3;
    int8_t param4;
    int16_t param16;
    int16_t param17;
    int8_t param12;
    int8_t param13;
    int8_t param37;
    int8_t param14;
    int8_t directrep;
    int8_t param15;
    int8_t param28;
    int8_t param145;
    int8_t param7;
    int8_t spareparam;
    int8_t param10;
    int8_t numenvpoints;
    int8_t param8;
    int8_t param6;
    int8_t reverb;
    int8_t forcevag;
    int8_t samplerep;
    int8_t numchannels;
    int8_t method3d;
    int8_t looptrim;
    int32_t param5;
    uint8_t* scaletable18;
    uint8_t* scaletable21;
    uint8_t* scaletable23;
    int8_t param30;
    int8_t param33;
    int8_t param31;
    int8_t param35;
    int16_t param34;
    uint8_t* scaletable29;
    uint8_t* scaletable32;
    int32_t samplerate;
    int32_t numsamples;
    int32_t loopstart;
    int32_t loopend;
    int32_t trackblobsize;
};

// One element of a sound file.
struct SINFO {
    STIMBRE timbre[VORAL_MAXTIMBRES];
    int32_t sinforeserved;
    float chunkrate;
    int16_t bankparam36;
    uint8_t numtimbres;
};

// A format's self-description. Every list ends at its first byte with the
// sign bit set.
struct SABOUT {
    int8_t importset1[8];
    int8_t importset2[8];
    int8_t importreps[16];
    int8_t exportset1[8];
    int8_t exportset2[8];
    int8_t exportreps[16];
    int32_t maxelements;
    int32_t maxtimbres;
    int32_t maxchannels;
    uint32_t aboutflags;  // bit 0 imports, bit 1 exports
    char shortname[16];
    char longname[40];
};

enum { VORAL_ABOUT_IMPORTS = 1u, VORAL_ABOUT_EXPORTS = 2u };

struct BANKWRITER;

// One open file of one module.
struct SINSTANCE {
    int32_t numelements;  // elements of a file opened for reading; 0 for writing
    int32_t format;       // format index, stamped by VORAL_open / VORAL_create
    int32_t bankid;
    int32_t bankversion;
    GFILE* file;
    intptr_t modulepriv1;
    BANKWRITER* writer;
    intptr_t modulepriv2;
    // How the samples of the element info last described are stored when
    // the module reads them converted to 16 bits ("24-bit PCM"); null when
    // they are stored as the timbre's samplerep says.
    const char* storedform;
};

typedef void (*VORALPROGRESS)(int percentage);

// The operations of a format module, one bit each in slot order.
enum {
    VORAL_OP_ABOUT = 1u << 0,
    VORAL_OP_IS = 1u << 1,
    VORAL_OP_OPEN = 1u << 2,
    VORAL_OP_INFO = 1u << 3,
    VORAL_OP_READ = 1u << 4,
    VORAL_OP_CLOSE = 1u << 5,
    VORAL_OP_CREATE = 1u << 6,
    VORAL_OP_WRITE = 1u << 7,
    VORAL_OP_WCLOSE = 1u << 8,
    // What identifying and reading a file takes, and what writing one takes.
    VORAL_OPS_READ = VORAL_OP_IS | VORAL_OP_OPEN | VORAL_OP_INFO | VORAL_OP_READ | VORAL_OP_CLOSE,
    VORAL_OPS_WRITE = VORAL_OP_CREATE | VORAL_OP_WRITE | VORAL_OP_WCLOSE,
};

// Format registry and module operations.
SABOUT* VORAL_about(int format);
int VORAL_identify(GFILE* file);
int VORAL_open(GFILE* file, SINSTANCE** instance, int format);
int VORAL_info(SINSTANCE* instance, SINFO** sinfo, int element);
int VORAL_read(SINSTANCE* instance, SINFO* sinfo, int element);
int VORAL_close(SINSTANCE* instance);
int VORAL_create(GFILE* file, SINSTANCE** instance, int format);
int VORAL_write(SINSTANCE* instance, SINFO* sinfo, int element);
int VORAL_wclose(SINSTANCE* instance);
// The VORAL_OP_ bits of the operations the slot's module offers; 0 for an
// empty slot or an index outside 0..19. Nothing is reported.
unsigned VORAL_operations(int format);
// The file name extensions of the format's files, lower case, without the
// dot, separated by single spaces ("aif aiff aifc"); "" when it has none,
// for an empty slot and for an index outside 0..19.
const char* VORAL_extensions(int format);

// Sample representations.
const char* VORAL_samplerepname(int samplerep);
const char* VORAL_samplerepshortname(int samplerep);
int VORAL_canexport(int format, int samplerep);
// 1 when the export dispatcher has an encoder for the representation, so
// that a format listing it can really write it; 0 otherwise.
int VORAL_hasexporter(int samplerep);
int VORAL_closestsamplerepsound(STIMBRE* timbre, int format);

// Defaults and release.
void VORAL_initsound(STIMBRE* timbre);
void VORAL_initsinfo(SINFO* sinfo);
int VORAL_freesinfo(SINFO* sinfo);

// Shaping filters.
int VORAL_filterclipsectionsound(STIMBRE* timbre, int32_t start, int32_t length);
int VORAL_filterclipsectionsinfo(SINFO* sinfo, int32_t start, int32_t length);
int VORAL_filterfadeinsound(STIMBRE* timbre, int32_t milliseconds);
int VORAL_filterfadeinsinfo(SINFO* sinfo, int32_t milliseconds);
int VORAL_filterfadeoutsound(STIMBRE* timbre, int32_t milliseconds);
int VORAL_filterfadeoutsinfo(SINFO* sinfo, int32_t milliseconds);

// Volume, track and loop filters.
int VORAL_filtervolumesound(STIMBRE* timbre, int32_t percentage);
int VORAL_filtervolumesinfo(SINFO* sinfo, int32_t percentage);
int VORAL_filtermixtomonosound(STIMBRE* timbre);
int VORAL_filtermixtomonosinfo(SINFO* sinfo);
int VORAL_filterkeeptracksound(STIMBRE* timbre, int track);
int VORAL_filterkeeptracksinfo(SINFO* sinfo, int track);
int VORAL_filterinverttracksound(STIMBRE* timbre, int track);
int VORAL_filterreplicate1tracksound(STIMBRE* timbre, int track);
SINFO* VORAL_filtersplitsinfo(SINFO* sinfo);
int VORAL_filtertruncateloopendsound(STIMBRE* timbre, int32_t granule);
int VORAL_filtertruncateloopendsinfo(SINFO* sinfo, int32_t granule);
int VORAL_filtertruncateloopsectionsinfo(SINFO* sinfo);
int VORAL_filteralignloopsound(STIMBRE* timbre);
int VORAL_filteralignloopsinfo(SINFO* sinfo);
// Samples a VAG export of the timbre covers, lead-in and closing block
// included.
int32_t VORAL_paddedlength(const STIMBRE* timbre);

// Resampler: a timbre's tracks to a new sample rate (loop points scaled),
// and a timbre longer than `most` samples down-sampled until it fits.
int VORAL_resamplesound(STIMBRE* timbre, int32_t rate);
int VORAL_resamplesinfo(SINFO* sinfo, int32_t rate);
// The same with coefficients interpolated between the table's entries:
// finer for ratios whose output instants fall between them.
int VORAL_resamplesoundinterpolated(STIMBRE* timbre, int32_t rate);
int VORAL_resamplesinfointerpolated(SINFO* sinfo, int32_t rate);
int VORAL_filterdownsampletofitsound(STIMBRE* timbre, int32_t most);
int VORAL_filterdownsampletofitsinfo(SINFO* sinfo, int32_t most);

// Does the encoding work of a later VORAL_write of `sinfo` as `element`
// now, so that the elements of a bank can be encoded side by side: threads
// may prepare different elements of one output while another thread makes
// the VORAL_write calls, one at a time. The SINFO must stay as it is until
// its write, which then writes the bytes it writes without the
// preparation. Formats that encode as they write have nothing to prepare.
// 1, or 0 with a message (the write then does the work itself).
int VORAL_preparewrite(SINSTANCE* instance, const SINFO* sinfo, int element);

// Progress and errors. The callback and the last-error text are kept per
// thread: each thread that converts installs its own callback and reads
// its own failures.
void VORAL_setprogress(VORALPROGRESS callback);
void VORAL_progress(int percentage);
void VORAL_reporterror(const char* text);
const char* VORAL_lasterror(void);
