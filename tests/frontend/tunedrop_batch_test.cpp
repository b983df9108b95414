// tunedrop converting many files side by side: the console text, the
// ditties left in the folder and the exit status are those of converting
// them one at a time (TUNEDROP_JOBS=1), for batches that succeed, fail on
// the first file, fail in the middle, share a base name or read an
// earlier file's ditty. Natively the inputs come from sox and lame; the
// Windows build (under Wine) writes its Wave files itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/tunedropbanner.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::TempDir;

namespace {

void setjobs(const char* value) {
#ifdef _WIN32
    _putenv_s("TUNEDROP_JOBS", value ? value : "");
#else
    if (value)
        setenv("TUNEDROP_JOBS", value, 1);
    else
        unsetenv("TUNEDROP_JOBS");
#endif
}

// Every file of a folder (and its subfolders) with its bytes.
std::map<std::string, std::vector<uint8_t>> contents(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = testutil::readfile(entry.path().string());
    return files;
}

// On Windows only a backslash separates folders in a ditty's base name.
std::string nativeseparators(std::string arguments) {
#ifdef _WIN32
    for (char& c : arguments)
        if (c == '/') c = '\\';
#endif
    return arguments;
}

struct BATCHCASE {
    const char* name;
    std::string arguments;  // relative to the run's folder; the inputs are in ../in
    int status;
    std::vector<std::string> ditties;  // what one at a time leaves behind
};

class TunedropBatch : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("in"));
        fs::create_directories(dir.file("in/one"));
        fs::create_directories(dir.file("in/two"));
        // lengths that finish out of order when run side by side
        const double seconds[] = {6, 0.5, 3, 0.2, 4, 1, 0.3, 2};
        for (int i = 0; i < 8; i++) maketone("in/tone" + std::to_string(i) + ".wav", 22050, 1 + i % 2, seconds[i]);
        maketone("in/one/a.wav", 11025, 1, 2);
        maketone("in/two/a.wav", 11025, 2, 1);
        testutil::writefile(dir.file("in/junk.wav"), std::vector<uint8_t>(3000, 0x5A));
        if (testutil::peersavailable()) {
            ASSERT_EQ(testutil::run("lame --quiet -b 96 tone0.wav song.mp3 && lame --quiet -m m -b 64 tone3.wav "
                                    "short.mp3",
                                    dir.file("in"), true)
                          .status,
                      0);
        }
    }

    void TearDown() override { setjobs(nullptr); }

    void maketone(const std::string& name, int rate, int channels, double seconds) {
        if (testutil::peersavailable()) {
            RunResult r = testutil::run("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                            " -b 16 " + testutil::shellquote(dir.file(name)) + " synth " +
                                            std::to_string(seconds) + " sine 300 sine 520 vol 0.5",
                                        "", true);
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            testutil::writefile(dir.file(name), testutil::sinewave(rate, channels, static_cast<int>(rate * seconds),
                                                                   2 * M_PI * 440 / rate, 12000));
        }
    }

    // One run of the batch in a fresh folder beside the inputs.
    struct OUTCOME {
        RunResult result;
        std::map<std::string, std::vector<uint8_t>> files;
    };
    OUTCOME runbatch(const std::string& folder, const char* jobs, const std::string& arguments) {
        std::string run = dir.file(folder);
        fs::create_directories(run);
        setjobs(jobs);
        OUTCOME outcome;
        std::string command = testutil::shellquote(TUNEDROP_EXE) + " " + nativeseparators(arguments);
#ifndef _WIN32
        // no game folder: the ditties go into the run's folder
        command = "WINEPREFIX=" + testutil::shellquote(dir.file("noprefix")) + " " + command;
#endif
        outcome.result = testutil::run(command, run, false);
        outcome.files = contents(run);
        return outcome;
    }

    TempDir dir;
};

