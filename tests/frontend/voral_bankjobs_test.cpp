// voral convert with several inputs into a bank, side by side (-j, by
// default one per processor) and one at a time (-j 1): the same bank byte
// for byte, the same messages and the same status, for every bank format's
// encoder and for runs that fail on the first, a middle or the last input.
// Natively the inputs come from sox and lame; the Windows build writes its
// Wave files itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// Converts a set of generated tones into one bank with a single worker, repeats the same command
// with other worker counts, and compares the exit status, the messages and the files left in the
// run's folder. SetUp writes the inputs into `in` first. convert() then runs voral in a sibling
// folder, so the relative `../in/` paths, and any message that quotes them, read the same in both
// runs. The -j 1 run is the reference for the others, and a last test covers worker counts that
// are refused.
struct FOLDER {
    RunResult result;
    std::map<std::string, std::vector<uint8_t>> files;
};

class VoralBankJobs : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> names;
        for (int i = 0; i < 10; i++) {
            std::string name = "in/e" + std::to_string(i) + ".wav";
            fs::create_directories(dir.file("in"));
            // 7 and 10 share no factor, so the ten lengths all differ and come in mixed order: 0.2
            // s for e0, 1.25 s for e1, 0.8 s for e2, up to 1.55 s for e7. Workers started in input
            // order therefore tend to finish out of order.
            double seconds = 0.2 + 0.15 * ((i * 7) % 10);
            if (testutil::peersavailable()) {
                RunResult r =
                    testutil::run("sox -n -r 22050 -c " + std::to_string(1 + i % 2) + " -b 16 " +
                                      testutil::shellquote(dir.file(name)) + " synth " + std::to_string(seconds) +
                                      " sine " + std::to_string(150 + 90 * i) + " vol 0.5",
                                  "", true);
                ASSERT_EQ(r.status, 0) << r.output;
            } else {
                testutil::writefile(
                    dir.file(name),
                    testutil::sinewave(22050, 1 + i % 2, static_cast<int>(22050 * seconds), 0.02 + 0.01 * i, 9000));
            }
        }
        // an element equal to an earlier one shares its sample block
        fs::copy_file(dir.file("in/e2.wav"), dir.file("in/same.wav"));
        testutil::writefile(dir.file("in/junk.wav"), std::vector<uint8_t>(2000, 0x33));
        inputs =
            "../in/e0.wav ../in/e1.wav ../in/e2.wav ../in/same.wav ../in/e3.wav ../in/e4.wav ../in/e5.wav "
            "../in/e6.wav ../in/e7.wav ../in/e8.wav ../in/e9.wav";
        if (testutil::peersavailable()) {
            ASSERT_EQ(testutil::run("lame --quiet -b 64 e5.wav e5.mp3", dir.file("in"), true).status, 0);
            inputs += " ../in/e5.mp3";
        }
    }

    // Takes a folder name relative to `dir`. Files from an earlier run in the same folder would be
    // picked up again, so runs that write a bank each need a name of their own.
    FOLDER convert(const std::string& folder, const std::string& options) {
        std::string run = dir.file(folder);
        fs::create_directories(run);
        FOLDER out;
        out.result = testutil::run(testutil::shellquote(VORAL_EXE) + " convert -q " + options, run, true);
        for (const auto& entry : fs::directory_iterator(run))
            out.files[entry.path().filename().string()] = testutil::readfile(entry.path().string());
        return out;
    }

    TempDir dir;
    std::string inputs;
};

}  // namespace

TEST_F(VoralBankJobs, SideBySideWritesTheBankOfOneAtATime) {
    struct {
        const char* name;
        const char* format;
    } cases[] = {
        {"pcqvxa", "-f pcbank -s qvxa_blk"},
        {"pcvoxpak", "-f pcbank -s vp_blk"},
        {"n64", "-f n64bank -s n64_blk"},
        {"macvag", "-f macbank -s vag_blk"},
        {"psx", "-f psxbank"},
        {"pcpcm", "-f pcbank -s s16l_blk"},
        {"n64resampled", "-f n64bank -R 11025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = std::string(c.format) + " " + inputs + " out.bnk";
        FOLDER one = convert(std::string(c.name) + "-1", "-j 1 " + args);
        ASSERT_EQ(one.result.status, 0) << one.result.output;
        // One file in the folder means no temporary file stayed behind. The subscript below would
        // insert an empty entry if that file had another name, and the size check would then fail.
        ASSERT_EQ(one.files.size(), 1u);
        ASSERT_GT(one.files["out.bnk"].size(), 1000u);
        // The empty string leaves -j out and so takes the default count; "-j 3 " ends in a space
        // because it is joined directly to the arguments.
        for (const char* jobs : {"", "-j 3 "}) {
            SCOPED_TRACE(jobs);
            FOLDER side = convert(std::string(c.name) + (*jobs ? "-3" : "-default"), jobs + args);
            EXPECT_EQ(side.result.status, 0);
            EXPECT_EQ(side.result.output, one.result.output);
            EXPECT_TRUE(side.files == one.files);
        }
    }
}

// With four workers, inputs after the failing one may already be under way when it fails. Their
// results and messages must not show: in "middle", missing.wav is third of six, and the output
// still has to equal that of the -j 1 run.
TEST_F(VoralBankJobs, AFailingInputEndsTheRunAsOneAtATime) {
    struct {
        const char* name;
        std::string inputs;
    } cases[] = {
        {"first", "../in/junk.wav ../in/e0.wav ../in/e1.wav ../in/e2.wav"},
        {"middle", "../in/e0.wav ../in/e1.wav ../in/missing.wav ../in/e2.wav ../in/e3.wav ../in/e4.wav"},
        {"last", "../in/e4.wav ../in/e3.wav ../in/e2.wav ../in/junk.wav"},
        {"element", "-e 1 ../in/e0.wav ../in/e1.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args = "-f n64bank " + c.inputs + " out.bnk";
        FOLDER one = convert(std::string(c.name) + "-1", "-j 1 " + args);
        EXPECT_EQ(one.result.status, 1);
        // The error must name an input by its path as given, and it appears in spite of -q.
        EXPECT_NE(one.result.output.find("voral: ../in/"), std::string::npos) << one.result.output;
        EXPECT_TRUE(one.files.empty());  // no bank, no temporary file
        FOLDER side = convert(std::string(c.name) + "-4", "-j 4 " + args);
        EXPECT_EQ(side.result.status, one.result.status);
        EXPECT_EQ(side.result.output, one.result.output);
        EXPECT_TRUE(side.files == one.files);
    }
}

TEST_F(VoralBankJobs, RefusesAWorkerCountBelowOne) {
    // Zero, a negative number and a word. The message repeats the count as typed, so "-2" after -j
    // is read as its value and not as another option.
    for (const char* count : {"0", "-2", "many"}) {
        FOLDER r = convert("refused", std::string("-j ") + count + " -f pcbank ../in/e0.wav ../in/e1.wav out.bnk");
        EXPECT_EQ(r.result.status, 1);
        EXPECT_NE(r.result.output.find(std::string("convert: bad worker count ") + count), std::string::npos)
            << r.result.output;
        EXPECT_TRUE(r.files.empty());
    }
}
