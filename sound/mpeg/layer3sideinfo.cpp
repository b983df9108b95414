// Side information: the fields between the header (and CRC) and the main data.
#include <cstring>

#include "sound/mpeg/layer3internal.h"

// The lengths follow from the field widths. An MPEG-1 granule takes 59 bits per channel, so stereo
// needs 9 + 3 + 2 * 4 + 4 * 59 = 256 bits, or 32 bytes. An MPEG-2 granule takes 63 bits, so mono
// needs 8 + 1 + 63 = 72 bits, or 9 bytes.
int layer3sideinfolength(const LAYER3HEADER* header) {
    if (header->lsf) return header->channels == 1 ? 9 : 17;
    return header->channels == 1 ? 17 : 32;
}

// Returns false for a window-switching granule of block type 0, which the
// format forbids; the caller mutes such a frame.
bool layer3readsideinfo(const LAYER3HEADER* header, const uint8_t* side, LAYER3SIDEINFO* info) {
    // Parsing works on a copy with at least 8 zero bytes behind the data. The caller must supply
    // the full side information length, since the copy doesn't check it.
    uint8_t padded[32 + 8] = {0};
    int length = layer3sideinfolength(header);
    memcpy(padded, side, length);
    LAYER3BITS bits = {padded, length, 0};
    int channels = header->channels;
    int granules = header->lsf ? 1 : 2;
    if (header->lsf) {
        info->maindatabegin = layer3getbits(&bits, 8);
        layer3getbits(&bits, channels == 1 ? 1 : 2);  // private bits
        // With one granule per frame there is no earlier one to reuse factors from. The second
        // granule's records aren't written in this case.
        info->scfsi[0] = info->scfsi[1] = 0;
    } else {
        info->maindatabegin = layer3getbits(&bits, 9);
        layer3getbits(&bits, channels == 1 ? 5 : 3);
        for (int ch = 0; ch < channels; ch++) info->scfsi[ch] = layer3getbits(&bits, 4);
    }
    bool valid = true;
    for (int gr = 0; gr < granules; gr++) {
        for (int ch = 0; ch < channels; ch++) {
            LAYER3GRANULE* g = &info->granule[gr][ch];
            g->part23length = layer3getbits(&bits, 12);
            g->bigvalues = layer3getbits(&bits, 9);
            g->globalgain = layer3getbits(&bits, 8);
            g->scalefaccompress = layer3getbits(&bits, header->lsf ? 9 : 4);
            g->windowswitching = layer3getbits(&bits, 1);
            // Both branches consume 22 bits, so the fields after them sit at the same position
            // whichever is taken.
            if (g->windowswitching) {
                g->blocktype = layer3getbits(&bits, 2);
                g->mixedblock = layer3getbits(&bits, 1);
                for (int r = 0; r < 2; r++) g->tableselect[r] = layer3getbits(&bits, 5);
                // Only two table numbers are transmitted here, so the third is cleared to avoid
                // keeping one from an earlier frame.
                g->tableselect[2] = 0;
                for (int w = 0; w < 3; w++) g->subblockgain[w] = layer3getbits(&bits, 3);
                // Parsing continues after the forbidden type, so the remaining fields are still
                // filled in when false is returned.
                if (g->blocktype == 0) valid = false;
                if (g->blocktype != 2) g->mixedblock = 0;  // mixing means long and short parts
                // the Huffman regions of window-switching granules are fixed
                g->region0count = g->region1count = 0;
            } else {
                g->blocktype = 0;
                g->mixedblock = 0;
                for (int r = 0; r < 3; r++) g->tableselect[r] = layer3getbits(&bits, 5);
                g->subblockgain[0] = g->subblockgain[1] = g->subblockgain[2] = 0;
                g->region0count = layer3getbits(&bits, 4);
                g->region1count = layer3getbits(&bits, 3);
            }
            // MPEG-2 has no preflag bit; the scale factor stage derives the flag from
            // scalefaccompress.
            g->preflag = header->lsf ? 0 : layer3getbits(&bits, 1);
            g->scalefacscale = layer3getbits(&bits, 1);
            g->count1table = layer3getbits(&bits, 1);
        }
    }
    return valid;
}