std::vector<BATCHCASE> batchcases() {
    std::vector<BATCHCASE> cases = {
        {"AllGood",
         "../in/tone0.wav ../in/tone1.wav ../in/tone2.wav ../in/tone3.wav ../in/tone4.wav ../in/tone5.wav "
         "../in/tone6.wav ../in/tone7.wav",
         0,
         {"tone0.asf", "tone1.asf", "tone2.asf", "tone3.asf", "tone4.asf", "tone5.asf", "tone6.asf", "tone7.asf"}},
        {"MissingFirst", "../in/missing.wav ../in/tone1.wav ../in/tone2.wav ../in/tone3.wav ../in/tone4.wav", 255, {}},
        {"UnrecognisedFirst", "../in/junk.wav ../in/tone3.wav ../in/tone0.wav ../in/tone1.wav", 255, {}},
        {"FailuresInTheMiddle",
         "../in/tone1.wav ../in/junk.wav ../in/tone0.wav ../in/missing.wav ../in/tone3.wav ../in/junk.wav "
         "../in/tone5.wav",
         0,
         {"tone0.asf", "tone1.asf", "tone3.asf", "tone5.asf"}},
        {"OneBaseNameTwice",
         "../in/one/a.wav ../in/tone2.wav ../in/two/a.wav ../in/tone6.wav",
         0,
         {"a.asf", "tone2.asf", "tone6.asf"}},
        {"ReadsAnEarlierDitty", "../in/tone4.wav tone4.asf ../in/tone1.wav tone1.asf", 0, {"tone1.asf", "tone4.asf"}},
        {"CropAndReverb",
         "-c -r 90 ../in/tone2.wav ../in/tone7.wav ../in/tone3.wav",
         0,
         {"tone2.asf", "tone3.asf", "tone7.asf"}},
    };
    if (testutil::peersavailable()) {
        cases.push_back({"MpegAndWave",
                         "../in/song.mp3 ../in/tone1.wav ../in/short.mp3 ../in/junk.wav ../in/tone4.wav",
                         0,
                         {"short.asf", "song.asf", "tone1.asf", "tone4.asf"}});
    }
    return cases;
}

}  // namespace

TEST_F(TunedropBatch, SideBySideGivesTheOutputOfOneAtATime) {
    for (const BATCHCASE& c : batchcases()) {
        SCOPED_TRACE(c.name);
        std::string folder = c.name;
        OUTCOME one = runbatch(folder + "-1", "1", c.arguments);
        EXPECT_EQ(one.result.status, c.status) << one.result.output;
        std::vector<std::string> ditties;
        for (const auto& [name, bytes] : one.files) ditties.push_back(name);
        EXPECT_EQ(ditties, c.ditties);  // and no temporary file is left
        EXPECT_EQ(one.result.output.compare(0, tunedropbanner.size(), tunedropbanner), 0);

        // the processor count, and a fixed count for machines with one
        for (const char* jobs : {static_cast<const char*>(nullptr), "3"}) {
            SCOPED_TRACE(jobs ? jobs : "default");
            OUTCOME side = runbatch(folder + "-" + (jobs ? jobs : "default"), jobs, c.arguments);
            EXPECT_EQ(side.result.status, one.result.status);
            EXPECT_EQ(side.result.output, one.result.output);
            EXPECT_EQ(side.files.size(), one.files.size());
            EXPECT_TRUE(side.files == one.files);
        }
    }
}

#ifndef _WIN32
// Side by side the conversions look up the game's ditty folder in the Wine
// prefix's registry at once; the ditties land there as one at a time.
TEST_F(TunedropBatch, DittiesGoIntoTheWinePrefixFolderAsOneAtATime) {
    std::string prefix = dir.file("wine");
    fs::create_directories(prefix + "/dosdevices");
    fs::create_directories(prefix + "/drive_c/Games/KORVA 2000/User/Ditties");
    fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
    std::string reg =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n"
        "[Software\\\\Wow6432Node\\\\QV GAMES\\\\KORVA 2000] 1700000000\n"
        "\"Game Directory\"=\"C:\\\\Games\\\\KORVA 2000\"\n";
    testutil::writefile(prefix + "/system.reg", std::vector<uint8_t>(reg.begin(), reg.end()));
    std::string folder = prefix + "/drive_c/Games/KORVA 2000/User/Ditties";
    std::string arguments = "in/tone1.wav in/tone3.wav in/junk.wav in/tone5.wav in/tone6.wav in/tone7.wav";

    std::map<std::string, RunResult> results;
    std::map<std::string, std::map<std::string, std::vector<uint8_t>>> ditties;
    for (const char* jobs : {"1", "4"}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        setjobs(jobs);
        results[jobs] = testutil::run(
            "WINEPREFIX=" + testutil::shellquote(prefix) + " " + testutil::shellquote(TUNEDROP_EXE) + " " + arguments,
            dir.path(), false);
        ditties[jobs] = contents(folder);
    }
    EXPECT_EQ(results["1"].status, 0) << results["1"].output;
    EXPECT_NE(results["1"].output.find("Writing " + fs::canonical(folder).string() + "/tone7.asf...\n"),
              std::string::npos)
        << results["1"].output;
    EXPECT_EQ(ditties["1"].size(), 5u);
    EXPECT_EQ(results["4"].status, results["1"].status);
    EXPECT_EQ(results["4"].output, results["1"].output);
    EXPECT_TRUE(ditties["4"] == ditties["1"]);
}
#endif
