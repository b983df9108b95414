// voral info --json read by Python's json module, its values checked
// against soxi and ffprobe for Wave, AIFF and MPEG files, and its strings
// against file names that need escaping.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Parses the document strictly, checks that every object has exactly the
// documented members, and prints one line per file: the file name's UTF-8
// bytes in hex, then format, error and element count, then per timbre its
// values (and whether "seconds" is samples / samplerate).
const char readjson[] = R"(import json, sys
files = json.load(open(sys.argv[1], encoding='utf-8'))
assert isinstance(files, list)
def members(obj, names):
    assert set(obj) == set(names.split()), sorted(obj)
for f in files:
    members(f, 'file format elements error')
    line = [f['file'].encode('utf-8').hex(), f['format']['name'] if f['format'] else '-',
            f['error'] or '-', str(len(f['elements']))]
    for number, e in enumerate(f['elements']):
        members(e, 'element timbres error')
        assert e['element'] == number
        line.append('element-error:' + (e['error'] or '-'))
        for t in e['timbres']:
            members(t, 'timbre channels samplerate samples seconds samplerep stored loop reverb')
            members(t['samplerep'], 'code name longname')
            exact = t['seconds'] == t['samples'] / t['samplerate']
            line += [str(t['channels']), str(t['samplerate']), str(t['samples']),
                     t['samplerep']['name'], 'exact' if exact else 'inexact', str(t['loop']),
                     str(t['reverb'])]
    print('\t'.join(line))
)";

std::string hex(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (unsigned char c : bytes) {
        snprintf(digits, sizeof digits, "%02x", c);
        text += digits;
    }
    return text;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string ffprobe(const std::string& entry, const std::string& path) {
    return trimmed(run("ffprobe -v error -count_packets -select_streams a:0 -show_entries stream=" + entry +
                       " -of default=nw=1:nk=1 " + shellquote(path))
                       .output);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) out.push_back(field);
    return out;
}

TEST(VoralJson, PythonReadsWhatSoxiAndFfprobeSay) {
    SKIP_WITHOUT_PEERS();
    if (testutil::python3().empty()) GTEST_SKIP() << "python3 is needed";
    TempDir dir;
    // names that JSON must escape; the last has a byte that is not UTF-8
    const std::string quoted = "say \"hi\" back\\slash.wav";
    const std::string control = "tab\there\nline\x01.aif";
    const std::string latin1 = "caf\xe9 \xc3\xa9.mp3";
    struct {
        std::string name, make, format, samplerep;
        bool mpeg;
    } files[] = {
        {quoted, "sox -n -r 8000 -c 1 -b 8 -e unsigned %s synth 0.5 sine 300", "wave", "u8_int", false},
        {control, "sox -n -r 22050 -c 2 -b 16 %s synth 1.3 sine 300", "aiff", "s16b_int", false},
        {"plain.wav", "sox -n -r 48000 -c 2 -b 16 %s synth 0.25 sine 300", "wave", "s16l_int", false},
        // without the encoder's info frame every frame ffprobe counts is audio
        {latin1, "sox -n -r 44100 -c 2 -b 16 src.wav synth 2.1 sine 300 vol 0.5 && lame --quiet -t src.wav %s", "mpeg",
         "layer3", true},
        {"low.mp2", "sox -n -r 16000 -c 1 -b 16 src.wav synth 1 sine 300 vol 0.5 && twolame --quiet src.wav %s", "mpeg",
         "layer2", true},
    };
    std::string arguments;
    for (auto& f : files) {
        std::string made = dir.file("made" + f.name.substr(f.name.rfind('.')));
        std::string command = f.make;
        command.replace(command.find("%s"), 2, shellquote(made));
        ASSERT_EQ(run(command, dir.path()).status, 0) << command;
        ASSERT_EQ(rename(made.c_str(), dir.file(f.name).c_str()), 0);
        arguments += " " + shellquote(f.name);
    }
    testutil::writefile(dir.file("empty.wav"), {});
    arguments += " empty.wav missing.wav";

    std::string script = dir.file("readjson.py");
    testutil::writefile(script, std::vector<uint8_t>(readjson, readjson + sizeof readjson - 1));
    auto info = run(std::string(VORAL_EXE) + " info --json" + arguments + " >info.json 2>errors.txt", dir.path());
    EXPECT_EQ(info.status, 1) << "two of the files fail";
    auto parsed = run(testutil::python3() + " " + shellquote(script) + " info.json", dir.path(), true);
    ASSERT_EQ(parsed.status, 0) << parsed.output;
    std::vector<std::string> lines;
    std::stringstream in(parsed.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << parsed.output;

    for (size_t i = 0; i < 5; ++i) {
        auto& f = files[i];
        SCOPED_TRACE(f.name);
        std::string path = dir.file(f.name);
        std::string channels, rate, samples;
        if (f.mpeg) {
            channels = ffprobe("channels", path);
            rate = ffprobe("sample_rate", path);
            // MPEG-1 and MPEG-2 layer II frames and MPEG-1 layer III frames
            // hold 1152 samples
            samples = std::to_string(1152 * std::stol(ffprobe("nb_read_packets", path)));
        } else {
            channels = trimmed(run("soxi -c " + shellquote(path)).output);
            rate = trimmed(run("soxi -r " + shellquote(path)).output);
            samples = trimmed(run("soxi -s " + shellquote(path)).output);
        }
        std::string name = f.name == latin1 ? "caf\xef\xbf\xbd \xc3\xa9.mp3" : f.name;
        std::vector<std::string> expected = {hex(name),         f.format, "-",    "1",
                                             "element-error:-", channels, rate,   samples,
                                             f.samplerep,       "exact",  "None", "0"};
        EXPECT_EQ(fields(lines[i]), expected);
    }
    EXPECT_EQ(fields(lines[5]), (std::vector<std::string>{hex("empty.wav"), "-", "format not recognized", "0"}));
    EXPECT_EQ(fields(lines[6]), (std::vector<std::string>{hex("missing.wav"), "-", "cannot open the file", "0"}));
    // the failures are on standard error as well
    std::string errors = trimmed(run("cat errors.txt", dir.path()).output);
    EXPECT_EQ(errors, "voral: empty.wav: format not recognized\nvoral: missing.wav: cannot open the file");
}

}  // namespace
