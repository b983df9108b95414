// Uncompressed PCM readers. Values are fetched through the file layer in
// runs of whole values; a short run stores the whole values it delivered
// and then fails, exactly as reading one value at a time would.
#include "sound/codecs/pcm/pcmimport.h"

#include <cmath>
#include <cstring>

#include "sound/core/splitframes.h"

#if VORAL_SSE2
#include <emmintrin.h>
#endif

namespace {

const char* const read16failed = "Couldn't read 16-bit samples from file.";
const char* const read8failed = "Couldn't read 8-bit samples from file.";

// Long runs let the file layer pass most bytes straight from the stream.
enum { RUNBYTES = 65536 };

// Each layout is a type, so the conversion is inlined into the read loops.
struct LAYOUT16LE {
    static constexpr int bytes = 2;
    static int16_t convert(const uint8_t* b) { return int16_t(uint16_t(b[0] | (b[1] << 8))); }
    static const char* failure() { return read16failed; }
};
struct LAYOUT16BE {
    static constexpr int bytes = 2;
    static int16_t convert(const uint8_t* b) { return int16_t(uint16_t((b[0] << 8) | b[1])); }
    static const char* failure() { return read16failed; }
};
struct LAYOUTS8 {
    static constexpr int bytes = 1;
    static int16_t convert(const uint8_t* b) { return int16_t(int8_t(b[0]) * 256); }
    static const char* failure() { return read8failed; }
};
struct LAYOUTU8 {
    static constexpr int bytes = 1;
    static int16_t convert(const uint8_t* b) { return int16_t(b[0] * 256 - 32768); }
    static const char* failure() { return read8failed; }
};

// The wider and the companded forms, reduced to 16 bits as FFmpeg's
// conversion to pcm_s16le reduces them, so that every read can be checked
// value for value against it: integers keep their top 16 bits (an
// arithmetic shift, no rounding), floats are scaled by 32768, rounded to
// the nearest (ties to even) and clipped, NaN is 0, and u-law and A-law
// expand through the G.711 tables.
constexpr char read24failed[] = "Couldn't read 24-bit samples from file.";
constexpr char read32failed[] = "Couldn't read 32-bit samples from file.";
constexpr char read64failed[] = "Couldn't read 64-bit samples from file.";

int16_t top16le24(const uint8_t* b) { return int16_t(uint16_t(b[1] | (b[2] << 8))); }
int16_t top16be24(const uint8_t* b) { return int16_t(uint16_t((b[0] << 8) | b[1])); }
uint32_t le32(const uint8_t* b) {
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
uint32_t be32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
int16_t top16le32(const uint8_t* b) { return int16_t(int32_t(le32(b)) >> 16); }
int16_t top16be32(const uint8_t* b) { return int16_t(int32_t(be32(b)) >> 16); }
int16_t floatle(const uint8_t* b) {
    uint32_t u = le32(b);
    float f;
    memcpy(&f, &u, 4);
    return pcmfloatto16(f);
}
int16_t floatbe(const uint8_t* b) {
    uint32_t u = be32(b);
    float f;
    memcpy(&f, &u, 4);
    return pcmfloatto16(f);
}
int16_t doublele(const uint8_t* b) {
    uint64_t u = le32(b) | (uint64_t(le32(b + 4)) << 32);
    double d;
    memcpy(&d, &u, 8);
    return pcmfloatto16(d);
}
int16_t doublebe(const uint8_t* b) {
    uint64_t u = (uint64_t(be32(b)) << 32) | be32(b + 4);
    double d;
    memcpy(&d, &u, 8);
    return pcmfloatto16(d);
}

// A layout from its value size, conversion and message.
template <int BYTES, int16_t (*CONVERT)(const uint8_t*), const char* FAILURE>
struct WIDELAYOUT {
    static constexpr int bytes = BYTES;
    static int16_t convert(const uint8_t* b) { return CONVERT(b); }
    static const char* failure() { return FAILURE; }
};
using LAYOUT24LE = WIDELAYOUT<3, top16le24, read24failed>;
using LAYOUT24BE = WIDELAYOUT<3, top16be24, read24failed>;
using LAYOUT32LE = WIDELAYOUT<4, top16le32, read32failed>;
using LAYOUT32BE = WIDELAYOUT<4, top16be32, read32failed>;
using LAYOUTF32LE = WIDELAYOUT<4, floatle, read32failed>;
using LAYOUTF32BE = WIDELAYOUT<4, floatbe, read32failed>;
using LAYOUTF64LE = WIDELAYOUT<8, doublele, read64failed>;
using LAYOUTF64BE = WIDELAYOUT<8, doublebe, read64failed>;

// The G.711 expansions, one table entry per code.
struct COMPANDTABLES {
    int16_t ulaw[256];
    int16_t alaw[256];
};

const COMPANDTABLES& compandtables() {
    static const COMPANDTABLES tables = [] {
        COMPANDTABLES t;
        for (int code = 0; code < 256; ++code) {
            int u = ~code & 0xFF;  // u-law codes are stored inverted
            int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4)) - 0x84;
            t.ulaw[code] = int16_t((u & 0x80) ? -magnitude : magnitude);
            int a = code ^ 0x55;  // A-law codes have their even bits inverted
            int segment = (a & 0x70) >> 4;
            int level = ((a & 0x0F) << 1) + 1;
            int value = segment ? (level + 32) << (segment + 2) : level << 3;
            t.alaw[code] = int16_t((a & 0x80) ? value : -value);
        }
        return t;
    }();
    return tables;
}

