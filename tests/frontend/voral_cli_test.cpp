// The voral tool end to end: usage, the format listing, info and convert
// on files made by sox and ffmpeg, read back by sox, and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs the built voral executable through the shell and judges it by exit status, standard output
// and standard error. Inputs come from sox and ffmpeg, or byte by byte from makewave when a test
// needs a header that contradicts its data. Conversions are checked by having sox decode both
// files to raw 16-bit samples, or by comparing file bytes directly. Each test works in its own
// TempDir, so tests share no files. Those that need sox skip when it is absent, while the failure
// tests build their own inputs and still run.
typedef std::vector<uint8_t> Bytes;

// Arguments are pasted into the command as they stand, so a path must go through shellquote before
// it gets here.
std::string voral(const std::string& args) { return std::string(VORAL_EXE) + " " + args; }

// Standard output only, and standard error only.
testutil::RunResult voralout(const std::string& args) { return run(voral(args) + " 2>" + testutil::nulldevice()); }
// The order of the redirections matters: 2>&1 first points standard error at the captured stream,
// then standard output alone moves to the null device. Swapped, both would be discarded and the
// messages lost.
testutil::RunResult voralerr(const std::string& args) { return run(voral(args) + " 2>&1 >" + testutil::nulldevice()); }

// Looks at the exit status only. Tests call it first and skip, so a machine without sox reports no
// false failures.
bool havesox() { return run("sox --version").status == 0; }

// The names in a folder, sorted.
std::vector<std::string> entries(const TempDir& dir) {
    // Directory iteration has no specified order. Sorting lets two listings be compared with ==,
    // as ConvertFailures does before and after each run.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A failing sox is recorded with EXPECT rather than ASSERT, because ASSERT cannot be used in a
// function that returns a value. The test therefore carries on, and later checks may fail as a
// consequence.
std::string sox(const std::string& args) {
    auto r = run("sox -R " + args, "", true);
    EXPECT_EQ(r.status, 0) << args << "\n" << r.output;
    return r.output;
}

// Forces one raw form, signed 16-bit little-endian, so files of different containers or widths can
// be compared byte for byte. Each call overwrites decoded.raw in dir, which is why the bytes are
// returned and not the path.
Bytes soxdecode(const std::string& path, const TempDir& dir) {
    std::string raw = dir.file("decoded.raw");
    sox(shellquote(path) + " -t raw -e signed -b 16 -L " + shellquote(raw));
    return testutil::readfile(raw);
}

// The result keeps soxi's trailing newline, so callers compare with strings such as "8\n".
std::string soxi(const std::string& option, const std::string& path) {
    return run("soxi " + option + " " + shellquote(path)).output;
}

// A Wave file of 16-byte format body and the given data.
Bytes makewave(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t datasize, const Bytes& data) {
    // Bytes 4 to 7 are zero for now: the RIFF size goes there once the total length is known. The
    // 16 is the length of the format body that follows.
    Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    // Appends the n low bytes of v, least significant first: le(8000, 4), which is 0x1F40, gives
    // 40 1F 00 00.
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    le(tag, 2);
    le(channels, 2);
    le(rate, 4);
    // Bytes per second: 8000 Hz mono at 16 bits gives 8000 * 1 * 16 / 8 = 16000. With no channels
    // it comes out as 0, which is what the zero.wav cases write.
    le(rate * channels * bits / 8, 4);
    // Bytes per frame, in integer division: 16-bit stereo gives 4, while the 4-bit mono header of
    // the ADPCM cases gives 4 / 8 = 0.
    le(channels * bits / 8, 2);
    le(bits, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    // The size is the caller's word and is not checked against data. This is how short.wav
    // promises 400 bytes and carries 4.
    le(datasize, 4);
    b.insert(b.end(), data.begin(), data.end());
    // The RIFF size leaves out its own 8-byte prologue. It is taken from the real length, not from
    // datasize, and data of odd length gets no pad byte.
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = uint8_t(riff >> (8 * i));
    return b;
}

TEST(VoralCli, Usage) {
    auto help = voralout("--help");
    EXPECT_EQ(help.status, 0);
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    // The same idiom is used for help texts and messages further on.
    EXPECT_EQ(help.output.rfind("Usage: voral formats\n", 0), 0u) << help.output;
    // Walks the library's own table of representations, so one added there must also show up in
    // the help text.
    for (int code = 0; code < VORAL_NUMSAMPLEREPS; ++code)
        EXPECT_NE(help.output.find(VORAL_samplerepshortname(code)), std::string::npos);
    // Usage that was asked for goes to standard output with status 0. Usage shown because the
    // command is missing goes to standard error with status 1, so a script can tell the two apart.
    auto bare = voralerr("");
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.output.find("Usage: voral"), std::string::npos);
    auto unknown = voralerr("frobnicate");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("unknown command frobnicate"), std::string::npos);
}

