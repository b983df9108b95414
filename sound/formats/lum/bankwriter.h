// Writer of LUM patch and bank files. A create attaches a BANKWRITER to
// the new SINSTANCE (instance->writer); each write hands over one element
// with VORALI_envaddsinfo, which keeps a private copy, encodes every
// timbre's samples at once and files envelopes, scaling tables and encoded
// sample blocks in shared lists without duplicates; wclose calls
// wclosebank, which lays out and writes the whole file in two passes
// (placeholders first, then the final offsets over the same bytes).
// A patch is a bank of one element without the bank header.
#pragma once
#include <cstdint>

#include "sound/core/voralint.h"

enum {
    BANK_MAXELEMENTS = 512,
    BANK_MAXTABLES = 512,  // the 512th distinct table is refused
    BANK_MAXENVELOPES = 4096,
    BANK_MAXTRACKS = 4096,
    BANK_NUMTABLESLOTS = 5,  // scaletable18, 21, 23, 29, 32
};

// wclosebank's `kind`.
enum { BANK_KIND_PATCH = 0, BANK_KIND_BANK = 1 };

struct BANKENVELOPE {
    int32_t numpoints;
    SENVPOINT* points;  // galloc block of numpoints points
};

struct BANKTRACK {
    int32_t size;
    uint32_t checksum;                 // of the bytes, so unequal blocks of one size rarely meet memcmp
    uint8_t* block;                    // galloc block of `size` encoded bytes
    int32_t offsets[VORAL_MAXTRACKS];  // start of each track within the block
};

// Where a stored timbre's data went: table and envelope numbers count
// from 1 (0 = none, or the default envelope), the track number from 0.
// The stored SINFO copies own no table, sample or encoded block.
struct BANKTIMBREREFS {
    int16_t table[BANK_NUMTABLESLOTS];
    int16_t envelope;
    int16_t track;
};

// An element's unlooped timbres encoded ahead of its write
// (VORAL_preparewrite): the caller's timbre as it was then, the timbre as
// the encoding left it (owning the codebook and loop state blocks in it)
// and the encoded block.
struct BANKPREPARED {
    STIMBRE before[VORAL_MAXTIMBRES];
    STIMBRE after[VORAL_MAXTIMBRES];
    uint8_t* block[VORAL_MAXTIMBRES];  // null: this timbre is encoded by the write
    int32_t size[VORAL_MAXTIMBRES];
    int32_t offsets[VORAL_MAXTIMBRES][VORAL_MAXTRACKS];
};

struct BANKWRITER {
    SINFO* elements[BANK_MAXELEMENTS];  // null: element not written
    // galloc blocks: elements encoded ahead, until their write takes them
    BANKPREPARED* prepared[BANK_MAXELEMENTS];
    // an element whose write failed: taken, so it cannot be written again,
    // but left out of the file
    uint8_t refused[BANK_MAXELEMENTS];
    // galloc block of VORAL_MAXTIMBRES entries per stored element
    BANKTIMBREREFS* refs[BANK_MAXELEMENTS];
    uint8_t* tables[BANK_MAXTABLES];  // 128 bytes each
    int32_t numtables;
    // The envelope and sample block lists grow as they fill (galloc
    // blocks of `...capacity` entries), so a writer of a few sounds stays
    // small.
    BANKENVELOPE* envelopes;
    int32_t numenvelopes, envelopecapacity;
    BANKTRACK* tracks;
    int32_t numtracks, trackcapacity;
    SINFO staging;  // the caller's SINFO less the samples it lends while a write runs
};

// A cleared writer, or null with "Couldn't allocate internal memory needed
// for bank/patch/stream writer.".
BANKWRITER* newbankwriter(void);

// Stores a copy of `sinfo` as `element` (0..511, each once), encoding every
// timbre in its samplerep. The caller's SINFO is not changed. 1, or 0 with
// a message; after a failure the element stays taken and is not written.
int VORALI_envaddsinfo(BANKWRITER* writer, const SINFO* sinfo, int element);

// The encoding work of a later VORALI_envaddsinfo of the same, unchanged
// SINFO as `element`, done now and kept for it; it touches nothing of the
// writer but this element's slot, so several threads may prepare
// different elements while another writes. The write then gives the bytes
// it gives without it. 1, or 0 with a message (the write then encodes).
int VORALI_envpreparesinfo(BANKWRITER* writer, const SINFO* sinfo, int element);

// The three steps of VORALI_envaddsinfo for one timbre. Each moves the
// timbre's data into the writer's list (or finds an equal entry there),
// releases the timbre's own blocks and stores the entry's number in
// *number. 1, or 0 with a message.
int addtable(BANKWRITER* writer, uint8_t** slot, int16_t* number);
int VORALI_envaddenvelope(BANKWRITER* writer, const STIMBRE* timbre, int16_t* number);
int VORALI_envaddtrack(BANKWRITER* writer, STIMBRE* timbre, int16_t* number);

// Writes the whole file at the current position of instance->file:
// `platform` PATCH_PC, PATCH_PSX, PATCH_N64 or PATCH_MAC; `kind`
// BANK_KIND_BANK or BANK_KIND_PATCH; `bigendian` the byte order of the
// bank header, envelopes and patch data start. Always releases the writer,
// the instance and its own work memory, whatever the outcome. 1, or 0
// with a message.
int wclosebank(SINSTANCE* instance, int bigendian, int platform, int kind);

// Releases the stored SINFO copies, tables, envelopes, sample blocks and
// the writer itself. Null is accepted.
void freebankwriter(BANKWRITER* writer);