struct LAYOUTULAW {
    static constexpr int bytes = 1;
    static int16_t convert(const uint8_t* b) { return compandtables().ulaw[b[0]]; }
    static const char* failure() { return read8failed; }
};
struct LAYOUTALAW {
    static constexpr int bytes = 1;
    static int16_t convert(const uint8_t* b) { return compandtables().alaw[b[0]]; }
    static const char* failure() { return read8failed; }
};

// Calls store(k, value) for the next `values` values of the file in order.
// Returns 1, or 0 after reporting the layout's message on a short read.
template <typename LAYOUT, typename STORE>
int readvalues(GFILE* file, int64_t values, STORE store) {
    uint8_t run[RUNBYTES];
    const int64_t perrun = RUNBYTES / LAYOUT::bytes;
    for (int64_t done = 0; done < values;) {
        int64_t want = values - done < perrun ? values - done : perrun;
        int32_t got = gread(file, run, int32_t(want * LAYOUT::bytes));
        int64_t whole = got > 0 ? got / LAYOUT::bytes : 0;
        for (int64_t k = 0; k < whole; ++k) store(done + k, LAYOUT::convert(run + k * LAYOUT::bytes));
        done += whole;
        if (whole < want) {
            VORAL_reporterror(LAYOUT::failure());
            return 0;
        }
    }
    return 1;
}

// Frame index i reached: every 4096th frame tells the progress call.
void interleavedprogress(int64_t i, int32_t last) {
    if (i % 4096 == 0) VORAL_progress(last > 0 ? int(i * 100 / last) : 0);
}

// Frames [0, count) of an interleaved run into the track buffers from
// `frame` on; the channel count is a constant where it can be, so the
// compiler can split the frames with vector shuffles.
template <typename LAYOUT, int CHANNELS>
void storeframes(const uint8_t* p, int64_t count, int64_t frame, int numchannels,
                 int16_t* const buffers[VORAL_MAXTRACKS]) {
    const int channels = CHANNELS > 0 ? CHANNELS : numchannels;
    for (int t = 0; t < channels; ++t) {
        int16_t* out = buffers[t] + frame;
        const uint8_t* in = p + t * LAYOUT::bytes;
        for (int64_t f = 0; f < count; ++f) out[f] = LAYOUT::convert(in + f * channels * LAYOUT::bytes);
    }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The file's 16-bit stereo frames are host-order frames here: the stereo
// splitter takes them.
template <>
void storeframes<LAYOUT16LE, 2>(const uint8_t* p, int64_t count, int64_t frame, int,
                                int16_t* const buffers[VORAL_MAXTRACKS]) {
    splitstereo16(p, count, buffers[0] + frame, buffers[1] + frame);
}
#endif

// 24-bit frames keep the top two bytes of each value: one 64-bit load
// covers a stereo frame or two mono values (the run has room for the bytes
// past the last), and four results go out in one 64-bit store, so that the
// stores into the track buffers, not the loads, stay few.
inline uint64_t load64le(const uint8_t* p) {
    uint64_t x;
    memcpy(&x, p, 8);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

inline void store4(int16_t* out, uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    uint64_t packed = (a & 0xFFFF) | ((b & 0xFFFF) << 16) | ((c & 0xFFFF) << 32) | (d << 48);
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    packed = __builtin_bswap64(packed);
#endif
    memcpy(out, &packed, 8);
}

#if VORAL_SSE2 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Eight 24-bit values to their top 16 bits: each 64-bit lane holds two
// values at bytes 1-2 and 4-5; shifted into words 0 and 1 of the lane,
// masked, and the lanes' low halves packed together.
VORAL_KERNEL_INLINE __m128i top16of8(const uint8_t* p) {
    const __m128i low = _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF),
                  high = _mm_set_epi32(0, int(0xFFFF0000), 0, int(0xFFFF0000));
    __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)p), _mm_loadl_epi64((const __m128i*)(p + 6)));
    __m128i b =
        _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(p + 12)), _mm_loadl_epi64((const __m128i*)(p + 18)));
    a = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(a, 8), low), _mm_and_si128(_mm_srli_epi64(a, 16), high));
    b = _mm_or_si128(_mm_and_si128(_mm_srli_epi64(b, 8), low), _mm_and_si128(_mm_srli_epi64(b, 16), high));
    return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0)),
                              _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)));
}