TEST(VoralCli, VersionAndHelpOfEveryCommand) {
    auto version = voralout("--version");
    EXPECT_EQ(version.status, 0);
    // regex_match has to cover the whole output, so an extra line or a missing final newline fails
    // here.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("voral \\(tunedrop\\) [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;
    // -h or --help anywhere among a command's arguments, even after other
    // options or files, prints that command's usage on standard output
    const char* commands[][2] = {{"formats", "-h"},  {"formats", "--help"},
                                 {"info", "--help"}, {"info", "--json nofile.wav -h"},
                                 {"convert", "-h"},  {"convert", "-f wave in.wav out.wav --help"},
                                 {"extract", "-h"},  {"build", "-q folder out.bnk --help"}};
    // Several of these argument strings name files that were never created. Status 0 shows that
    // the help request wins before any file is opened.
    for (auto& c : commands) {
        SCOPED_TRACE(std::string(c[0]) + " " + c[1]);
        auto help = voralout(std::string(c[0]) + " " + c[1]);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.output.rfind(std::string("Usage: voral ") + c[0], 0), 0u) << help.output;
        EXPECT_EQ(help.output.find("Commands:"), std::string::npos);  // not the whole usage
    }
    // Both spellings must give the same text, so the two ways to ask for help cannot drift apart.
    EXPECT_EQ(voralout("help info").output, voralout("info -h").output);
    EXPECT_EQ(voralerr("help nosuch").status, 1);
    EXPECT_NE(voralout("convert --help").output.find("  -q "), std::string::npos);
    EXPECT_NE(voralout("info --help").output.find("  --json "), std::string::npos);
    // after "--" it is a file name
    auto file = voralerr("info -- -h");
    EXPECT_EQ(file.status, 1);
    // The whole of standard error is compared: after "--" the -h is opened as a file, and its name
    // appears in the message like that of any other file.
    EXPECT_EQ(file.output, "voral: -h: cannot open the file\n");
    auto unknown = voralerr("info -z nofile.wav");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.output.find("info: unknown option -z"), std::string::npos);
}

TEST(VoralCli, FormatsListsTheWaveModule) {
    auto r = voralout("formats");
    EXPECT_EQ(r.status, 0);
    // The leading newline ties the match to the start of a row, and " +" allows for column
    // padding, so changed column widths do not break the test.
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\n  1  wave +Microsoft Wave +yes +yes +"
                                                       "s16l_int,u8_int +s16l_int,u8_int\n")))
        << r.output;
#if VORAL_FFMPEG
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\n  2  ffmpeg +Audio files read by FFmpeg +yes +no ")))
        << r.output;
#else
    EXPECT_EQ(r.output.find("\n  2 "), std::string::npos);  // the empty slot
#endif
    EXPECT_EQ(voralerr("formats extra").status, 1);
}

