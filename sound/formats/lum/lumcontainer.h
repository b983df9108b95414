// The numbers of the LUM containers, named once for the readers and the
// writers of streams, patches and banks: platform codes, the marker bytes
// and tag numbers of the "PT" patch header, the defaults of its tags, the
// stream modules' option words and about flags.
#pragma once
#include <cstdint>

// Platform codes of the "PT" preamble. PC and PSX files are little-endian,
// N64 and MAC files big-endian; tag values are big-endian everywhere.
enum { PATCH_PC = 0, PATCH_PSX = 1, PATCH_N64 = 2, PATCH_MAC = 3 };

// Marker bytes between tag records.
enum {
    PT_FILL = 252,          // no content: aligns the values that follow
    PT_PLATFORMPART = 253,  // no content: opens a timbre's platform records
    PT_NEXTTIMBRE = 254,    // the current timbre ends, another follows
    PT_END = 255,           // the last timbre ends with the header
    PT_LONGLENGTH = 255,    // as a length byte: a 4-byte big-endian length follows
};

// Flags byte of the preamble "PT", platform, flags.
enum {
    PT_FLAGS_NONE = 0,       // stream and bank element headers
    PT_FLAGS_DATASTART = 2,  // a patch file: the data start follows as 4 bytes
};

// Tag numbers. Tags 1..37 describe a timbre, 128..160 its samples.
enum {
    TAG_STREAMZERO = 0,  // written as 2 by the TELMA PS stream
    TAG_PARAM1 = 1,
    TAG_PARAM2 = 2,
    TAG_PARAM3 = 3,
    TAG_PARAM4 = 4,
    TAG_PARAM5 = 5,
    TAG_PARAM6 = 6,
    TAG_PARAM7 = 7,
    TAG_PARAM8 = 8,
    TAG_NUMENVPOINTS = 9,
    TAG_PARAM10 = 10,
    TAG_TIMBRECHANNELS = 11,  // written, not read: the count comes from 130
    TAG_PARAM12 = 12,
    TAG_PARAM13 = 13,
    TAG_PARAM14 = 14,
    TAG_PARAM15 = 15,
    TAG_PARAM16 = 16,
    TAG_PARAM17 = 17,
    TAG_SCALETABLE18 = 18,  // relative offset of a 128-byte scaling table
    TAG_REVERB = 19,
    TAG_SCALETABLE21 = 21,
    TAG_SCALETABLE23 = 23,
    TAG_ENVELOPE = 25,   // relative offset of the envelope points
    TAG_CHUNKRATE = 27,  // a stream's data chunks per second
    TAG_PARAM28 = 28,
    TAG_SCALETABLE29 = 29,
    TAG_PARAM30 = 30,
    TAG_PARAM31 = 31,
    TAG_SCALETABLE32 = 32,
    TAG_PARAM33 = 33,
    TAG_PARAM34 = 34,
    TAG_PARAM35 = 35,
    TAG_BANKPARAM36 = 36,  // of the element, not of a timbre
    TAG_PARAM37 = 37,
    TAG_DIRECTREP = 128,  // 1: tag 160 names the representation
    TAG_BITS = 129,
    TAG_CHANNELS = 130,
    TAG_COMPRESSION = 131,
    TAG_SAMPLERATE = 132,
    TAG_NUMSAMPLES = 133,
    TAG_LOOPSTART = 134,
    TAG_LOOPEND = 135,
    TAG_DATA0 = 136,  // absolute file position of track 0's data
    TAG_DATA1 = 137,
    TAG_TRACKZERO0 = 138,  // written as 4 bytes of 0 after each data position
    TAG_TRACKZERO1 = 139,
    TAG_ENCODEDSIZE = 140,
    TAG_LOOPRECORD = 141,  // long form: loop start, loop end, then N64 loop state
    TAG_BOOK0 = 143,       // N64 codebooks of tracks 0 and 1
    TAG_BOOK1 = 144,
    TAG_PARAM145 = 145,
    TAG_METHOD3D = 146,
    TAG_METHOD3DZERO = 147,  // 4 bytes of 0 after the data of method 2
    TAG_DATA2 = 148,
    TAG_DATA3 = 149,
    TAG_TRACKZERO2 = 150,
    TAG_TRACKZERO3 = 151,
    TAG_TRACKBLOB0 = 152,   // 152 + t: data record of track t
    TAG_TRACKANGLE0 = 156,  // 156 + t: track t's direction less the standard one
    TAG_SAMPLEREP = 160,
};