#endif

// Stereo: on the SSE2 path the values of eight frames become sixteen
// 16-bit values, which split into the two tracks as 16-bit frames do.
template <>
void storeframes<LAYOUT24LE, 2>(const uint8_t* p, int64_t count, int64_t frame, int,
                                int16_t* const buffers[VORAL_MAXTRACKS]) {
    int16_t* left = buffers[0] + frame;
    int16_t* right = buffers[1] + frame;
    int64_t f = 0;
#if VORAL_SSE2 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; f + 8 <= count; f += 8, p += 48) {
        __m128i a = top16of8(p), b = top16of8(p + 24);  // L R L R ... of frames 0-3 and 4-7
        __m128i l =
            _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
        __m128i r = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
        _mm_storeu_si128((__m128i*)(left + f), l);
        _mm_storeu_si128((__m128i*)(right + f), r);
    }
#else
    for (; f + 4 <= count; f += 4, p += 24) {
        uint64_t x0 = load64le(p), x1 = load64le(p + 6), x2 = load64le(p + 12), x3 = load64le(p + 18);
        store4(left + f, x0 >> 8, x1 >> 8, x2 >> 8, (x3 >> 8) & 0xFFFF);
        store4(right + f, x0 >> 32, x1 >> 32, x2 >> 32, (x3 >> 32) & 0xFFFF);
    }
#endif
    for (; f < count; ++f, p += 6) {
        left[f] = LAYOUT24LE::convert(p);
        right[f] = LAYOUT24LE::convert(p + 3);
    }
}

template <>
void storeframes<LAYOUT24LE, 1>(const uint8_t* p, int64_t count, int64_t frame, int,
                                int16_t* const buffers[VORAL_MAXTRACKS]) {
    int16_t* out = buffers[0] + frame;
    int64_t f = 0;
    for (; f + 4 <= count; f += 4, p += 12) {
        uint64_t x0 = load64le(p), x1 = load64le(p + 6);
        store4(out + f, x0 >> 8, x0 >> 32, x1 >> 8, (x1 >> 32) & 0xFFFF);
    }
    for (; f < count; ++f, p += 3) out[f] = LAYOUT24LE::convert(p);
}

template <typename LAYOUT>
int readinterleaved(GFILE* file, int32_t first, int32_t last, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]) {
    if (last < first) return 1;
    const int64_t values = (int64_t(last) - first + 1) * numchannels;
    const int64_t runvalues = (RUNBYTES / (LAYOUT::bytes * numchannels)) * numchannels;
    uint8_t run[RUNBYTES + 8] = {};  // whole-word loads may look past the last value
    // Progress is reported as each 4096th frame begins, before its values.
    interleavedprogress(first, last);
    int64_t frame = first;
    for (int64_t done = 0; done < values;) {
        // Runs hold whole frames, so each run starts on a frame's first track.
        int64_t want = values - done < runvalues ? values - done : runvalues;
        int32_t got = gread(file, run, int32_t(want * LAYOUT::bytes));
        int64_t whole = got > 0 ? got / LAYOUT::bytes : 0;
        int64_t wholeframes = whole / numchannels;
        const uint8_t* p = run;
        // Stretches of frames end where the next progress report is due.
        for (int64_t f = 0; f < wholeframes;) {
            int64_t toreport = 4096 - frame % 4096;
            int64_t count = wholeframes - f < toreport ? wholeframes - f : toreport;
            switch (numchannels) {
            case 1: storeframes<LAYOUT, 1>(p, count, frame, 1, buffers); break;
            case 2: storeframes<LAYOUT, 2>(p, count, frame, 2, buffers); break;
            default: storeframes<LAYOUT, 0>(p, count, frame, numchannels, buffers); break;
            }
            p += count * numchannels * LAYOUT::bytes;
            f += count;
            frame += count;
            if (frame - 1 < last) interleavedprogress(frame, last);
        }
        // A short read still stores the whole values of a partial frame.
        for (int t = 0; t < whole - wholeframes * numchannels; ++t, p += LAYOUT::bytes)
            buffers[t][frame] = LAYOUT::convert(p);
        done += whole;
        if (whole < want) {
            VORAL_reporterror(LAYOUT::failure());
            return 0;
        }
    }
    return 1;
}