TEST(VoralCli, FormatsListsOnlyExportsThatWork) {
    // every export listed has its encoder: the PC stream's VoxPak among them,
    // and the import-only representations nowhere
    auto r = voralout("formats");
    EXPECT_TRUE(std::regex_search(r.output, std::regex("\n 10  pcstream .* s8_blk,s16l_blk,qvxa_blk,vp_blk\n")))
        << r.output;
    std::istringstream rows(r.output);
    for (std::string row; std::getline(rows, row);) {
        // Keeps the format rows only. The index is right-aligned in three columns, as in "  1" and
        // " 10", so its last digit sits at row[2]. The size check guards that access, and the cast
        // is needed because isdigit is undefined for negative char values.
        if (row.size() < 3 || !isdigit((unsigned char)row[2])) continue;
        // Exports are the last column, joined by commas without spaces, so they are the text after
        // the row's last space. Searching the whole row would also hit the import column, where
        // read-only representations may appear.
        std::string exports = row.substr(row.rfind(' ') + 1);
        for (const char* readonly : {"qvxa_int", "layer1", "layer2", "layer3"})
            EXPECT_EQ(exports.find(readonly), std::string::npos) << row;
    }
}

TEST(VoralCli, InfoDescribesEachFile) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    // The two files differ in rate, channels and width, so a value carried over from the first
    // description into the second would show.
    sox("-n -r 8000 -c 1 -b 8 -e unsigned " + shellquote(dir.file("a.wav")) + " synth 0.5 sine 300");
    sox("-n -r 48000 -c 2 -b 16 " + shellquote(dir.file("b.wav")) + " synth 0.25 sine 300");
    auto r = voralout("info " + shellquote(dir.file("a.wav")) + " " + shellquote(dir.file("b.wav")));
    EXPECT_EQ(r.status, 0);
    // Half a second at 8000 Hz is the 4000 samples expected here.
    const std::string expected =
        "  format:         Microsoft Wave (wave, index 1)\n"
        "  elements:       1\n"
        "  element 0\n"
        "    timbres:        1\n"
        "    timbre 0\n"
        "      channels:       1\n"
        "      sample rate:    8000 Hz\n"
        "      samples:        4000 (0.500 s)\n"
        "      representation: Unsigned 8-Bit Interleaved (u8_int)\n"
        "      loop:           none\n"
        "      reverb:         0\n";
    // The path, a newline and the description are searched as one string, so the description must
    // stand directly under its own file name.
    EXPECT_NE(r.output.find(dir.file("a.wav") + "\n" + expected), std::string::npos) << r.output;
    // Samples are counted per channel: 0.25 s at 48000 Hz is 12000, although the stereo file
    // stores 24000 values.
    EXPECT_NE(r.output.find("      channels:       2\n"
                            "      sample rate:    48000 Hz\n"
                            "      samples:        12000 (0.250 s)\n"
                            "      representation: Signed 16-Bit Little-Endian Interleaved (s16l_int)\n"),
              std::string::npos)
        << r.output;
}

TEST(VoralCli, InfoFailures) {
    TempDir dir;
    testutil::writefile(dir.file("adpcm.wav"), makewave(2, 1, 8000, 4, 6, Bytes(6)));
    Bytes avi = makewave(1, 1, 8000, 8, 2, {1, 2});
    // Turns a valid Wave into another kind of RIFF file by changing the form type at offset 8.
    // Everything else still fits, so the test fails if "RIFF" alone is enough to be recognized.
    memcpy(&avi[8], "AVI ", 4);
    testutil::writefile(dir.file("avi.wav"), avi);
    testutil::writefile(dir.file("ok.wav"), makewave(1, 1, 8000, 8, 2, {1, 2}));
    testutil::writefile(dir.file("notsound.wav"), Bytes(64, 0x5A));
    fs::create_directory(dir.file("folder"));
    // Each error is the text that follows the path, and it includes the final newline because
    // standard error is compared in full.
    struct {
        const char* file;
        const char* error;
    } cases[] = {
#if !VORAL_FFMPEG
        // (a build with FFmpeg hands it to FFmpeg)
        {"adpcm.wav", ": element 0: Wave file with MS ADPCM data (format 2): not supported by this build.\n"},
#endif
        {"avi.wav", ": format not recognized\n"},
        {"notsound.wav", ": format not recognized\n"},
        {"missing.wav", ": cannot open the file\n"},
        {"folder", ": cannot open the file\n"},
    };
    for (auto& c : cases) {
        std::string path = dir.file(c.file);
        // A good file after the bad one is still described; the status tells.
        auto err = voralerr("info " + shellquote(path) + " " + shellquote(dir.file("ok.wav")));
        EXPECT_EQ(err.status, 1);
        // Equality rather than a search: the good file that follows must add nothing to standard
        // error, and the bad one must be reported once.
        EXPECT_EQ(err.output, "voral: " + path + c.error);
        auto out = voralout("info " + shellquote(path) + " " + shellquote(dir.file("ok.wav")));
        EXPECT_NE(out.output.find(dir.file("ok.wav") + "\n"), std::string::npos);
    }
    // Naming no file at all is an error too, not an empty success.
    EXPECT_EQ(voralerr("info").status, 1);
}

