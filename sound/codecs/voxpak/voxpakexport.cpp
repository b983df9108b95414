// VoxPak exporter: whole frames per track, each track ending on a byte
// boundary so that a reader can start the next one (or the next chunk)
// there.
#include "sound/codecs/voxpak/voxpakexport.h"

#include <cstring>

#include "sound/codecs/voxpak/voxpak.h"

int64_t voxpaksize(int64_t frames, int64_t tracks) { return int64_t(double(frames * tracks) * 0.4); }

// For each track, adds up the parameter bits, the frames at their largest and two bytes of
// rounding and marker, then one closing byte for the whole call.
int64_t voxpakworstcase(int64_t count, int tracks) {
    // Rounds up because the export fills a partial last frame with zeros and encodes it whole:
    // VP_FRAME + 1 samples count as two frames.
    int64_t frames = (count + VP_FRAME - 1) / VP_FRAME;
    int64_t bits = VP_PARAMBITS + frames * VP_MAXFRAMEBITS;
    // marker, frames and the last partial byte per track; the closing byte
    return ((bits + 7) / 8 + 1) * tracks + 1;
}

int32_t exportvoxpak(exportsink* sink, int32_t start, int32_t last, int32_t offsets[VORAL_MAXTRACKS],
                     SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t options, const STIMBRE* timbre) {
    bool streaming = states[0]->streaming != 0;
    int64_t written = 0;
    uint8_t bytes[VP_OUTBYTES];
    for (int t = 0; t < timbre->numchannels; t++) {
        // Counted from this call's first byte, not from the sink's position.
        offsets[t] = static_cast<int32_t>(written);
        if (options & EXPORT_TRACKPREFIX) {
            uint8_t marker = start == 0 ? 1 : 0;
            putexport(sink, &marker, 1);
            written += 1;
        }
        VPENCODER* encoder = &states[t]->vpencoder;
        // A later range carries on with the encoder state left by the one before, so ranges must
        // come in order with the same states.
        if (start == 0) vpencodestart(encoder);
        const int16_t* samples = timbre->samples[t];
        for (int64_t j = start; j <= last; j += VP_FRAME) {
            if (j + VP_FRAME - 1 <= last) {
                vpencodeframe(samples + j, encoder);
            } else {
                // Only last - j + 1 samples remain here, fewer than VP_FRAME; encoding straight
                // from the source would read past the range.
                int16_t frame[VP_FRAME] = {};
                memcpy(frame, samples + j, static_cast<size_t>(last - j + 1) * sizeof *frame);
                vpencodeframe(frame, encoder);
            }
            int32_t n = vptakebytes(encoder, bytes);
            putexport(sink, bytes, n);
            written += n;
            // Capped at last + 1 so that filled-up zeros don't count as progress.
            int64_t reached = j + VP_FRAME <= last + 1 ? j + VP_FRAME : int64_t{last} + 1;
            blockexportprogress(timbre, streaming, t, reached);
        }
        // Must come before the final take, which then picks up the partly filled byte.
        vpflushbits(encoder);
        int32_t n = vptakebytes(encoder, bytes);
        putexport(sink, bytes, n);
        written += n;
    }
    uint8_t closing = 0;
    putexport(sink, &closing, 1);
    written += 1;
    return static_cast<int32_t>(written);
}
