// The decoder object: memory frame source, header parse, output staging and
// the per-frame dispatch to the layer decoders.
#include "sound/mpeg/mpegdecoder.h"

#include <cmath>
#include <climits>
#include <cstring>

#include "sound/mpeg/layer3.h"
#include "sound/mpeg/mpegframeinfo.h"

#include "sound/mpeg/mpegdecoder_plain.h"
#include "sound/mpeg/mpegdecoder_sse2.h"

namespace {

// Reads byte by byte, most significant first, so the result does not depend on the host's byte
// order or on alignment. The caller makes sure four bytes are there.
uint32_t loadbe32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

}  // namespace

MpegDecoder::MpegDecoder() {
    std::memset(synthfloat, 0, sizeof synthfloat);
    std::memset(synthfixed, 0, sizeof synthfixed);
}

MpegDecoder::~MpegDecoder() {
    if (isopen) close();
    layer3destroy(layer3);
}

// All refusals come before the first field is stored, so a refused word leaves the fields of the
// last good header as they were.
int MpegDecoder::parseheader(uint32_t header) {
    if ((header & 0xFFE00000u) != 0xFFE00000u) return -1;
    int index = (header >> 12) & 15;
    if (index == 0) return -1;
    // Reserved codes never reach the decoder (the gatherers measure every
    // frame with mpegframeinfo), but a caller's own buffer may hold them:
    // refuse them rather than index past the tables.
    int version = (int)((header >> 19) & 3);
    if (((header >> 17) & 3) == 0 || index == 15 || ((header >> 10) & 3) == 3) return -1;
    // Version code 0 is accepted with layer code 1 alone, which is layer III.
    if (version == 1 || (version == 0 && ((header >> 17) & 3) != 1)) return -1;

    layer = 4 - (int)((header >> 17) & 3);
    id = (header >> 19) & 1;
    lsf = version != 3;
    protection = (header >> 16) & 1;
    bitrateindex = index;
    // One index covers all three versions: sampling code 1 of MPEG-2 gives 1 + 3 = 4, the table's
    // 24000 Hz.
    samplingindex = (int)((header >> 10) & 3) + mpegrateoffset(version);
    padding = (header >> 9) & 1;
    mode = (header >> 6) & 3;
    modeext = (header >> 4) & 3;
    channels = mode == 3 ? 1 : 2;
    bitrate = mpegbitrates[lsf][layer - 1][bitrateindex];
    samplerate = mpegsamplerates[samplingindex];
    // The division truncates before the halving: MPEG-2 layer III at 64 kbit/s and 22050 Hz gives
    // 417, then 208, so a body of 204 bytes.
    bodylength = (int32_t)mpegframelength(layer, (uint32_t)bitrate, (uint32_t)samplerate, (uint32_t)padding, lsf) - 4;
    return 0;
}

// Frames are found from header lengths, not from where the last layer decoder stopped reading, so
// a damaged body does not shift the next frame. On failure nextframe stays put, and consumed()
// still points at the header that was refused. An empty buffer fails the range test, as 0 > -4.
int MpegDecoder::nextheader() {
    // The header word must lie inside the buffer.
    if (nextframe < 0 || nextframe / 8 > datasize - 4) return -1;
    bitpos = nextframe;
    if (parseheader(loadbe32(data + bitpos / 8)) < 0) return -1;
    bitpos += 32;
    nextframe = bitpos + 8 * bodylength;
    return 0;
}

// Fills the header fields for open without moving; the first decodeframe parses the same header
// again through nextheader.
int MpegDecoder::firstheader() {
    if (datasize < 4) return -1;
    return parseheader(loadbe32(data));
}

int MpegDecoder::open(const uint8_t* buffer, int32_t size) {
    if (isopen) close();
    isopen = 1;
    data = buffer;
    datasize = size;
    // Bit positions are 32-bit: a buffer they cannot address is refused.
    if (size < 0 || size > INT32_MAX / 8 - 8) {
        // With no bytes, nextheader fails its range test, so nothing is read through the refused
        // buffer.
        datasize = 0;
        return -1;
    }
    if (firstheader() < 0) return -1;

    // A new stream must not begin with the tail of the previous one. Just the history of the path
    // in use is cleared here.
    if (fixedsynthesis)
        std::memset(synthfixed, 0, sizeof synthfixed);
    else
        std::memset(synthfloat, 0, sizeof synthfloat);

    int samples = layer == 1 ? 384 : (layer == 3 && lsf) ? 576 : 1152;
    // MPEG-1 layer III in stereo gives 1152 * 2 * 2 = 4608 bytes, which fits the staging buffer.
    framebytes = samples * channels * 2;
    pcmstep = 32 * channels;
    ringindex = 1;
    openlayer = layer;
    openchannels = channels;
    openlsf = lsf;
    if (layer == 3) {
        if (!layer3) layer3 = layer3create();
        if (!layer3) return -1;
        layer3reset(layer3);
    }

    bitpos = 0;
    nextframe = 0;
    // A position equal to framebytes means that staging is empty, so the first decode call fetches
    // a frame.
    stagingpos = framebytes;
    return 0;
}

// Restarts the positions at the new buffer's first byte and leaves ring index, histories and
// staging position alone. Bad arguments are refused before the old buffer is replaced.
int MpegDecoder::refill(const uint8_t* buffer, int32_t size) {
    if (!isopen || size < 0 || size > INT32_MAX / 8 - 8) return -1;
    data = buffer;
    datasize = size;
    bitpos = 0;
    nextframe = 0;
    return 0;
}

