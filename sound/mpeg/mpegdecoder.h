// The MPEG audio decoder object: decodes layer I, II and III frames held
// back to back in a memory buffer into interleaved 16-bit PCM. Calls return
// 0 for success and -1 for failure; the decoder reports no messages.
#pragma once
#include <cstdint>

#include "sound/mpeg/synthesis.h"

struct LAYER3STATE;

class MpegDecoder {
public:
    MpegDecoder();
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    // `data` holds whole frames, header first; it stays the caller's and must
    // be followed by at least 4 readable bytes (the bit reader loads words).
    int open(const uint8_t* data, int32_t size);
    // Writes up to `bytes` bytes of PCM; returns how many were written.
    int32_t decode(void* out, int32_t bytes);
    int close();
    // Goes on decoding from `buffer`, whose first byte is the next frame's
    // header, keeping every state of the stream (synthesis, reservoir,
    // samples of a frame not yet handed out). The same rules as open.
    int refill(const uint8_t* buffer, int32_t size);
    // Bytes of the buffer before the next frame's header.
    int32_t consumed() const { return nextframe / 8; }
    // Bytes of the staged frame already handed out (a request that is not
    // whole frames is served from a staged frame).
    int32_t stagingposition() const { return stagingpos; }

    // Synthesis of one block of 32 subband samples per channel (channel 0's
    // 32 first) into 32 interleaved samples per channel, on the float and
    // on the 16-bit path.
    void synthesize(int16_t* out, const float* subbands);
    void synthesizefixed(int16_t* out, const int16_t* subbands);
    // The ring slot the last synthesis call wrote (1 after open: the first
    // call writes slot 0).
    int ringslot() const { return ringindex; }

    // Next n bits (1..25) at the bit position; zeros once past the buffer.
    // Callers that have checked a whole stage against the buffer's end
    // (holdsbits) read unchecked. It cannot run past its data: a checked
    // read starts at most at byte `datasize` and loads 4 bytes from there,
    // which open() requires to be readable; an unchecked one starts inside
    // the stage the caller checked.
    template <bool checked = true>
    uint32_t getbits(int n) {
        uint32_t pos = (uint32_t)bitpos;
        bitpos += n;
        if (checked && (pos >> 3) > (uint32_t)datasize) return 0;
        const uint8_t* p = data + (pos >> 3);
        uint32_t word = ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
        return (word << (pos & 7)) >> (32 - n);
    }
    // Whether the next `bits` bits end inside the buffer's bytes.
    bool holdsbits(int64_t bits) const { return ((int64_t)bitpos + bits) / 8 <= datasize; }

    // The last parsed header, read by the layer decoders.
    int layer = 0;
    int id = 0;
    int lsf = 0;
    int protection = 1;  // as in the header: 1 = no CRC
    int bitrateindex = 0;
    int samplingindex = 0;  // combined: + 3 for MPEG-2, + 6 for MPEG-2.5
    int padding = 0;
    int mode = 0;
    int modeext = 0;
    int channels = 1;
    int32_t bitrate = 0;
    int32_t samplerate = 0;
    int32_t bodylength = 0;
    int32_t pcmstep = 32;  // PCM values per synthesis call

    // Layer II subband limit of the last frame.
    int sblimit = 0;

private:
    // Parses a header word into the header fields.
    int parseheader(uint32_t header);
    // The frame source: move to the next frame and parse its header; parse
    // the first frame's header without moving.
    int nextheader();
    int firstheader();

    int decodeframe(int16_t* out);
    void decodelayer1(int16_t* out);
    void decodelayer2(int16_t* out);
    int decodelayer3(int16_t* out);

    // Input.
    const uint8_t* data = nullptr;
    int32_t datasize = 0;
    int32_t bitpos = 0;
    int32_t nextframe = 0;
    int isopen = 0;

    // The layout fixed at open; frames that differ decode as silence.
    int openlayer = 0;
    int openchannels = 1;
    int openlsf = 0;

    // Output accounting.
    int32_t framebytes = 0;
    int32_t stagingpos = 0;
    alignas(16) uint8_t staging[4672];

    // Synthesis state: ring index and per-channel V histories of both paths.
    uint8_t ringindex = 1;
    alignas(16) float synthfloat[2][2][SYNTH_HALF];
    SYNTHFIXEDHISTORY synthfixed[2];

    // Layer III state, made when the first layer III stream is opened.
    LAYER3STATE* layer3 = nullptr;
};
