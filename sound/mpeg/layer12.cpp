// Layers I and II: bit allocation, scale factors and the requantisation of
// the subband samples, written once for both synthesis paths. Joint-stereo
// frames share one allocation and one set of samples from the bound
// (4, 8, 12 or 16 by the mode extension) upwards, each channel scaling them
// by its own scale factors.
#include <cstring>

#include "sound/core/saturate.h"
#include "sound/mpeg/layer12tables.h"
#include "sound/mpeg/mpegdecoder.h"

namespace {

// Floating-point path: float subband samples for synthesize.
struct floatpath {
    typedef float sample;
    typedef float step;
    static step stepof(int row, int scf) { return requantfloat[row][scf]; }
    static sample scale(int32_t level, step s) { return (float)level * s; }
    static sample ungrouped(int32_t level, int row, int scf) { return scale(level, stepof(row, scf)); }
    // The row already stands for one decoded level of the codeword, so the table entry is the
    // finished sample and no multiplication is needed.
    static sample grouped(int row, int scf) { return requantfloat[row][scf]; }
    static void synthesize(MpegDecoder* d, int16_t* out, const sample* block) { d->synthesize(out, block); }
};

// Fixed-point path: 16-bit subband samples (1.0 = 16384) for synthesizefixed.
struct fixedpath {
    typedef int16_t sample;
    typedef int32_t step;
    static step stepof(int row, int scf) { return requantfixed[row][scf]; }
    // Rounded to nearest: truncation would bias every subband sample.
    // Values of 2.0 and beyond (the largest codes at scale factor 2.0) do
    // not fit 16 bits: they saturate rather than wrap to the other sign.
    static sample scale(int32_t level, step s) { return saturate16((level * s + 2048) >> 12); }
    static sample ungrouped(int32_t level, int row, int scf) { return scale(level, stepof(row, scf)); }
    static sample grouped(int row, int scf) { return requantgrouped16[row][scf]; }
    static void synthesize(MpegDecoder* d, int16_t* out, const sample* block) { d->synthesizefixed(out, block); }
};

// First subband whose allocation and samples both channels share, never above limit: extension 3
// with the 8-subband layer II table gives min(16, 8) = 8. Without joint stereo the result is limit
// itself, which leaves the callers' loops over shared subbands empty.
inline int jointbound(const MpegDecoder* d, int limit) {
    if (d->channels == 2 && d->mode == 1) {
        int bound = (d->modeext + 1) * 4;
        return bound < limit ? bound : limit;
    }
    return limit;
}

// The fields are read strictly in stream order: all allocations, then the scale factors of
// allocated subbands, then twelve blocks of samples. Each getbits call moves the same reader on,
// so reordering or skipping a loop would misplace every later field.
template <class P>
void layer1frame(MpegDecoder* d, int16_t* out) {
    typedef typename P::sample sample;
    const int channels = d->channels;
    const int bound = jointbound(d, 32);
    uint8_t alloc[2][32];
    uint8_t scf[2][32];

    for (int sb = 0; sb < bound; sb++)
        for (int c = 0; c < channels; c++) alloc[c][sb] = (uint8_t)d->getbits(4);
    // In mono, bound is 32 and this loop does not run, so alloc[1] stays unset and must not be
    // read.
    for (int sb = bound; sb < 32; sb++) alloc[0][sb] = alloc[1][sb] = (uint8_t)d->getbits(4);
    for (int sb = 0; sb < 32; sb++)
        for (int c = 0; c < channels; c++) scf[c][sb] = alloc[c][sb] ? (uint8_t)d->getbits(6) : 0;

    alignas(16) sample block[2 * 32];
    for (int blk = 0; blk < 12; blk++) {
        for (int sb = 0; sb < bound; sb++)
            for (int c = 0; c < channels; c++) {
                int a = alloc[c][sb];
                if (a == 0) {
                    block[32 * c + sb] = 0;
                    continue;
                }
                // Allocation a means codes of a + 1 bits, recentred by 2^a - 1: a = 3 reads 4 bits
                // and turns 0..15 into -7..8. The code width also serves as the row of the
                // requantisation table.
                int32_t level = (int32_t)d->getbits(a + 1) - ((1 << a) - 1);
                block[32 * c + sb] = P::ungrouped(level, a + 1, scf[c][sb]);
            }
        for (int sb = bound; sb < 32; sb++) {
            int a = alloc[0][sb];
            if (a == 0) {
                block[sb] = block[32 + sb] = 0;
                continue;
            }
            int32_t level = (int32_t)d->getbits(a + 1) - ((1 << a) - 1);
            for (int c = 0; c < channels; c++) block[32 * c + sb] = P::ungrouped(level, a + 1, scf[c][sb]);
        }
        P::synthesize(d, out, block);
        out += d->pcmstep;
    }
}

// Index into layer2alloctables. MPEG-1 pairs the sampling index with the channel count: 44.1 kHz
// stereo is row 0 * 2 + 1 = 1, where bitrate index 7 selects entry 0, the 27-subband table.
int layer2table(const MpegDecoder* d) {
    if (d->lsf) return L2TABLE_LSF;
    return layer2tablechoice[d->samplingindex * 2 + (d->channels == 2)][d->bitrateindex];
}

// One allocated subband in bitstream order: for one channel, or for both
// above the joint-stereo bound, where the samples are shared.
struct L2ACTIVE {
    // The channels are the half-open range first .. last-1: 0 and 2 for a shared stereo entry, c
    // and c + 1 for a single channel.
    uint8_t sb, first, last;
    uint8_t bits;
    int16_t cls;
    const uint8_t (*degroup)[3];  // grouped quantisers only
};

// Decodes 12 granules of three consecutive samples per subband, which makes 36 synthesis calls a
// frame. Whether reads are checked is settled by the template argument, once per frame in
// layer2frame.
template <class P, bool checked>
void layer2samples(MpegDecoder* d, const L2ACTIVE* active, int nactive, const uint8_t (*scf)[2][32], int16_t* out) {
    typedef typename P::sample sample;
    // Unallocated subbands, and those from the limit up, are never written: silence.
    alignas(16) sample set[3][64];
    // Clearing once is enough, because every active entry is rewritten in all three sets in each
    // granule.
    std::memset(set, 0, sizeof set);
    for (int granule = 0; granule < 12; granule++) {
        // Granules 0-3, 4-7 and 8-11 use scale factor parts 0, 1 and 2.
        const uint8_t(*partscf)[32] = scf[granule >> 2];
        for (int i = 0; i < nactive; i++) {
            const L2ACTIVE& e = active[i];
            if (e.degroup) {
                // One codeword holds all three samples. The widths 5, 7 and 10 bits match tables
                // of 32, 128 and 1024 entries, so every codeword has an entry.
                const uint8_t* rows = e.degroup[d->template getbits<checked>(e.bits)];
                for (int c = e.first; c < e.last; c++) {
                    int s = partscf[c][e.sb];
#pragma GCC unroll 3
                    for (int k = 0; k < 3; k++) set[k][32 * c + e.sb] = P::grouped(rows[k], s);
                }
            } else {
                // The codes are read before the channel loop, since a shared entry has them only
                // once in the stream. With 3 bits and cls -3, codes 0..7 become levels -3..4.
                int32_t level0 = (int32_t)d->template getbits<checked>(e.bits) + e.cls;
                int32_t level1 = (int32_t)d->template getbits<checked>(e.bits) + e.cls;
                int32_t level2 = (int32_t)d->template getbits<checked>(e.bits) + e.cls;
                for (int c = e.first; c < e.last; c++) {
                    typename P::step step = P::stepof(e.bits, partscf[c][e.sb]);
                    set[0][32 * c + e.sb] = P::scale(level0, step);
                    set[1][32 * c + e.sb] = P::scale(level1, step);
                    set[2][32 * c + e.sb] = P::scale(level2, step);
                }
            }
        }
        // The stream groups samples by subband, so a time slot is complete only after the whole
        // active list has been read.
        for (int k = 0; k < 3; k++) {
            P::synthesize(d, out, set[k]);
            out += d->pcmstep;
        }
    }
}

template <class P>
void layer2frame(MpegDecoder* d, int16_t* out) {
    const int channels = d->channels;
    const L2ALLOCTABLE& table = layer2alloctables[layer2table(d)];
    const int limit = table.sblimit;
    d->sblimit = limit;
    const int bound = jointbound(d, limit);

    uint8_t alloc[2][32] = {};
    for (int sb = 0; sb < bound; sb++)
        for (int c = 0; c < channels; c++) alloc[c][sb] = (uint8_t)d->getbits(table.subbands[sb].nbal);
    for (int sb = bound; sb < limit; sb++) alloc[0][sb] = alloc[1][sb] = (uint8_t)d->getbits(table.subbands[sb].nbal);

    uint8_t scfsi[2][32];
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < channels; c++) scfsi[c][sb] = alloc[c][sb] ? (uint8_t)d->getbits(2) : 0;