TEST(VoralCli, InfoJsonKeepsAFailedElementInItsPlace) {
    TempDir dir;
#if VORAL_FFMPEG
    // (FFmpeg reads ADPCM Waves: a Wave of no channels fails instead)
    const char* name = "zero.wav";
    const char* error = "Invalid channel count 0 in Wave file.";
    testutil::writefile(dir.file(name), makewave(1, 0, 8000, 16, 4, {1, 0, 2, 0}));
#else
    const char* name = "adpcm.wav";
    const char* error = "Wave file with MS ADPCM data (format 2): not supported by this build.";
    testutil::writefile(dir.file(name), makewave(2, 1, 8000, 4, 6, Bytes(6)));
#endif
    // The command runs inside the temporary folder with bare file names, so no random path gets
    // into the JSON and the whole text can be compared. Standard error is dropped to keep its
    // messages out of that text.
    auto info = run(voral("info --json " + std::string(name) + " nofile.wav 2>" + std::string(testutil::nulldevice())),
                    dir.path());
    EXPECT_EQ(info.status, 1);
    // Errors sit at two levels. The first file was recognized, so its own error is null and the
    // failed element keeps its number, an empty timbre list and the reason. The missing file has a
    // null format, no elements and the error at file level.
    EXPECT_EQ(info.output,
              "[\n"
              "  {\n"
              "    \"file\": \"" +
                  std::string(name) +
                  "\",\n"
                  "    \"format\": {\"index\": 1, \"name\": \"wave\", \"longname\": \"Microsoft Wave\"},\n"
                  "    \"elements\": [\n"
                  "      {\n"
                  "        \"element\": 0,\n"
                  "        \"timbres\": [],\n"
                  "        \"error\": \"" +
                  std::string(error) +
                  "\"\n"
                  "      }\n"
                  "    ],\n"
                  "    \"error\": null\n"
                  "  },\n"
                  "  {\n"
                  "    \"file\": \"nofile.wav\",\n"
                  "    \"format\": null,\n"
                  "    \"elements\": [],\n"
                  "    \"error\": \"cannot open the file\"\n"
                  "  }\n"
                  "]\n");
}

// One conversion for SoxReadsBackTheSameSamples. The options must not change rate, channels or
// width, since the test compares these between input and output.
struct CONVERTCASE {
    const char* make;     // sox options of the source file
    const char* options;  // voral convert options
    bool viaffmpeg;       // tag it with ffmpeg: a LIST chunk before "data"
};

class VoralConvert : public ::testing::TestWithParam<CONVERTCASE> {};