// The layer III state is kept for the next open and released by the destructor.
int MpegDecoder::close() {
    isopen = 0;
    return 0;
}

// Whole frames go straight to the caller, the rest through staging. With 4608-byte frames a
// request for 6000 bytes decodes one frame in place and copies 1392 bytes of the next; the
// following call starts with the 3216 left over. A frame that fails ends the loop with a short
// count.
int32_t MpegDecoder::decode(void* out, int32_t bytes) {
    uint8_t* dest = (uint8_t*)out;
    int32_t done = 0;
    if (!isopen || framebytes <= 0) return 0;
    while (done < bytes) {
        // decodeframe writes 16-bit values, so an odd destination address is served by memcpy from
        // staging.
        bool aligned = ((uintptr_t)(dest + done) & 1) == 0;
        if (stagingpos == framebytes && bytes - done >= framebytes && aligned) {
            if (decodeframe((int16_t*)(dest + done)) < 0) break;
            done += framebytes;
            continue;
        }
        if (stagingpos >= framebytes) {
            if (decodeframe((int16_t*)staging) < 0) break;
            stagingpos = 0;
        }
        int32_t n = framebytes - stagingpos;
        if (n > bytes - done) n = bytes - done;
        std::memcpy(dest + done, staging + stagingpos, (size_t)n);
        stagingpos += n;
        done += n;
    }
    return done;
}

int MpegDecoder::decodeframe(int16_t* out) {
    if (nextheader() < 0) return -1;
    // The 16-bit CRC word is skipped without being checked.
    if (protection == 0) bitpos += 16;

    // PCM bytes per frame and the synthesis layout are fixed at open; a frame
    // of another shape would not fit the caller's buffer.
    if (layer != openlayer || channels != openchannels || (layer == 3 && lsf != openlsf)) {
        // Silence of the usual length counts as success, which keeps later frames at their place
        // in time. A changed lsf matters for layer III alone, since the other layers keep their
        // sample count.
        std::memset(out, 0, (size_t)framebytes);
        return 0;
    }
    if (layer == 3) return decodelayer3(out);
    if (layer == 2)
        decodelayer2(out);
    else
        decodelayer1(out);
    return 0;
}

void MpegDecoder::synthesize(int16_t* out, const float* subbands) {
    // The ring steps backwards and wraps from 0 to 15. It moves once per block, not per channel,
    // because both channels share the slot.
    int b = ringindex = (uint8_t)((ringindex - 1) & 15);
    if (channels == 1) {
        synthfloatchannel(synthfloat[0], b, subbands, out);
        return;
    }
    int16_t pcm[2][32];
    synthfloatchannel(synthfloat[0], b, subbands, pcm[0]);
    synthfloatchannel(synthfloat[1], b, subbands + 32, pcm[1]);
    kernel::interleave32(pcm[0], pcm[1], out);
}

void MpegDecoder::synthesizefixed(int16_t* out, const int16_t* subbands) {
    // Shares the ring index with the float path but has histories of its own.
    int b = ringindex = (uint8_t)((ringindex - 1) & 15);
    if (channels == 1) {
        synthfixedchannel(&synthfixed[0], b, subbands, out);
        return;
    }
    int16_t pcm[2][32];
    synthfixedchannel(&synthfixed[0], b, subbands, pcm[0]);
    synthfixedchannel(&synthfixed[1], b, subbands + 32, pcm[1]);
    kernel::interleave32(pcm[0], pcm[1], out);
}

int MpegDecoder::decodelayer3(int16_t* out) {
    LAYER3HEADER header;
    header.lsf = lsf;
    header.channels = channels;
    header.mode = mode;
    header.modeext = modeext;
    header.sampleindex = samplingindex;

    // The frame's bytes after the header and CRC word, within the buffer.
    int32_t start = bitpos / 8;
    int32_t bytes = bodylength - (protection == 0 ? 2 : 0);
    if (bytes > datasize - start) bytes = datasize - start;
    // A buffer ending right after the header puts start two bytes past the end once the CRC is
    // skipped, giving -2 here.
    if (bytes < 0) bytes = 0;

    LAYER3OUTPUT hybrid;
    int granules = lsf ? 1 : 2;
    // A frame that cannot be decoded is synthesized from zeros, so the histories still advance and
    // a full frame of PCM is written.
    if (layer3decodeframe(layer3, &header, data + start, bytes, hybrid) == 0) std::memset(hybrid, 0, sizeof hybrid);

    for (int gr = 0; gr < granules; gr++) {
        for (int slot = 0; slot < 18; slot++) {
            if (fixedsynthesis) {
                alignas(16) int16_t block[64];
                for (int c = 0; c < channels; c++) kernel::tofixed16(hybrid[gr][c][slot], block + 32 * c);
                synthesizefixed(out, block);
            } else {
                alignas(16) float block[64];
                for (int c = 0; c < channels; c++)
                    for (int sb = 0; sb < 32; sb++) block[32 * c + sb] = hybrid[gr][c][slot][sb];
                synthesize(out, block);
            }
            // 2 granules of 18 slots with 32 samples make the 1152 samples per channel counted in
            // open; low sampling frequencies have one granule, 576.
            out += pcmstep;
        }
    }
    return 0;
}