    uint8_t scf[3][2][32];
    for (int sb = 0; sb < limit; sb++)
        for (int c = 0; c < channels; c++) {
            // The scf entries left unset here are not read later, because an unallocated subband
            // gets no entry in the active list.
            if (!alloc[c][sb]) continue;
            uint8_t parts[3];
            switch (scfsi[c][sb]) {
            case 0: {
                // One 18-bit read replaces three of 6 bits, first part on top: 4227 = 4096 + 128 +
                // 3 gives 1, 2, 3.
                uint32_t three = d->getbits(18);
                parts[0] = (uint8_t)(three >> 12);
                parts[1] = (uint8_t)((three >> 6) & 63);
                parts[2] = (uint8_t)(three & 63);
                break;
            }
            case 1:
                parts[0] = parts[1] = (uint8_t)d->getbits(6);
                parts[2] = (uint8_t)d->getbits(6);
                break;
            case 2: parts[0] = parts[1] = parts[2] = (uint8_t)d->getbits(6); break;
            default:
                parts[0] = (uint8_t)d->getbits(6);
                parts[1] = parts[2] = (uint8_t)d->getbits(6);
                break;
            }
            for (int p = 0; p < 3; p++) scf[p][c][sb] = parts[p];
        }

    L2ACTIVE active[64];
    int nactive = 0;
    for (int sb = 0; sb < limit; sb++) {
        bool shared = sb >= bound;
        for (int c = 0; c < (shared ? 1 : channels); c++) {
            int a = alloc[c][sb];
            if (!a) continue;
            const L2QUANT& q = table.subbands[sb].codes[a - 1];
            L2ACTIVE& e = active[nactive++];
            e.sb = (uint8_t)sb;
            e.first = (uint8_t)c;
            e.last = (uint8_t)(shared ? channels : c + 1);
            e.bits = (uint8_t)q.bits;
            e.cls = q.cls;
            // Ungrouped quantisers have a negative cls and end up with null, which makes
            // layer2samples read three separate codes.
            e.degroup = q.cls == 3 ? degroup3 : q.cls == 5 ? degroup5 : q.cls == 9 ? degroup9 : nullptr;
        }
    }

    // The samples' bits are known now: when they all lie inside the buffer
    // the reads need no check of their own.
    int64_t samplebits = 0;
    // Each entry takes 12 codewords or 36 codes: a 5-bit grouped quantiser needs 60 bits, a 3-bit
    // ungrouped one 108. A shared entry counts once, as its bits are read once.
    for (int i = 0; i < nactive; i++) samplebits += 12 * (active[i].degroup ? 1 : 3) * active[i].bits;
    if (d->holdsbits(samplebits))
        layer2samples<P, false>(d, active, nactive, scf, out);
    else
        layer2samples<P, true>(d, active, nactive, scf, out);
}

}  // namespace

// fixedsynthesis picks the path for the whole frame, so requantisation and synthesis agree on the
// sample format.
void MpegDecoder::decodelayer1(int16_t* out) {
    if (fixedsynthesis)
        layer1frame<fixedpath>(this, out);
    else
        layer1frame<floatpath>(this, out);
}

void MpegDecoder::decodelayer2(int16_t* out) {
    if (fixedsynthesis)
        layer2frame<fixedpath>(this, out);
    else
        layer2frame<floatpath>(this, out);
}