TEST_P(VoralConvert, SoxReadsBackTheSameSamples) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    const CONVERTCASE& c = GetParam();
    TempDir dir;
    std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    // White noise spreads over many sample values, so a wrong sign, byte order or rounding shows
    // up where a quiet or regular signal might hide it.
    sox(std::string("-n ") + c.make + " " + shellquote(in) + " synth 0.4 whitenoise vol 0.8");
    if (c.viaffmpeg) {
        if (run("ffmpeg -version").status != 0) GTEST_SKIP() << "ffmpeg is not installed";
        std::string plain = dir.file("plain.wav");
        // ffmpeg cannot write the file it is reading, so the sox file is moved aside and the
        // tagged copy takes the name "in".
        ASSERT_EQ(rename(in.c_str(), plain.c_str()), 0);
        ASSERT_EQ(run("ffmpeg -loglevel error -y -i " + shellquote(plain) + " -metadata title=hello " + shellquote(in))
                      .status,
                  0);
    }
    auto r = run(voral(std::string("convert ") + c.options + " " + shellquote(in) + " " + shellquote(out)), "", true);
    ASSERT_EQ(r.status, 0) << r.output;
    // A successful conversion says nothing, even without -q.
    EXPECT_EQ(r.output, "");
    // Samples are compared, not files: the tagged input holds an extra chunk that a correct output
    // need not have.
    EXPECT_EQ(soxdecode(out, dir), soxdecode(in, dir));
    // The raw decode loses the header and widens 8-bit sound, so a wrong rate, channel count or
    // width could pass the comparison above. These fields catch it.
    for (const char* field : {"-r", "-c", "-b", "-s"}) EXPECT_EQ(soxi(field, out), soxi(field, in)) << field;
}

// Together the rows cover the format chosen from the output's extension, by name and by index, and
// the representation left to voral, named and given by index.
INSTANTIATE_TEST_SUITE_P(Files, VoralConvert,
                         ::testing::Values(CONVERTCASE{"-r 8000 -c 1 -b 8 -e unsigned", "", false},
                                           CONVERTCASE{"-r 11025 -c 2 -b 8 -e unsigned", "", false},
                                           CONVERTCASE{"-r 22050 -c 1 -b 16", "-f wave", false},
                                           CONVERTCASE{"-r 44100 -c 2 -b 16", "-s s16l_int", false},
                                           CONVERTCASE{"-r 48000 -c 2 -b 16", "-f 1 -s 0", true}));

TEST(VoralCli, ConvertToEightBits) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    sox("-n -r 16000 -c 2 -b 16 " + shellquote(in) + " synth 0.2 whitenoise");
    ASSERT_EQ(run(voral("convert -s u8_int " + shellquote(in) + " " + shellquote(out))).status, 0);
    // Checked before the samples, since a file left at 16 bits would decode without complaint.
    EXPECT_EQ(soxi("-b", out), "8\n");
    // 8-bit output keeps the upper byte of every sample.
    Bytes original = soxdecode(in, dir), back = soxdecode(out, dir);
    ASSERT_EQ(back.size(), original.size());
    // Each sample is two bytes, low then high. A sample 0x12FF cut to its upper byte decodes as
    // 0x1200: the low byte is 0 and the high byte is unchanged. Rounding would give 0x1300 and
    // fail.
    for (size_t i = 0; i < back.size(); i += 2) {
        ASSERT_EQ(back[i], 0);
        ASSERT_EQ(back[i + 1], original[i + 1]);
    }
}

// Samples of a 16-bit little-endian raw decode.
std::vector<double> samplesof(const Bytes& raw) {
    std::vector<double> v;
    // The shift binds tighter than the |, so the high byte is placed first and then joined. Going
    // through int16_t restores the sign: FF FF becomes -1, not 65535. A lone last byte is ignored.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.push_back(double(int16_t(uint16_t(raw[i] | raw[i + 1] << 8))));
    return v;
}

