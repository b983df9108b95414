// Joint stereo: mid/side lines and intensity-coded bands (MPEG-1 ratios from
// tan(p pi / 12), MPEG-2 powers of 2^(-1/4) or 2^(-1/2)).
#include <algorithm>

#include "sound/mpeg/layer3internal.h"
#include "sound/mpeg/layer3tables.h"

namespace {

// What the helpers below share for one granule: the two spectra, changed in place, and the coding
// flags. intensityscale is the low bit of the right channel's scalefaccompress and selects the
// MPEG-2 step, 2^(-1/4) for 0 and 2^(-1/2) for 1.
struct STEREOJOB {
    float* left;
    float* right;
    bool midside;
    bool lsf;
    int intensityscale;
    const LAYER3COMPUTED* t;
};

// Rebuilds left and right from their scaled sum and difference. Both inputs are read before either
// is overwritten. Where the side line is zero, m = 1 becomes about 0.707 in both channels.
void midside(const STEREOJOB& job, int start, int end) {
    const float scale = 0.70710678118654752f;
    for (int i = start; i < end; i++) {
        float m = job.left[i], s = job.right[i];
        job.left[i] = (m + s) * scale;
        job.right[i] = (m - s) * scale;
    }
}

// Lines [start, end) lie above the right channel's data: intensity-coded at
// `position` unless it is the band's illegal value.
void intensity(const STEREOJOB& job, int start, int end, int position, int illegal) {
    // MPEG-1 factors can be up to 4 bits wide, but the ratio table has entries only for positions
    // 0 to 6, so larger values must not reach it.
    bool coded = position != illegal && (job.lsf || position < 7);
    if (!coded) {
        if (job.midside) midside(job, start, end);
        return;
    }
    float kl, kr;
    // MPEG-1 ratios split the line between the channels: position 0 sends it all to the right, 3
    // halves it and 6 sends it all to the left.
    if (!job.lsf) {
        kl = job.t->intensity1[position][0];
        kr = job.t->intensity1[position][1];
    } else if (position == 0) {
        kl = kr = 1.0f;
    } else if (position & 1) {
        // Odd positions attenuate the left channel and even ones the right, while the other keeps
        // full level. With scale 0, position 3 gives exponent step 2, so left is multiplied by
        // 2^(-2/4), about 0.707.
        kl = job.t->intensity2[job.intensityscale][std::min((position + 1) / 2, 31)];
        kr = 1.0f;
    } else {
        kl = 1.0f;
        kr = job.t->intensity2[job.intensityscale][std::min(position / 2, 31)];
    }
    for (int i = start; i < end; i++) {
        float v = job.left[i];
        job.left[i] = v * kl;
        job.right[i] = v * kr;
    }
}

bool anynonzero(const float* lines, int start, int end) {
    for (int i = start; i < end; i++)
        if (lines[i] != 0.0f) return true;
    return false;
}

// Long bands from `firstband` to the top band of the long part (`endline`).
void intensitylong(const STEREOJOB& job, const LAYER3BANDS* bands, const LAYER3SCALEFACTORS* sf, int firstband,
                   int endline, int limit) {
    for (int b = firstband; b < 22 && bands->longband[b] < endline; b++) {
        // Lines from the limit upwards are zero in both channels, so bands are cut there and the
        // loop stops at the first empty one.
        int start = bands->longband[b], end = std::min((int)bands->longband[b + 1], limit);
        if (start >= end) break;
        if (b < 21) {
            intensity(job, start, end, sf->longband[b], sf->illegallong[b]);
        } else if (firstband <= 20) {  // the top band has no factor of its own: it takes band 20's
            // Band 20's value is a position only if that band also lies above the right channel's
            // data. When firstband is 21, it is an ordinary scale factor, and the top band gets
            // mid/side at most.
            intensity(job, start, end, sf->longband[20], sf->illegallong[20]);
        } else if (job.midside) {
            midside(job, start, end);
        }
    }
}

}  // namespace

// Undoes joint stereo in place after both channels of the granule are Huffman decoded. It has to
// run before reordering, because the short-block code expects each window's lines of a band to be
// contiguous. The right channel's block type and scale factors decide the layout for both
// channels.
void layer3stereo(const LAYER3HEADER* header, const LAYER3GRANULE* right, const LAYER3BANDS* bands,
                  const LAYER3SCALEFACTORS* rightsf, float left[], float rightlines[], int nonzero[2]) {
    if (header->channels != 2 || header->mode != 1) return;
    STEREOJOB job = {
        left, rightlines, (header->modeext & 2) != 0, header->lsf != 0, right->scalefaccompress & 1, layer3computed()};
    bool isstereo = (header->modeext & 1) != 0;
    // Each output channel may draw on both inputs, so both take the larger count: 300 and 120
    // become 300 and 300.
    int limit = std::max(nonzero[0], nonzero[1]);
    nonzero[0] = nonzero[1] = limit;
    if (!isstereo) {
        if (job.midside) midside(job, 0, limit);
        return;
    }
    if (right->blocktype != 2) {
        int last = -1;
        for (int i = limit - 1; i >= 0; i--) {
            if (rightlines[i] != 0.0f) {
                last = i;
                break;
            }
        }
        int firstband = 0;
        while (firstband < 22 && bands->longband[firstband] <= last) firstband++;
        if (job.midside) midside(job, 0, std::min((int)bands->longband[firstband], limit));
        intensitylong(job, bands, rightsf, firstband, LAYER3LINES, limit);
        return;
    }
    // Short blocks: each window has its own boundary; the long part of a
    // mixed granule is intensity-coded only when no short window has data.
    int firstshort = right->mixedblock ? 3 : 0;
    bool shortdata = false;
    for (int w = 0; w < 3; w++) {
        // A value of firstshort - 1 means this window has no right-channel data, so all of its
        // bands can be intensity coded.
        int top = firstshort - 1;
        for (int b = 12; b >= firstshort; b--) {
            int width = bands->shortband[b + 1] - bands->shortband[b];
            int start = 3 * bands->shortband[b] + w * width;
            if (anynonzero(rightlines, start, start + width)) {
                top = b;
                break;
            }
        }
        if (top >= firstshort) shortdata = true;
        for (int b = firstshort; b < 13; b++) {
            int width = bands->shortband[b + 1] - bands->shortband[b];
            int start = 3 * bands->shortband[b] + w * width;
            if (b <= top) {
                if (job.midside) midside(job, start, start + width);
            } else if (b < 12) {
                intensity(job, start, start + width, rightsf->shortband[b][w], rightsf->illegalshort[b]);
            } else if (top < 11) {
                intensity(job, start, start + width, rightsf->shortband[11][w], rightsf->illegalshort[11]);
            } else if (job.midside) {
                midside(job, start, start + width);
            }
        }
    }
    if (right->mixedblock) {
        int last = -1;
        for (int i = 35; i >= 0; i--) {
            if (rightlines[i] != 0.0f) {
                last = i;
                break;
            }
        }
        if (shortdata) last = 35;
        int firstband = 0;
        while (firstband < 22 && bands->longband[firstband] <= last) firstband++;
        if (job.midside) midside(job, 0, std::min((int)bands->longband[firstband], 36));
        intensitylong(job, bands, rightsf, firstband, 36, 36);
    }
    nonzero[0] = nonzero[1] = LAYER3LINES;
}