template <typename LAYOUT>
int readblock(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
              int16_t* buffers[VORAL_MAXTRACKS]) {
    if (last < first) return 1;
    int64_t frames = int64_t(last) - first + 1;
    for (int t = 0; t < numchannels; ++t) {
        if (positions[t] != 0 && !gseek(file, positions[t])) {
            VORAL_reporterror(LAYOUT::failure());
            return 0;
        }
        int16_t* out = buffers[t] + first;
        if (!readvalues<LAYOUT>(file, frames, [out](int64_t k, int16_t v) { out[k] = v; })) return 0;
    }
    return 1;
}

}  // namespace

int16_t pcmfloatto16(double x) {
    double scaled = x * 32768.0;
    if (!(scaled > -32768.0)) return scaled != scaled ? 0 : -32768;  // NaN fails both tests
    if (scaled >= 32767.0) return 32767;
    // to the nearest, ties to even: adding and taking away 1.5 * 2^52 leaves
    // no fraction bits, as lrint does in the default rounding mode
    const double magic = 6755399441055744.0;
    return int16_t(int32_t((scaled + magic) - magic));
}

int16_t pcmulawto16(uint8_t code) { return compandtables().ulaw[code]; }
int16_t pcmalawto16(uint8_t code) { return compandtables().alaw[code]; }

int pcmformbytes(int form) {
    switch (form) {
    case PCMFORM_S24LE:
    case PCMFORM_S24BE: return 3;
    case PCMFORM_S32LE:
    case PCMFORM_S32BE:
    case PCMFORM_F32LE:
    case PCMFORM_F32BE: return 4;
    case PCMFORM_F64LE:
    case PCMFORM_F64BE: return 8;
    case PCMFORM_ULAW:
    case PCMFORM_ALAW: return 1;
    default: return 0;
    }
}

const char* pcmformname(int form) {
    switch (form) {
    case PCMFORM_S24LE:
    case PCMFORM_S24BE: return "24-bit PCM";
    case PCMFORM_S32LE:
    case PCMFORM_S32BE: return "32-bit PCM";
    case PCMFORM_F32LE:
    case PCMFORM_F32BE: return "32-bit float";
    case PCMFORM_F64LE:
    case PCMFORM_F64BE: return "64-bit float";
    case PCMFORM_ULAW: return "u-law";
    case PCMFORM_ALAW: return "A-law";
    default: return nullptr;
    }
}

int readpcmform(GFILE* file, int form, int32_t first, int32_t last, int numchannels,
                int16_t* buffers[VORAL_MAXTRACKS]) {
    switch (form) {
    case PCMFORM_S24LE: return readinterleaved<LAYOUT24LE>(file, first, last, numchannels, buffers);
    case PCMFORM_S24BE: return readinterleaved<LAYOUT24BE>(file, first, last, numchannels, buffers);
    case PCMFORM_S32LE: return readinterleaved<LAYOUT32LE>(file, first, last, numchannels, buffers);
    case PCMFORM_S32BE: return readinterleaved<LAYOUT32BE>(file, first, last, numchannels, buffers);
    case PCMFORM_F32LE: return readinterleaved<LAYOUTF32LE>(file, first, last, numchannels, buffers);
    case PCMFORM_F32BE: return readinterleaved<LAYOUTF32BE>(file, first, last, numchannels, buffers);
    case PCMFORM_F64LE: return readinterleaved<LAYOUTF64LE>(file, first, last, numchannels, buffers);
    case PCMFORM_F64BE: return readinterleaved<LAYOUTF64BE>(file, first, last, numchannels, buffers);
    case PCMFORM_ULAW: return readinterleaved<LAYOUTULAW>(file, first, last, numchannels, buffers);
    case PCMFORM_ALAW: return readinterleaved<LAYOUTALAW>(file, first, last, numchannels, buffers);
    default: VORAL_reporterror("Unsupported sample import format."); return 0;
    }
}

int readinterleaved16le(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                        SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved<LAYOUT16LE>(file, first, last, numchannels, buffers);
}

int readinterleaved16be(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                        SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved<LAYOUT16BE>(file, first, last, numchannels, buffers);
}

int readinterleaveds8(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                      SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved<LAYOUTS8>(file, first, last, numchannels, buffers);
}

int readinterleavedu8(GFILE* file, const int32_t[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                      SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readinterleaved<LAYOUTU8>(file, first, last, numchannels, buffers);
}

int readblock16be(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                  SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock<LAYOUT16BE>(file, positions, first, last, numchannels, buffers);
}

int readblock16le(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                  SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock<LAYOUT16LE>(file, positions, first, last, numchannels, buffers);
}

int readblocks8(GFILE* file, const int32_t positions[VORAL_MAXTRACKS], int32_t first, int32_t last, int numchannels,
                SCOMPSTATE* [VORAL_MAXTRACKS], int16_t* buffers[VORAL_MAXTRACKS]) {
    return readblock<LAYOUTS8>(file, positions, first, last, numchannels, buffers);
}
