// voral's progress display: drawn on standard error when that is a
// terminal (here a pseudo-terminal made by Python's pty module), silenced
// by -q, and absent when standard error is a pipe or a file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Runs its arguments as a command on a new pseudo-terminal (standard
// input, output and error) and copies everything the terminal shows to
// its own standard output; exits with the command's status.
const char ptyscript[] = R"(import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[1], sys.argv[1:])
shown = b''
while True:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    shown += data
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
)";

class VoralProgress : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PEERS();
        if (testutil::python3().empty()) GTEST_SKIP() << "python3 is needed";
        script = dir.file("onpty.py");
        testutil::writefile(script, std::vector<uint8_t>(ptyscript, ptyscript + sizeof ptyscript - 1));
        in = dir.file("in.mp3");
        out = dir.file("out.wav");
        std::string wave = dir.file("in.wav");
        ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + shellquote(wave) + " synth 3 pinknoise").status, 0);
        ASSERT_EQ(run("lame --quiet -t " + shellquote(wave) + " " + shellquote(in)).status, 0);
    }

    // What a terminal shows of a command line run through /bin/sh on it.
    testutil::RunResult onterminal(const std::string& command) {
        return run(testutil::python3() + " " + shellquote(script) + " sh -c " + shellquote(command));
    }

    std::string convert(const std::string& options, const std::string& from) {
        return std::string(VORAL_EXE) + " convert " + options + " " + shellquote(from) + " " + shellquote(out);
    }

    // A failed conversion whose terminal shows `pattern` (the reading line
    // ended before the message) and never 100%.
    static void expectfailedread(const testutil::RunResult& shown, const char* pattern) {
        EXPECT_EQ(shown.status, 1);
        EXPECT_TRUE(std::regex_match(shown.output, std::regex(pattern))) << shown.output;
        EXPECT_EQ(shown.output.find("100%"), std::string::npos);
    }

    TempDir dir;
    std::string script, in, out;
};

TEST_F(VoralProgress, DrawnOnATerminalWhileReadingAndWriting) {
    auto shown = onterminal(convert("", in));
    ASSERT_EQ(shown.status, 0) << shown.output;
    // one line per file, redrawn with carriage returns, ended at 100% (the
    // terminal turns the line feed into CR LF)
    std::regex line("\r(reading in\\.mp3|writing out\\.wav): +([0-9]+)%(?=\r)");
    int lines = 0, reading = 0, last = -1;
    std::string phase;
    for (std::sregex_iterator it(shown.output.begin(), shown.output.end(), line), end; it != end; ++it, ++lines) {
        int percentage = std::stoi((*it)[2]);
        if ((*it)[1] != phase) {
            phase = (*it)[1];
            last = -1;
        }
        EXPECT_GT(percentage, last) << "the percentage only grows within a line";
        last = percentage;
        reading += phase == "reading in.mp3";
    }
    EXPECT_GE(reading, 10) << "a 3-second MP3 shows its reading in many steps\n" << shown.output;
    EXPECT_GT(lines, reading) << shown.output;
    EXPECT_NE(shown.output.find("\rreading in.mp3: 100%\r\n\rwriting out.wav:   0%"), std::string::npos)
        << shown.output;
    EXPECT_EQ(shown.output.substr(shown.output.size() - 24), "\rwriting out.wav: 100%\r\n");
}

TEST_F(VoralProgress, SilencedByQAndAbsentFromPipesAndFiles) {
    auto quiet = onterminal(convert("-q", in));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
    // standard output on the terminal, standard error into a file
    std::string log = dir.file("errors.log");
    auto tofile = onterminal(convert("", in) + " 2>" + shellquote(log));
    EXPECT_EQ(tofile.status, 0);
    EXPECT_EQ(tofile.output, "");
    EXPECT_TRUE(testutil::readfile(log).empty());
    auto piped = run(convert("", in) + " 2>&1 | cat");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.output, "");
}

TEST_F(VoralProgress, AFailedReadEndsItsLineBeforeTheMessage) {
    // a Wave header promising more data than the file holds
    std::vector<uint8_t> wave = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't', ' ',
                                 16,  0,   0,   0,   1,   0,   1,   0,   0x40, 0x1f, 0,   0,   0x80, 0x3e, 0,   0,
                                 2,   0,   16,  0,   'd', 'a', 't', 'a', 0x90, 1,    0,   0,   1,    0,    2,   0};
    std::string shortwave = dir.file("short.wav");
    testutil::writefile(shortwave, wave);
    expectfailedread(
        onterminal(convert("", shortwave)),
        "\rreading short\\.wav: +[0-9]+%\r\nvoral: .*short\\.wav: Couldn't read 16-bit samples from file\\.\r\n");
}

TEST_F(VoralProgress, AReadFailingBetweenWindowsEndsItsLineBeforeTheMessage) {
    // an MP3 cut in a frame at 70%: the windows before the cut are read
    // and written, the reading line drawn as they go, before the read
    // fails (the frames come 64 KiB at a time, so the file is long)
    std::string wave = dir.file("long.wav"), whole = dir.file("long.mp3");
    ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 " + shellquote(wave) + " synth 20 pinknoise").status, 0);
    ASSERT_EQ(run("lame --quiet " + shellquote(wave) + " " + shellquote(whole)).status, 0);
    std::vector<uint8_t> mp3 = testutil::readfile(whole);
    std::string cut = dir.file("cut.mp3");
    testutil::writefile(cut, std::vector<uint8_t>(mp3.begin(), mp3.begin() + mp3.size() * 7 / 10));
    expectfailedread(onterminal(convert("", cut)),
                     "(\rreading cut\\.mp3: +[0-9]+%){3,}\r\nvoral: .*cut\\.mp3: Couldn't read MPEG frames\\.\r\n");
    EXPECT_FALSE(testutil::fileexists(out));
}

}  // namespace