TEST(VoralCli, ResampleAndShrinkToFit) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    std::string in = dir.file("in.wav"), ours = dir.file("ours.wav"), theirs = dir.file("sox.wav");
    // Each channel gets a tone of its own, 440 Hz and 3000 Hz, so swapped or mixed channels show.
    // Both lie well below 11025 Hz, the highest frequency a 22050 Hz file can hold.
    sox("-n -r 44100 -c 2 -b 16 " + shellquote(in) + " synth 0.5 sine 440 sine 3000 vol 0.4");
    ASSERT_EQ(run(voral("convert -R 22050 " + shellquote(in) + " " + shellquote(ours))).status, 0);
    EXPECT_EQ(soxi("-r", ours), "22050\n");
    EXPECT_EQ(soxi("-s", ours), "11025\n");
    EXPECT_EQ(soxi("-c", ours), "2\n");
    // the same tones as sox resamples them, at 0.95 of the level (the
    // filter's headroom)
    sox("-D " + shellquote(in) + " -r 22050 " + shellquote(theirs));
    // Both vectors hold interleaved stereo: 11025 frames make 22050 values. The size check below
    // must pass before they are indexed together.
    std::vector<double> a = samplesof(soxdecode(ours, dir)), b = samplesof(soxdecode(theirs, dir));
    ASSERT_EQ(a.size(), b.size());
    double ab = 0, bb = 0, error = 0;
    // Leaves out 2000 values, or 1000 frames, at each end, where two filters may treat the edge of
    // the sound differently. Writing i + 2000 < size avoids a subtraction that would wrap for a
    // short vector.
    for (size_t i = 2000; i + 2000 < a.size(); i++) {
        ab += a[i] * b[i];
        bb += b[i] * b[i];
    }
    // The least-squares gain, the factor that brings b closest to a. If a were exactly 0.95 * b,
    // ab / bb would be 0.95 and the error below 0.
    double gain = ab / bb;
    for (size_t i = 2000; i + 2000 < a.size(); i++) error += (a[i] - gain * b[i]) * (a[i] - gain * b[i]);
    EXPECT_NEAR(gain, 0.95, 0.01);
    // The error's energy relative to the scaled reference, in decibels. Below -60 means less than
    // a millionth of the signal's energy, so a mere level difference passes but distortion does
    // not.
    EXPECT_LT(10 * std::log10(error / (gain * gain * bb)), -60.0);

    // -L lowers the rate just enough: 22050 samples into 3000
    ASSERT_EQ(run(voral("convert -L 3000 " + shellquote(in) + " " + shellquote(ours))).status, 0);
    // 22050 samples at 44100 Hz last half a second, and 3000 samples over that time need 3000 /
    // 0.5 = 6000 Hz.
    EXPECT_EQ(soxi("-r", ours), "6000\n");
    EXPECT_EQ(soxi("-s", ours), "3000\n");
    // after -R, and leaving a short enough sound as it is
    ASSERT_EQ(run(voral("convert -R 8000 -L 5000 " + shellquote(in) + " " + shellquote(ours))).status, 0);
    // At 8000 Hz the half second is 4000 samples, already under the limit of 5000, so -L must not
    // lower the rate again.
    EXPECT_EQ(soxi("-r", ours), "8000\n");
    EXPECT_EQ(soxi("-s", ours), "4000\n");
}

TEST(VoralCli, ThreeMonoBytesMakeA47ByteFile) {
    TempDir dir;
    testutil::writefile(dir.file("in.wav"), makewave(1, 1, 8000, 8, 3, {0x80, 0x00, 0xFF}));
    ASSERT_EQ(run(voral("convert " + shellquote(dir.file("in.wav")) + " " + shellquote(dir.file("out.wav")))).status,
              0);
    Bytes out = testutil::readfile(dir.file("out.wav"));
    // 44 header bytes and 3 of data. An odd data length is the point here: a pad byte would make
    // it 48.
    ASSERT_EQ(out.size(), 47u);
    // The RIFF size read back little-endian: 47 - 8 = 39.
    EXPECT_EQ(out[4] | out[5] << 8 | out[6] << 16 | out[7] << 24, 39);
    EXPECT_EQ(out, testutil::readfile(dir.file("in.wav")));
}

