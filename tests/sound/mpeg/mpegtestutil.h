// Shared by the MPEG decoder tests: whole-stream decoding with the decoder
// object, peer decodes through mpg123 and ffmpeg, and error measures.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sound/mpeg/mpegdecoder.h"
#include "sound/mpeg/mpegframeinfo.h"
#include "testutil/testutil.h"

namespace mpegtest {

// Selects a synthesis path for the life of the object.
struct PathGuard {
    int saved;
    explicit PathGuard(int path) : saved(fixedsynthesis) { fixedsynthesis = path; }
    ~PathGuard() { fixedsynthesis = saved; }
};

inline uint32_t be32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Length of the run of frames from `start`, and its sample count per channel.
inline size_t framerun(const std::vector<uint8_t>& bytes, size_t start, int32_t* samples, int* channels) {
    size_t pos = start;
    *samples = 0;
    MPEGFRAMEINFO info;
    while (pos + 4 <= bytes.size()) {
        uint16_t body = mpegframeinfo(be32(&bytes[pos]), &info);
        if (body == 0 || pos + 4 + body > bytes.size()) break;
        *channels = info.channels;
        *samples += info.samplesperframe;
        pos += 4 + body;
    }
    return pos - start;
}

// Decodes every frame of a stream that starts at byte 0 (or after an ID3v2 tag).
inline std::vector<int16_t> decodestream(const std::vector<uint8_t>& file, int* channels = nullptr) {
    size_t start = 0;
    if (file.size() > 10 && std::memcmp(file.data(), "ID3", 3) == 0)
        start = 10 + ((file[6] & 127) << 21 | (file[7] & 127) << 14 | (file[8] & 127) << 7 | (file[9] & 127));
    int32_t samples = 0;
    int ch = 1;
    size_t length = framerun(file, start, &samples, &ch);
    std::vector<uint8_t> frames(file.begin() + start, file.begin() + start + length);
    frames.resize(length + 4, 0);
    std::vector<int16_t> pcm((size_t)samples * ch);
    MpegDecoder decoder;
    if (decoder.open(frames.data(), (int32_t)length) < 0) return {};
    int32_t got = decoder.decode(pcm.data(), (int32_t)(pcm.size() * 2));
    pcm.resize((size_t)got / 2);
    if (channels) *channels = ch;
    return pcm;
}

// mpg123's floating-point decode of every frame, scaled to 16-bit units.
inline std::vector<double> peerdecode(const std::string& path, const std::string& tool = "mpg123") {
    testutil::TempDir dir;
    std::string raw = dir.file("peer.f32");
    std::string command = tool == "mpg123" ? "mpg123 -q --no-gapless --no-infoframe -e f32 -O " +
                                                 testutil::shellquote(raw) + " " + testutil::shellquote(path)
                                           : "ffmpeg -v error -c:a " + tool + " -i " + testutil::shellquote(path) +
                                                 " -f f32le " + testutil::shellquote(raw);
    testutil::RunResult result = testutil::run(command, "", true);
    if (result.status != 0) return {};
    std::vector<uint8_t> bytes = testutil::readfile(raw);
    std::vector<double> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); i++) {
        float f;
        std::memcpy(&f, &bytes[4 * i], 4);
        values[i] = (double)f * 32768.0;
    }
    return values;
}

struct ErrorFigures {
    double maxerror = 0;
    double rms = 0;
    size_t compared = 0;
};

// Differences in 16-bit units against a peer's unrounded output, clipped
// to the 16-bit range as our output is.
inline ErrorFigures measure(const std::vector<int16_t>& ours, const std::vector<double>& peer) {
    ErrorFigures figures;
    size_t n = ours.size() < peer.size() ? ours.size() : peer.size();
    double sum = 0;
    for (size_t i = 0; i < n; i++) {
        double reference = peer[i] > 32767 ? 32767 : peer[i] < -32768 ? -32768 : peer[i];
        double error = std::fabs(ours[i] - reference);
        if (error > figures.maxerror) figures.maxerror = error;
        sum += error * error;
    }
    figures.compared = n;
    figures.rms = n ? std::sqrt(sum / (double)n) : 0;
    return figures;
}

}  // namespace mpegtest