// Compression codes of tag 131.
enum {
    COMPRESSION_PCM = 0,
    COMPRESSION_DVI = 2,
    COMPRESSION_N64 = 5,
    COMPRESSION_VAG = 6,
    COMPRESSION_QVXA = 7,
    COMPRESSION_VOXPAK = 9,
    COMPRESSION_CDXA = 10,
};

// The value a tag has when its record is absent, by platform: a reader
// starts every timbre from these, a writer leaves out a value equal to
// its tag's entry. Tags without an entry default to 0.
struct PTTAGDEFAULT {
    uint8_t tag;
    int32_t value[4];  // PC, PSX, N64, MAC
};

constexpr PTTAGDEFAULT pttagdefaults[] = {
    {TAG_PARAM2, {127, 127, 127, 127}},
    {TAG_PARAM4, {127, 127, 127, 127}},
    {TAG_PARAM5, {-1, -1, -1, -1}},
    {TAG_PARAM7, {60, 60, 60, 60}},
    {TAG_PARAM8, {-1, -1, -1, -1}},
    {TAG_NUMENVPOINTS, {1, 1, 1, 1}},
    {TAG_TIMBRECHANNELS, {1, 1, 1, 1}},
    {TAG_PARAM12, {64, 64, 64, 64}},
    {TAG_PARAM14, {127, 127, 127, 127}},
    {TAG_CHUNKRATE, {15, 15, 15, 15}},
    {TAG_PARAM28, {127, 127, 127, 127}},
    {TAG_PARAM37, {1, 1, 1, 1}},
    {TAG_BITS, {16, 16, 16, 16}},
    {TAG_CHANNELS, {1, 1, 1, 1}},
    {TAG_COMPRESSION, {COMPRESSION_PCM, COMPRESSION_VAG, COMPRESSION_N64, COMPRESSION_N64}},
    {TAG_SAMPLERATE, {22050, 22050, 22050, 22050}},
    {TAG_LOOPSTART, {-1, -1, -1, -1}},
    {TAG_LOOPEND, {-1, -1, -1, -1}},
    {TAG_SAMPLEREP, {10, 5, 6, 7}},  // qvxa_blk, vag_blk, n64_blk, s16b_blk
};

// The default of `tag` on `platform` (0..3).
constexpr int32_t pttagdefault(int tag, int platform) {
    for (const PTTAGDEFAULT& entry : pttagdefaults) {
        if (entry.tag == tag) return entry.value[platform];
    }
    return 0;
}

// Option words of the three stream modules. Bits 0x01, 0x04 and 0x20 are
// carried by every stream module and do not act on the writer.
enum {
    STREAM_OPTIONS_COMMON = 0x25,
    STREAM_TRACKPREFIX = 0x40,                                        // per-track prefixes of qvxa_blk and vp_blk data
    STREAM_TAGZERO = 0x400,                                           // header tag 0 with the value 2
    STREAM_OPTIONS_PC = STREAM_OPTIONS_COMMON | STREAM_TRACKPREFIX,   // 0x65
    STREAM_OPTIONS_PSX = STREAM_OPTIONS_COMMON,                       // 0x25
    STREAM_OPTIONS_TELMAPS = STREAM_OPTIONS_COMMON | STREAM_TAGZERO,  // 0x425
};

// Values every stream header carries.
enum {
    STREAM_PARAM6 = 101,      // tag 6
    STREAM_TAGZEROVALUE = 2,  // tag 0, with STREAM_TAGZERO
};

// About flags of the stream modules: the published bits with import and
// export (PC and PSX), or export only (TELMA PS).
enum : uint32_t {
    STREAM_ABOUTFLAGS = 0x234D9BBu,
    STREAM_ABOUTFLAGS_EXPORTONLY = 0x234D9BAu,
};

// About flags of the patch and bank modules: a platform's patch and bank
// share one value, except on the MAC, whose modules are written only.
enum : uint32_t {
    PATCH_ABOUTFLAGS_PC = 0x9BFFFFBu,
    PATCH_ABOUTFLAGS_PSX = 0x5BFFFFBu,
    PATCH_ABOUTFLAGS_N64 = 0x1BFFFFBu,
    MACBANK_ABOUTFLAGS = 0x5FFFFFAu,
    MACPATCH_ABOUTFLAGS = 0x5BFFFFAu,
};