// A compressed input the output format cannot write becomes the format's
// 16-bit PCM, which sox reads; PCM input keeps its own precision, and -s
// still chooses freely.
TEST(VoralCli, CompressedInputBecomesSixteenBitPcm) {
    if (!havesox()) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    std::string wav = dir.file("in.wav"), asf = dir.file("in.asf");
    sox("-n -r 22050 -c 2 -b 16 " + shellquote(wav) + " synth 0.3 sine 440 sine 660 vol 0.5");
    ASSERT_EQ(run(voral("convert -s qvxa_blk " + shellquote(wav) + " " + shellquote(asf))).status, 0);
    // the stream decoded by voral itself is the reference
    std::string decoded = dir.file("decoded.wav");
    ASSERT_EQ(run(voral("convert " + shellquote(asf) + " " + shellquote(decoded))).status, 0);
    EXPECT_EQ(soxi("-e", decoded), "Signed Integer PCM\n");
    // The encoding is lossy, so the original Wave cannot serve for an exact comparison. One decode
    // of the stream is the yardstick for the others.
    Bytes reference = soxdecode(decoded, dir);
    for (const char* name : {"back.aif", "back.aiff", "back.wav"}) {
        SCOPED_TRACE(name);
        std::string out = dir.file(name);
        auto r = run(voral("convert " + shellquote(asf) + " " + shellquote(out)), "", true);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(soxi("-e", out), "Signed Integer PCM\n");
        EXPECT_EQ(soxi("-b", out), "16\n");
        EXPECT_EQ(soxi("-c", out), "2\n");
        // AIFF stores its samples big-endian, but soxdecode brings both formats to the same byte
        // order, so one reference serves for them all.
        EXPECT_EQ(soxdecode(out, dir), reference);
    }
    // 8-bit input stays 8-bit; -s dvi_int still gives DVI
    std::string u8 = dir.file("u8.wav"), u8out = dir.file("u8.aif"), dvi = dir.file("dvi.aif");
    sox("-n -r 8000 -c 1 -b 8 -e unsigned " + shellquote(u8) + " synth 0.2 sine 300");
    ASSERT_EQ(run(voral("convert " + shellquote(u8) + " " + shellquote(u8out))).status, 0);
    EXPECT_EQ(soxi("-b", u8out), "8\n");
    ASSERT_EQ(run(voral("convert -s dvi_int " + shellquote(asf) + " " + shellquote(dvi))).status, 0);
    // Asks voral rather than sox, since only the representation's name matters here, not its
    // samples.
    EXPECT_NE(voralout("info " + shellquote(dvi)).output.find("(dvi_int)"), std::string::npos);
}

