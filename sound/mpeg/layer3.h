// Layer III decoding up to the synthesis filterbank: side information, bit
// reservoir, scale factors, Huffman decoding, requantisation, stereo,
// reordering, alias reduction, IMDCT with overlap-add and frequency
// inversion. The decoder object feeds the output to either synthesis path.
#pragma once
#include <cstdint>

// What the decoder object knows of the frame header.
struct LAYER3HEADER {
    int lsf;          // 1 for MPEG-2 low sampling frequency (one granule)
    int channels;     // 1 or 2
    int mode;         // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int modeext;      // mode extension bits (joint stereo: bit 1 mid/side, bit 0 intensity)
    int sampleindex;  // combined sampling index 0..8: 44.1, 48, 32, 22.05, 24, 16 kHz, ...
};

// Per-granule, per-channel hybrid filterbank output: 18 time slots of 32
// subband samples, ready for one synthesis call per time slot.
typedef float LAYER3OUTPUT[2][2][18][32];  // [granule][channel][slot][subband]

struct LAYER3STATE;

// Allocation and lifecycle; create gives null when memory runs out.
LAYER3STATE* layer3create();
void layer3destroy(LAYER3STATE* state);
void layer3reset(LAYER3STATE* state);  // empty reservoir, silence in the overlap buffer

// Decodes one frame. `side` points just past the header (and CRC word) and
// `bytes` is the number of frame bytes from there to the frame's end.
// Returns the number of granules written to `out` (2 for MPEG-1, 1 for
// MPEG-2). A frame that cannot be decoded (too short for its side
// information, a forbidden block type, or main data that reaches back before
// the start of the stream) is written as silence after the tail of the last
// granule, and the state stays usable; 0 is never returned.
int layer3decodeframe(LAYER3STATE* state, const LAYER3HEADER* header, const uint8_t* side, int32_t bytes,
                      LAYER3OUTPUT out);
