// Building MPEG audio frames bit by bit for the tests.
#pragma once
#include <cstdint>
#include <random>
#include <vector>

namespace mpegtest {

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            bits++;
        }
    }
    // Zero bytes up to a frame of `length` bytes.
    void padto(size_t length) {
        bytes.resize(length, 0);
        bits = length * 8;
    }
};

// Random valid layer I frames (ISO/IEC 11172-3): random allocations within
// the frame's bit budget, scale factors kept small enough that the sum
// over the bands stays within full scale, random sample codes. Mode 1 uses
// the joint-stereo bound of its mode extension.
inline std::vector<uint8_t> layer1stream(int frames, int bitrateindex, int samplingindex, int mode, uint32_t seed) {
    static const int rates[3] = {44100, 48000, 32000};
    static const int bitrates[15] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448};
    std::mt19937 random(seed);
    std::vector<uint8_t> stream;
    const int channels = mode == 3 ? 1 : 2;
    for (int f = 0; f < frames; f++) {
        int padding = (int)(random() & 1);
        int modeext = (int)(random() & 3);
        size_t length = (size_t)((bitrates[bitrateindex] * 12000 / rates[samplingindex] + padding) * 4);
        BitWriter w;
        w.put(0xFFF, 12);
        w.put(1, 1);  // MPEG-1
        w.put(3, 2);  // layer I
        w.put(1, 1);  // no CRC
        w.put((uint32_t)bitrateindex, 4);
        w.put((uint32_t)samplingindex, 2);
        w.put((uint32_t)padding, 1);
        w.put(0, 1);
        w.put((uint32_t)mode, 2);
        w.put((uint32_t)modeext, 2);
        w.put(0, 4);

        int bound = mode == 1 ? (modeext + 1) * 4 : 32;
        int alloc[2][32] = {};
        long budget = (long)length * 8 - 32 - (bound * channels + (32 - bound)) * 4;
        for (int sb = 0; sb < 32; sb++) {
            int shared = sb >= bound;
            for (int c = 0; c < channels; c++) {
                if (shared && c == 1) {
                    alloc[1][sb] = alloc[0][sb];
                    continue;
                }
                int a = (int)(random() % 15);
                if (random() % 3 == 0) a = 0;
                int users = shared ? channels : 1;
                long cost = a ? 12L * (a + 1) + 6L * users : 0;
                if (cost > budget) a = 0, cost = 0;
                budget -= cost;
                alloc[c][sb] = a;
                if (shared) alloc[1][sb] = a;
            }
        }
        for (int sb = 0; sb < bound; sb++)
            for (int c = 0; c < channels; c++) w.put((uint32_t)alloc[c][sb], 4);
        for (int sb = bound; sb < 32; sb++) w.put((uint32_t)alloc[0][sb], 4);
        for (int sb = 0; sb < 32; sb++)
            for (int c = 0; c < channels; c++)
                if (alloc[c][sb]) w.put((uint32_t)(18 + random() % 40), 6);
        for (int block = 0; block < 12; block++) {
            for (int sb = 0; sb < bound; sb++)
                for (int c = 0; c < channels; c++)
                    if (int a = alloc[c][sb]) w.put((uint32_t)(random() % ((1u << (a + 1)) - 1)), a + 1);
            for (int sb = bound; sb < 32; sb++)
                if (int a = alloc[0][sb]) w.put((uint32_t)(random() % ((1u << (a + 1)) - 1)), a + 1);
        }
        w.padto(length);
        stream.insert(stream.end(), w.bytes.begin(), w.bytes.end());
    }
    return stream;
}

}  // namespace mpegtest
