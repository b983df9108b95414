// voral extract and voral build, end to end: banks, patches and streams of
// every platform and representation voral writes, taken apart and put back
// together byte for byte; one sound replaced while every other keeps its
// stored data; a manifest edited by hand; and every error refused before
// anything is written. The extracted Waves are read by sox and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/frontend/banklayout.h"
#include "tests/frontend/voralpeer.h"
#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;
using namespace voralpeer;

namespace {

typedef std::vector<uint8_t> Bytes;

// Commands are built as single strings, so a path has to be quoted here to remain one argument
// whatever characters it holds.
std::string q(const std::string& path) { return shellquote(path); }

// The bytes are kept as they are, so a position found in the string is also a byte offset in the
// file.
std::string readtext(const std::string& path) {
    Bytes b = testutil::readfile(path);
    return std::string(b.begin(), b.end());
}

void writetext(const std::string& path, const std::string& text) {
    testutil::writefile(path, Bytes(text.begin(), text.end()));
}

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string matches at every position and the loop would
// never end.
void replaceall(std::string* text, const std::string& from, const std::string& to) {
    for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// Least significant byte first, as RIFF wants its numbers: 60 is appended as 3C 00 00 00.
void put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// Appends a sampler chunk with one loop to a Wave file that sox made.
void addloop(const std::string& path, uint32_t start, uint32_t end) {
    Bytes b = testutil::readfile(path);
    // RIFF chunks start at even offsets, so a file of odd length needs a pad byte before the new
    // chunk.
    if (b.size() & 1) b.push_back(0);
    b.insert(b.end(), {'s', 'm', 'p', 'l'});
    // The chunk's size without its 8-byte header: 36 fixed bytes plus 24 for one loop, which is
    // the fifteen 32-bit words written next.
    put32(&b, 60);
    // 45351 is the sample period in nanoseconds at 22050 Hz, so the chunk suits a Wave of that
    // rate; the 60 after it is the root note and the 1 is the number of loops. `start` and `end`
    // land at bytes 44 and 48 of the chunk's data, and `end` is the last sample played, not the
    // one after it.
    for (uint32_t v : {0u, 0u, 45351u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, start, end, 0u, 0u}) put32(&b, v);
    // The RIFF size counts all that follows its own 8-byte header, so it can be worked out only
    // once the chunk is in place. It goes into bytes 4 to 7.
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[size_t(4 + i)] = uint8_t(riff >> (8 * i));
    testutil::writefile(path, b);
}

// gtest makes a new fixture for each test, so every test has its own directory and its own three
// source Waves. File names need to be unique only within one test.
class VoralExtract : public ::testing::Test {
protected:
    TempDir dir;
    std::string a, c, l;

    void SetUp() override {
        // Has to come first, because the lines below already run sox.
        SKIP_WITHOUT_PEERS();
        a = dir.file("a.wav");
        c = dir.file("c.wav");
        l = dir.file("l.wav");
        // -R keeps sox's random numbers, and so its dither, the same from run to run. This sound
        // is mono, 0.3 s at 22050 Hz, which is 6615 samples.
        tool("sox -R -n -r 22050 -c 1 -b 16 " + q(a) + " synth 0.3 sine 440 vol 0.5");
        // Another rate than the other two, and a different tone in each channel, so channels that
        // are swapped or merged change the samples.
        tool("sox -R -n -r 16000 -c 2 -b 16 " + q(c) + " synth 0.2 sine 300 sine 500 vol 0.5");
        tool("sox -R -n -r 22050 -c 1 -b 16 " + q(l) + " synth 0.4 square 220 vol 0.3");
        // The Wave has 8820 samples (0.4 s at 22050 Hz), so 820 of them lie behind the loop's last
        // sample, 7999. HandEditsAreHonoured relies on that tail to see it cut off.
        addloop(l, 1000, 7999);
    }

    // A manifest by hand: a looped two-timbre element with an envelope and
    // a scaling table, an empty element and one after a gap.
    std::string handmanifest(const std::string& format, const std::string& samplerep, bool bank) {
        // 128 bytes as 256 hex digits. The values wrap (entry 36 is 252, entry 37 is 3) and no two
        // are equal, so a shifted or shortened table cannot look like the right one.
        std::string table;
        for (int i = 0; i < 128; ++i) {
            // Two digits and the terminating zero; the mask below keeps the value from needing a
            // third digit.
            char byte[3];
            snprintf(byte, sizeof byte, "%02x", (i * 7) & 0xFF);
            table += byte;
        }
        // REP stands for the sample representation until the end of the method. The search is
        // case-sensitive, so neither the "samplerep" keys nor the lowercase hex table are touched.
        std::string text = "{\"version\": 1, \"format\": \"" + format +
                           "\", \"elements\": [\n"
                           "{\"element\": 0, \"bankparam36\": 5, \"timbres\": [\n"
                           " {\"wave\": \"l.wav\", \"samplerep\": \"REP\", \"param7\": 72, \"param16\": -300,\n"
                           "  \"envelope\": [[0, 0], [100, 127], [5000, 64]], \"scaletable18\": \"" +
                           table +
                           "\"},\n"
                           " {\"wave\": \"c.wav\", \"samplerep\": \"REP\", \"reverb\": 40}]}";
        // Only a bank can take more than element 0. Element 1 is declared empty while element 2 is
        // not mentioned at all, so both ways of leaving a number unused are covered.
        if (bank)
            text +=
                ",\n{\"element\": 1, \"empty\": true},\n"
                "{\"element\": 3, \"timbres\": [{\"wave\": \"a.wav\", \"samplerep\": \"REP\"}]}";
        text += "]}\n";
        replaceall(&text, "REP", samplerep);
        return text;
    }

    // extract then build: OUT must equal the file.
    void expectroundtrip(const std::string& file, const std::string& name) {
        // Callers may read the extracted folder afterwards under `name` + ".d", so two calls in
        // one test need different names.
        std::string folder = dir.file(name + ".d"), out = dir.file(name + ".out");
        auto r = voralrun("extract -q " + q(file) + " " + q(folder));
        // A failed ASSERT leaves only this helper, and the calling test goes on with its next
        // statement.
        ASSERT_EQ(r.status, 0) << r.output;
        // With -q a successful run must print nothing at all, so a stray warning fails the test
        // too.
        EXPECT_EQ(r.output, "");
        r = voralrun("build -q " + q(folder) + " " + q(out));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output, "");
        // Compared inside EXPECT_TRUE so that a failure prints the name and not the contents of
        // two files.
        EXPECT_TRUE(testutil::readfile(file) == testutil::readfile(out)) << name << ": not the same bytes";
    }

    // Every element of a file as 16-bit samples by voral and sox; an empty
    // element gives none.
    std::vector<Samples> decodeall(const std::string& file, int elements) {
        std::vector<Samples> decoded;
        for (int e = 0; e < elements; ++e) {
            // The same names are used again by the next call, which does no harm because each Wave
            // is read into memory before decodeall returns.
            std::string wav = dir.file("dec" + std::to_string(e) + ".wav");
            auto r = voralrun("convert -q -e " + std::to_string(e) + " " + q(file) + " " + q(wav));
            // Something is pushed for every number, even when convert fails, so decoded[e] is
            // always element e.
            decoded.push_back(r.status == 0 ? decode(wav, dir) : Samples());
        }
        return decoded;
    }
};

// One case of the two round-trip tests. `name` labels the trace and names the files, so it must be
// unique within its table; `format` and `samplerep` are handed to voral as they stand.
struct MADE {
    const char* name;
    const char* format;
    const char* samplerep;
    bool bank;  // several inputs, one element each
};

const MADE made[] = {
    {"pcbank-qvxa", "pcbank", "qvxa_blk", true},      {"pcbank-s16l", "pcbank", "s16l_blk", true},
    {"pcbank-s8", "pcbank", "s8_blk", true},          {"pcbank-voxpak", "pcbank", "vp_blk", true},
    {"psxbank", "psxbank", "vag_blk", true},          {"n64bank-adpcm", "n64bank", "n64_blk", true},
    {"n64bank-s16b", "n64bank", "s16b_blk", true},    {"n64bank-voxpak", "n64bank", "vp_blk", true},
    {"pcpatch", "pcpatch", "qvxa_blk", false},        {"psxpatch", "psxpatch", "vag_blk", false},
    {"n64patch", "n64patch", "n64_blk", false},       {"pcstream-qvxa", "pcstream", "qvxa_blk", false},
    {"pcstream-voxpak", "pcstream", "vp_blk", false}, {"psxstream", "psxstream", "vag_blk", false},
};

// Each file is first made by convert from plain Waves, then taken apart and rebuilt. The starting
// point is therefore voral's own output, and the rebuilt file must match it exactly.
TEST_F(VoralExtract, FilesVoralConvertMadeComeBackByteForByte) {
    for (const MADE& m : made) {
        SCOPED_TRACE(m.name);
        std::string file = dir.file(std::string(m.name) + ".bin");
        // A bank gets mono, stereo and the first sound once more, so it mixes channel counts and
        // rates and holds a duplicate. The other formats take a single input, the stereo one.
        std::string inputs = m.bank ? q(a) + " " + q(c) + " " + q(a) : q(c);
        auto r =
            voralrun(std::string("convert -q -f ") + m.format + " -s " + m.samplerep + " " + inputs + " " + q(file));
        ASSERT_EQ(r.status, 0) << r.output;
        expectroundtrip(file, m.name);
    }
}

// Multi-timbre and looped elements, envelopes, scaling tables and empty
// element numbers exist only in banks voral builds from a manifest.
TEST_F(VoralExtract, BanksWithTimbresLoopsAndGapsComeBackByteForByte) {
    const MADE hand[] = {
        {"pc-qvxa", "pcbank", "qvxa_blk", true},    {"pc-voxpak", "pcbank", "vp_blk", true},
        {"pc-s16l", "pcbank", "s16l_blk", true},    {"psx", "psxbank", "vag_blk", true},
        {"n64-adpcm", "n64bank", "n64_blk", true},  {"n64-s16b", "n64bank", "s16b_blk", true},
        {"pcpatch", "pcpatch", "s8_blk", false},    {"psxpatch", "psxpatch", "vag_blk", false},
        {"n64patch", "n64patch", "n64_blk", false},
    };
    for (const MADE& m : hand) {
        SCOPED_TRACE(m.name);
        // A new folder for each case, so the build sees just the three Waves and this case's
        // manifest.
        TempDir folder;
        // The manifest names its Waves without a directory, so they have to lie beside it.
        for (const std::string& wav : {a, c, l}) tool("cp " + q(wav) + " " + q(folder.path()));
        writetext(folder.file("manifest.json"), handmanifest(m.format, m.samplerep, m.bank));
        std::string file = dir.file(std::string(m.name) + ".bin");
        auto r = voralrun("build -q " + q(folder.path()) + " " + q(file));
        ASSERT_EQ(r.status, 0) << r.output;
        // The number banklayout::check expects: 0 for pc, 1 for psx, 2 for n64. "pc" must be
        // tested first because "psxbank" starts with a p as well.
        int platform = std::string(m.format).compare(0, 2, "pc") == 0 ? 0 : m.format[0] == 'p' ? 1 : 2;
        // The check returns a list of complaints, so an empty list means the layout holds.
        EXPECT_EQ(banklayout::check(testutil::readfile(file), m.bank, platform), std::vector<std::string>());
        auto info = voralrun("info " + q(file));
        ASSERT_EQ(info.status, 0) << info.output;
        EXPECT_NE(info.output.find("    timbres:        2\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("      envelope:       0:0 100:127 5000:64\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("      loop:           "), std::string::npos);
        if (m.bank) {
            // Element 2 must be reported as empty although the manifest never mentioned it.
            EXPECT_NE(info.output.find("  element 1: empty\n  element 2: empty\n"), std::string::npos);
        }
        expectroundtrip(file, m.name);
        // the looped timbre's loop is in its Wave
        std::string manifest = readtext(dir.file(std::string(m.name) + ".d/manifest.json"));
        // This manifest was written by the extract inside expectroundtrip, so each value has gone
        // from the hand-made manifest into the file and out again. The call must therefore stay
        // above these lines.
        EXPECT_NE(manifest.find("\"param7\": 72,"), std::string::npos);
        EXPECT_NE(manifest.find("\"param16\": -300,"), std::string::npos);
        EXPECT_NE(manifest.find("\"bankparam36\": 5,"), std::string::npos);
        // The first timbre's Wave carries just the element number; a further timbre adds -t and
        // its index.
        EXPECT_NE(manifest.find("\"wave\": \"element-000-t1.wav\""), std::string::npos);
        if (m.bank) {
            // Extract writes the gap out as an explicit empty element.
            EXPECT_NE(manifest.find("{\"element\": 2, \"empty\": true}"), std::string::npos);
        }
    }
}

// The bank is decoded along two paths, by extract into a folder and by convert one element at a
// time, and both must give the same samples. Reading the extracted Waves with sox and with ffmpeg
// then shows that the files are well formed for programs other than voral.
TEST_F(VoralExtract, WavesAreWhatVoralDecodesAndPeersReadThem) {
    std::string bank = dir.file("psx.bnk"), folder = dir.file("psx.d");
    std::string manifestdir = dir.file("hand");
    tool("mkdir " + q(manifestdir));
    for (const std::string& wav : {a, c, l}) tool("cp " + q(wav) + " " + q(manifestdir));
    writetext(manifestdir + "/manifest.json", handmanifest("psxbank", "vag_blk", true));
    ASSERT_EQ(voralrun("build -q " + q(manifestdir) + " " + q(bank)).status, 0);
    auto r = voralrun("extract -q " + q(bank) + " " + q(folder));
    ASSERT_EQ(r.status, 0) << r.output;
    // Four entries for elements 0 to 3; those of 1 and 2 stay empty, so the table below names only
    // 0 and 3.
    std::vector<Samples> voraldecoded = decodeall(bank, 4);
    struct {
        int element;
        const char* wave;
        int channels;
        const char* rate;
    } waves[] = {{0, "element-000.wav", 1, "22050"}, {3, "element-003.wav", 1, "22050"}};
    for (const auto& w : waves) {
        SCOPED_TRACE(w.wave);
        std::string path = folder + "/" + w.wave;
        EXPECT_EQ(decode(path, dir), voraldecoded[size_t(w.element)]);
        EXPECT_EQ(soxi("-c", path), std::to_string(w.channels) + "\n");
        EXPECT_EQ(soxi("-r", path), std::string(w.rate) + "\n");
        EXPECT_EQ(soxi("-b", path), "16\n");
        std::string raw = dir.file("ffmpeg.raw");
        // Raw little-endian 16-bit output leaves no header to parse; -y lets the second pass
        // overwrite the file of the first.
        tool("ffmpeg -v error -y -i " + q(path) + " -f s16le -acodec pcm_s16le " + q(raw));
        Bytes b = testutil::readfile(raw);
        Samples s(b.size() / 2);
        // The low byte comes first. The cast restores the sign: bytes 00 80 make 32768, which
        // becomes -32768.
        for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(b[2 * i] | b[2 * i + 1] << 8);
        EXPECT_EQ(s, voraldecoded[size_t(w.element)]);
    }
    // the second timbre of element 0: the stereo sound, read by sox
    EXPECT_EQ(soxi("-c", folder + "/element-000-t1.wav"), "2\n");
    // the loop, as the VAG blocks mark it, in the Wave's smpl chunk
    Bytes wave = testutil::readfile(folder + "/element-000.wav");
    // Built from the whole byte range, so zero bytes in the Wave do not end the text before the
    // chunk is found.
    std::string text(wave.begin(), wave.end());
    size_t smpl = text.find("smpl");
    ASSERT_NE(smpl, std::string::npos);
    std::string manifest = readtext(folder + "/manifest.json");
    size_t loop = manifest.find("\"loop\": {\"start\": ");
    ASSERT_NE(loop, std::string::npos);
    int start = 0, end = 0;
    // The Wave's loop is compared with the manifest's and not with the 1000 and 7999 that went in:
    // VAG marks loops on whole blocks of 28 samples, and 1000 is not a multiple of 28.
    ASSERT_EQ(sscanf(manifest.c_str() + loop, "\"loop\": {\"start\": %d, \"end\": %d}", &start, &end), 2);
    // Past the 8-byte chunk header and the 36 fixed bytes, the loop record holds its start at byte
    // 8 and its end at byte 12.
    EXPECT_EQ(banklayout::le(wave, smpl + 8 + 36 + 8, 4), uint32_t(start));
    EXPECT_EQ(banklayout::le(wave, smpl + 8 + 36 + 12, 4), uint32_t(end));
}

// One sound replaced: the others keep their stored data and decode as
// before, the new one decodes to the new sound, the layout holds.
TEST_F(VoralExtract, ReplacingOneSoundKeepsEveryOther) {
    struct TARGET {
        const char* format;
        const char* samplerep;
        int platform;
        double minsnr;  // of the replaced sound; 0: exact
    } targets[] = {{"pcbank", "qvxa_blk", 0, 15},
                   {"psxbank", "vag_blk", 1, 15},
                   {"n64bank", "n64_blk", 2, 15},
                   {"n64bank", "s16b_blk", 2, 0},
                   {"pcbank", "vp_blk", 0, 3}};
    std::string replacement = dir.file("new.wav");
    // Stereo like the sound it replaces, because build refuses a Wave whose channel count differs
    // from the manifest's. Rate, length and tones all differ, so the old sound cannot pass for the
    // new one.
    tool("sox -R -n -r 22050 -c 2 -b 16 " + q(replacement) + " synth 0.25 sine 880 sine 990 vol 0.4");
    for (const TARGET& t : targets) {
        SCOPED_TRACE(std::string(t.format) + " " + t.samplerep);
        std::string bank = dir.file("orig.bnk"), folder = dir.file("mod"), built = dir.file("built.bnk");
        // The passes share one folder name, so what the pass before extracted has to go first.
        tool("rm -rf " + q(folder));
        auto r = voralrun(std::string("convert -q -f ") + t.format + " -s " + t.samplerep + " " + q(a) + " " + q(c) +
                          " " + q(l) + " " + q(bank));
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<Samples> before = decodeall(bank, 3);
        ASSERT_EQ(voralrun("extract -q " + q(bank) + " " + q(folder)).status, 0);
        // Only the Wave changes and the manifest stays as extracted, so build itself has to notice
        // that the stored data no longer belongs to this sound.
        tool("cp " + q(replacement) + " " + q(folder + "/element-001.wav"));
        r = voralrun("build -q " + q(folder) + " " + q(built));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(banklayout::check(testutil::readfile(built), true, t.platform), std::vector<std::string>());
        std::vector<Samples> after = decodeall(built, 3);
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[2], before[2]);
        Samples wanted = decode(replacement, dir);
        // A block representation may pad the end, so the result can be longer than the input but
        // never shorter.
        ASSERT_GE(after[1].size(), wanted.size());
        if (t.minsnr == 0) {
            EXPECT_EQ(after[1], wanted);
        } else {
            // the VAG lead-in block delays the sound by one block of 28
            size_t lead = std::string(t.samplerep) == "vag_blk" ? 2 * 28 : 0;
            Samples aligned(after[1].begin() + long(lead), after[1].end());
            EXPECT_GT(snr(wanted, aligned), t.minsnr);
        }
        auto info = voralrun("info " + q(built));
        EXPECT_NE(info.output.find("  element 1\n    timbres:        1\n    timbre 0\n      channels:       2\n"),
                  std::string::npos)
            << info.output;
    }
}

// The manifest is edited as text, the way a user would do it, so the searches depend on the exact
// indentation and field order that extract writes.
TEST_F(VoralExtract, HandEditsAreHonoured) {
    std::string bank = dir.file("orig.bnk"), folder = dir.file("mod"), built = dir.file("built.bnk");
    ASSERT_EQ(voralrun("convert -q -f pcbank -s qvxa_blk " + q(a) + " " + q(c) + " " + q(a) + " " + q(bank)).status, 0);
    ASSERT_EQ(voralrun("extract -q " + q(bank) + " " + q(folder)).status, 0);
    std::string manifest = readtext(folder + "/manifest.json");
    // a parameter of element 0 changed, element 1 removed, element 5 added
    // (its loop from the Wave, the samples after the loop cut off)
    size_t first = manifest.find("\"reverb\": 0,");
    ASSERT_NE(first, std::string::npos);
    // 12 is the length of the text searched for. The first match belongs to element 0, as elements
    // are written in ascending order.
    manifest.replace(first, 12, "\"reverb\": 99,");
    size_t one = manifest.find("    {\n      \"element\": 1,");
    size_t two = manifest.find("    {\n      \"element\": 2,");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    // Cuts from the opening brace of element 1 up to that of element 2, so the comma between them
    // goes too and the JSON stays valid.
    manifest.erase(one, two - one);
    size_t end = manifest.rfind("  ]\n}");
    // `end` is at the spaces before the closing bracket, and end - 1 is the line break before
    // them, so the new element follows directly after the last one's brace.
    manifest.insert(end - 1,
                    ",\n    {\"element\": 5, \"timbres\": [{\"wave\": \"l.wav\", \"samplerep\": \"qvxa_blk\"}]}");
    writetext(folder + "/manifest.json", manifest);
    tool("cp " + q(l) + " " + q(folder));
    auto r = voralrun("build -q " + q(folder) + " " + q(built));
    ASSERT_EQ(r.status, 0) << r.output;
    auto info = voralrun("info " + q(built));
    ASSERT_EQ(info.status, 0) << info.output;
    // The count is the highest element number plus one, not the number of elements that hold a
    // sound.
    EXPECT_NE(info.output.find("  elements:       6\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("      reverb:         99\n"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("  element 1: empty\n"), std::string::npos) << info.output;
    // The loop's last sample is 7999, so 8000 of the Wave's 8820 samples are kept, and 8000 /
    // 22050 gives the 0.363 s.
    EXPECT_NE(
        info.output.find("  element 5\n    timbres:        1\n    timbre 0\n      channels:       1\n"
                         "      sample rate:    22050 Hz\n      samples:        8000 (0.363 s)\n"
                         "      representation: QV-XA Block (3.7:1) (qvxa_blk)\n      loop:           1000..7999\n"),
        std::string::npos)
        << info.output;
    // element 2 kept its stored bytes, element 0 too (only its reverb changed)
    std::vector<Samples> before = decodeall(bank, 3), after = decodeall(built, 3);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(banklayout::check(testutil::readfile(built), true, 0), std::vector<std::string>());
    // the MAC bank, which voral writes but cannot read: the same manifest
    // in another format, every sound encoded anew for it
    size_t format = manifest.find("\"format\": \"pcbank\"");
    ASSERT_NE(format, std::string::npos);
    // 18 is the length of the text searched for. The earlier edits stay in, so this bank has the
    // gap and the added element too.
    manifest.replace(format, 18, "\"format\": \"macbank\"");
    writetext(folder + "/manifest.json", manifest);
    std::string mac = dir.file("mac.bnk");
    r = voralrun("build -q " + q(folder) + " " + q(mac));
    ASSERT_EQ(r.status, 0) << r.output;
    // 3 is the check's number for the MAC layout. With no way to decode this bank again, its
    // layout is all that is tested here.
    EXPECT_EQ(banklayout::check(testutil::readfile(mac), true, 3), std::vector<std::string>());
}

// The layout check finds faults: a bank damaged in each place it looks.
TEST_F(VoralExtract, LayoutCheckFindsDamage) {
    std::string bank = dir.file("n64.bnk");
    ASSERT_EQ(voralrun("convert -q -f n64bank -s n64_blk " + q(a) + " " + q(c) + " " + q(bank)).status, 0);
    const Bytes good = testutil::readfile(bank);
    // The undamaged bank must pass first, or the complaints expected below would prove nothing.
    ASSERT_EQ(banklayout::check(good, true, 2), std::vector<std::string>());
    EXPECT_NE(banklayout::check(good, true, 0), std::vector<std::string>());  // not a PC bank
    // Each case overwrites one byte of the bank. An `at` of 0 is a marker and not an offset, for
    // the one place that has to be worked out from the bank itself.
    struct {
        const char* name;
        size_t at;
        uint8_t value;
    } damage[] = {{"magic", 3, 'l'},    {"version", 4, 2},   {"data start", 11, 4},
                  {"data size", 15, 1}, {"an entry", 23, 2}, {"a header's platform", 0, 0}};
    for (const auto& d : damage) {
        SCOPED_TRACE(d.name);
        // A new copy for each case, so a complaint can come only from this one byte.
        Bytes bad = good;
        size_t at = d.at;
        // The table of entries starts at byte 20 and its first entry is counted from there: an
        // entry of 8 would put the platform byte at 20 + 8 + 2 = 30.
        if (at == 0) at = 20 + banklayout::be(good, 20, 4) + 2;  // element 0's "PT" then its platform byte
        bad[at] = d.value;
        EXPECT_NE(banklayout::check(bad, true, 2), std::vector<std::string>());
    }
}

// Each error names the file and the field, ends with status 1 and leaves
// OUT as it was.
TEST_F(VoralExtract, ErrorsNameFileAndFieldAndWriteNothing) {
    std::string bank = dir.file("orig.bnk"), folder = dir.file("x");
    ASSERT_EQ(voralrun("convert -q -f n64bank -s n64_blk " + q(a) + " " + q(c) + " " + q(bank)).status, 0);
    ASSERT_EQ(voralrun("extract -q " + q(bank) + " " + q(folder)).status, 0);
    const std::string original = readtext(folder + "/manifest.json");
    std::string stereo = dir.file("stereo.wav");
    tool("sox -R -n -r 22050 -c 2 -b 16 " + q(stereo) + " synth 0.1 sine 440");
    // With both `from` and `to` empty the manifest stays as extracted and only the Wave is
    // changed, as in the wrong channels case.
    struct CASE {
        const char* name;
        std::string from, to;  // an edit of the manifest; from empty: the whole text becomes `to`
        std::string wave;      // a Wave to put over element-000.wav, or empty
        std::string message;
    } cases[] = {
        {"does not parse", "", "{\"version\": 1, \"format\": \"n64bank\",\n \"elements\": [", "",
         "manifest.json: line 2: the document ends where a value should be"},
        {"missing wave", "\"wave\": \"element-001.wav\"", "\"wave\": \"gone.wav\"", "",
         "manifest.json: elements[1].timbres[0].wave: " + folder + "/gone.wav cannot be opened"},
        {"wrong channels", "", "", stereo,
         "manifest.json: elements[0].timbres[0].channels: " + folder +
             "/element-000.wav has 2 channels, the manifest says 1"},
        {"param out of range", "\"param7\": 60", "\"param7\": 300", "",
         "elements[0].timbres[0].param7: 300 is out of range (-128..127)"},
        {"element out of range", "\"element\": 1,", "\"element\": 512,", "",
         "elements[1].element: 512 is out of range (0..511)"},
        {"element twice", "\"element\": 1,", "\"element\": 0,", "", "elements[1].element: element 0 appears twice"},
        {"unknown field", "\"param7\": 60", "\"param77\": 60", "",
         "elements[0].timbres[0].param77: is not a field of the manifest"},
        {"samplerep the format cannot write", "\"samplerep\": \"n64_blk\",\n          \"channels\": 2",
         "\"samplerep\": \"qvxa_blk\",\n          \"channels\": 2", "",
         "elements[1].timbres[0].samplerep: format n64bank cannot write qvxa_blk"},
        {"unknown samplerep", "\"samplerep\": \"n64_blk\",\n          \"channels\": 1",
         "\"samplerep\": \"mp3\",\n          \"channels\": 1", "",
         "elements[0].timbres[0].samplerep: names no sample representation: mp3"},
        {"not a bank format", "\"format\": \"n64bank\"", "\"format\": \"wave\"", "",
         "format: should name a LUM bank, patch or stream format that voral writes, not wave"},
        {"stored sizes", "\"sizes\": [", "\"sizes\": [1", "", "elements[0].timbres[0].stored.sizes: add up to "},
        {"envelope", "\"envelope\": [[2147483647, 127]]", "\"envelope\": []", "",
         "elements[0].timbres[0].envelope: should hold 1 to 8 points"},
    };
    std::string out = dir.file("out.bnk");
    // Known contents, so a build that truncates or overwrites OUT before it finds the error is
    // caught.
    writetext(out, "earlier");
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from a new copy of the extracted folder, so neither an edited manifest
        // nor a replaced Wave reaches the next case.
        tool("rm -rf " + q(dir.file("e")) + " && cp -r " + q(folder) + " " + q(dir.file("e")));
        std::string edited = original;
        if (!k.from.empty()) {
            // Only the first match is edited, so a plain field such as param7 means element 0. The
            // samplerep cases include the channels line to choose their element: 1 is the mono
            // sound, 2 the stereo one. In the stored sizes case the added 1 becomes the leading
            // digit of the first size, so 512 would turn into 1512 and the sum no longer fits.
            size_t at = edited.find(k.from);
            // An edit that finds nothing must stop the test, or an unchanged manifest would be
            // built.
            ASSERT_NE(at, std::string::npos);
            edited.replace(at, k.from.size(), k.to);
        } else if (!k.to.empty()) {
            edited = k.to;
        }
        std::string e = dir.file("e");
        // The cases were written with the extracted folder's path but run in the copy, so that
        // path is exchanged here and in the expected message below.
        replaceall(&edited, folder, e);
        writetext(e + "/manifest.json", edited);
        if (!k.wave.empty()) tool("cp " + q(k.wave) + " " + q(e + "/element-000.wav"));
        std::string message = k.message;
        replaceall(&message, folder, e);
        auto r = voralrun("build -q " + q(e) + " " + q(out));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.output.find("voral: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
        EXPECT_EQ(readtext(out), "earlier");
    }
    // nothing to build from, nothing to extract
    auto r = voralrun("build -q " + q(dir.file("nowhere")) + " " + q(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("nowhere/manifest.json: cannot read the manifest"), std::string::npos) << r.output;
    // A sound Wave file, but not something extract can take apart.
    r = voralrun("extract -q " + q(a) + " " + q(dir.file("w")));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("a.wav: not a LUM bank, patch or stream"), std::string::npos) << r.output;
    // Covers the build from the missing folder, which was given the same OUT.
    EXPECT_EQ(readtext(out), "earlier");
}

}  // namespace