TEST(VoralCli, ConvertFailures) {
    TempDir dir;
    // good is quoted for the command line, while out below stays a plain path because fileexists
    // and writefile need it unquoted.
    std::string good = shellquote(dir.file("good.wav"));
    testutil::writefile(dir.file("good.wav"), makewave(1, 1, 8000, 16, 4, {1, 0, 2, 0}));
    // The header promises 400 bytes and 4 follow, so the file is recognized and fails only when
    // its samples are read.
    testutil::writefile(dir.file("short.wav"), makewave(1, 1, 8000, 16, 400, {1, 0, 2, 0}));
    testutil::writefile(dir.file("zero.wav"), makewave(1, 0, 8000, 16, 4, {1, 0, 2, 0}));
    std::string out = dir.file("out.wav");
    // folders where files belong, and a folder that does not exist
    fs::create_directory(dir.file("folder"));
    // The .wav ending lets voral find the format from the name, so the conversion gets as far as
    // creating the file. Plain "folder" needs -f wave to get there.
    fs::create_directory(dir.file("folder.wav"));
    std::string folder = shellquote(dir.file("folder")), nowhere = shellquote(dir.file("nosuch") + "/out.wav");
    // A row expects only part of the message, so paths and surrounding wording are free. The
    // options precede the files, except where a missing value or file is the case itself.
    struct {
        std::string args;
        std::string error;  // expected in standard error
    } cases[] = {
        {"convert -f nosuch " + good + " " + shellquote(out), "unknown format nosuch"},
#if VORAL_FFMPEG
        {"convert -f 2 " + good + " " + shellquote(out), "format ffmpeg cannot write files"},
#else
        {"convert -f 2 " + good + " " + shellquote(out), "unknown format 2"},
#endif
        {"convert -f 20 " + good + " " + shellquote(out), "unknown format 20"},
        {"convert " + good + " " + shellquote(dir.file("out.xyz")), "name the format with -f"},
        {"convert -s nosuch " + good + " " + shellquote(out), "unknown sample representation nosuch"},
        {"convert -s qvxa_blk " + good + " " + shellquote(out), "format wave cannot write qvxa_blk"},
        {"convert -e 1 " + good + " " + shellquote(out), "there is no element 1"},
        {"convert -e x " + good + " " + shellquote(out), "bad element number x"},
        {"convert -z " + good + " " + shellquote(out), "unknown option -z"},
        {"convert " + good, "convert needs an input and an output file"},
        {"convert -R 0 " + good + " " + shellquote(out), "bad sample rate 0"},
        {"convert -L x " + good + " " + shellquote(out), "bad sample count x"},
        {"convert --hq " + good + " " + shellquote(out), "--hq refines -R"},
        {"convert -R 100 " + good + " " + shellquote(out),
         "Can't re-sample from 8000 Hz to 100 Hz: the ratio is out of range.\n"},
        {"convert " + shellquote(dir.file("short.wav")) + " " + shellquote(out),
         ": Couldn't read 16-bit samples from file.\n"},
        {"convert " + shellquote(dir.file("zero.wav")) + " " + shellquote(out),
         ": Invalid channel count 0 in Wave file.\n"},
        {"convert " + shellquote(dir.file("missing.wav")) + " " + shellquote(out), "cannot open the file"},
        // absurd values and missing arguments
        {"convert -e 99999 " + good + " " + shellquote(out), "there is no element 99999 (the file holds 1)"},
        {"convert -e 2147483648 " + good + " " + shellquote(out), "bad element number 2147483648"},
        {"convert -c 0 " + good + " " + shellquote(out), "bad channel count 0"},
        {"convert -t s16l_int -c 5 " + good + " " + shellquote(out), "bad channel count 5"},
        {"convert -r 0 " + good + " " + shellquote(out), "bad sample rate 0"},
        {"convert -t s16l_int -r 1e12 " + good + " " + shellquote(out), "bad sample rate 1e12"},
        {"convert -t s16l_int -r 99999999999 " + good + " " + shellquote(out), "bad sample rate 99999999999"},
        {"convert -R 1e12 " + good + " " + shellquote(out), "bad sample rate 1e12"},
        {"convert -R 2147483647 " + good + " " + shellquote(out), "the ratio is out of range"},
        {"convert -L 0 " + good + " " + shellquote(out), "bad sample count 0"},
        {"convert " + good + " " + shellquote(out) + " -e", "option -e needs a value"},
        {"convert -f", "option -f needs a value"},
        {"convert -t", "option -t needs a value"},
        // folders for files, and a folder that is not there
        {"convert " + folder + " " + shellquote(out), ": cannot open the file"},
        {"convert -t s16l_int " + folder + " " + shellquote(out), ": cannot open the file"},
        {"convert -f wave " + good + " " + folder, "folder: cannot create the file"},
        {"convert " + good + " " + shellquote(dir.file("folder.wav")), "folder.wav: cannot create the file"},
        {"convert " + good + " " + nowhere, "out.wav: cannot create the file"},
    };
    // Taken after the inputs and folders are made and before the first run. Since no case may add
    // a file, one listing serves for the whole loop.
    const std::vector<std::string> before = entries(dir);
    for (auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = voralerr(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find(c.error), std::string::npos) << r.output;
        EXPECT_FALSE(testutil::fileexists(out));
        EXPECT_EQ(entries(dir), before);  // and no temporary file left beside it
    }
    // An existing output survives a refused conversion untouched.
    testutil::writefile(out, {1, 2, 3});
    // Has to follow the loop, whose cases expect OUT to be absent. The wave format cannot write
    // qvxa_blk, so the run must be refused before OUT is opened for writing.
    EXPECT_EQ(voralerr("convert -s qvxa_blk " + good + " " + shellquote(out)).status, 1);
    EXPECT_EQ(testutil::readfile(out), (Bytes{1, 2, 3}));
}

}  // namespace
