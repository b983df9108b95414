// Helpers of the end-to-end tests that run voral beside sox: running the
// tool, the samples sox reads from a file, their SNR and soxi's answers.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace voralpeer {

typedef std::vector<int16_t> Samples;

inline std::string voral(const std::string& args) { return std::string(VORAL_EXE) + " " + args; }

inline testutil::RunResult voralrun(const std::string& args) { return testutil::run(voral(args), "", true); }

inline void tool(const std::string& command) {
    auto r = testutil::run(command, "", true);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.output;
}

// The 16-bit samples of a Wave or AIFF file, interleaved, by sox.
inline Samples decode(const std::string& path, const testutil::TempDir& dir) {
    std::string raw = dir.file("decoded.raw");
    auto r = testutil::run(
        "sox -R " + testutil::shellquote(path) + " -t raw -e signed -b 16 -L " + testutil::shellquote(raw), "", true);
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<uint8_t> b = testutil::readfile(raw);
    Samples s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
    return s;
}

inline double snr(const Samples& reference, const Samples& test) {
    double signal = 0, noise = 0;
    size_t n = reference.size() < test.size() ? reference.size() : test.size();
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        double d = double(reference[i]) - test[i];
        noise += d * d;
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

inline std::string soxi(const std::string& option, const std::string& path) {
    return testutil::run("soxi " + option + " " + testutil::shellquote(path)).output;
}

}  // namespace voralpeer
