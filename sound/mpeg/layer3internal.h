// Shared records of the layer III stages: side information, scale factors,
// the decoder state and the stage functions the frame driver calls in order.
#pragma once
#include <cstdint>

#include "sound/mpeg/layer3.h"
#include "sound/mpeg/layer3bits.h"

enum { LAYER3LINES = 576, LAYER3RESERVOIR = 4096 };

// Side information of one granule of one channel.
struct LAYER3GRANULE {
    int part23length;
    int bigvalues;
    int globalgain;
    int scalefaccompress;
    int windowswitching;
    int blocktype;
    int mixedblock;
    int tableselect[3];
    int subblockgain[3];
    int region0count;
    int region1count;
    int preflag;
    int scalefacscale;
    int count1table;
};

struct LAYER3SIDEINFO {
    int maindatabegin;
    int scfsi[2];
    LAYER3GRANULE granule[2][2];  // [granule][channel]
};

// Scale factors of one channel, kept across granules for scfsi reuse.
struct LAYER3SCALEFACTORS {
    uint8_t longband[23];
    uint8_t shortband[13][3];  // [band][window]
    // Intensity positions equal to these are not intensity coded: 7 for
    // every band that has a factor, 255 for the bands that have none.
    uint8_t illegallong[23];
    uint8_t illegalshort[13];
};

// Scale factor band boundaries of one sampling frequency.
struct LAYER3BANDS {
    int16_t longband[23];   // line where long band b starts; [22] = 576
    int16_t shortband[14];  // line within a window where short band b starts; [13] = 192
};

// Requantisation factors of one granule and channel, in the order the
// Huffman values arrive: segment k (a long band, or one window of a short
// band) ends before line end[k] and scales |x|^(4/3) by gain[k].
struct LAYER3GAINS {
    int count;
    int16_t end[40];
    float gain[40];
};

struct LAYER3STATE {
    uint8_t reservoir[LAYER3RESERVOIR];  // main-data ring
    int32_t written;                     // bytes put into the ring, rebased by multiples of 4096
    int32_t held;                        // bytes of this stream the ring holds, at most 4096
    float overlap[2][18][32];            // second half of the last IMDCT, [channel][slot][subband]
    LAYER3SCALEFACTORS scalefactors[2];
    LAYER3SIDEINFO side;
    // Scratch of one granule: spectrum lines (plus room for a count1
    // quadruple that starts at line 574) and the Huffman values.
    float lines[2][LAYER3LINES + 4];
    int nonzero[2];                         // lines that may be non-zero, per channel
    uint8_t maindata[LAYER3RESERVOIR + 8];  // the frame's main data, linear, zero-padded
};

// Stages, in the order the driver calls them.
int layer3sideinfolength(const LAYER3HEADER* header);
bool layer3readsideinfo(const LAYER3HEADER* header, const uint8_t* side, LAYER3SIDEINFO* info);
int32_t layer3reservoirfill(LAYER3STATE* state, int maindatabegin, const uint8_t* data, int32_t length);
void layer3readscalefactors(const LAYER3HEADER* header, LAYER3GRANULE* granule, int ch, int gr, int scfsi,
                            LAYER3BITS* bits, LAYER3SCALEFACTORS* scalefactors);
void layer3requantise(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, const LAYER3SCALEFACTORS* sf,
                      LAYER3GAINS* gains);
int layer3huffman(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, int lsf, const LAYER3GAINS* gains,
                  LAYER3BITS* bits, int32_t end, float lines[LAYER3LINES + 4]);
void layer3stereo(const LAYER3HEADER* header, const LAYER3GRANULE* right, const LAYER3BANDS* bands,
                  const LAYER3SCALEFACTORS* rightsf, float left[], float rightlines[], int nonzero[2]);
void layer3reorder(const LAYER3GRANULE* granule, const LAYER3BANDS* bands, float lines[]);
void layer3alias(const LAYER3GRANULE* granule, float lines[], int subbands);
void layer3imdct(const LAYER3GRANULE* granule, const float lines[], int subbands, float overlap[18][32],
                 float out[18][32]);

const LAYER3BANDS* layer3bands(int sampleindex);
