// The tunedrop program end to end: options, banner, usage text, the
// messages of failing files and the exit status as a shell sees it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil/testutil.h"

using testutil::RunResult;
using testutil::TempDir;

namespace {

const std::string banner =
    "tunedrop version 1.0, 30/09/1999\n"
    "  VORAL sound import/export library: the tunedrop sound team\n"
    "  Ditty importer for KORVA 2000: the tunedrop program team\n"
    "  MPEG audio layers I-III decoder: the tunedrop codec team\n";

const std::string usage = banner +
                          "Usage:  tunedrop [-c] [-r reverb] [-h] [-v] files to import\n"
                          "\nwhere:\n\n"
                          "-c               crop the ditty to about 1.5 minutes\n"
                          "-r reverb        set the reverb level (0-127) (default: 0)\n"
                          "-h               print this message and exit\n"
                          "-v               print version information and exit\n"
                          "files to import  audio file to import (wildcards OK)\n"
                          "\nThe ditty is automatically placed in the user\\ditties folder\n"
                          "if KORVA 2000 is properly installed.  If not, the output goes into\n"
                          "the current directory.\n";

// Runs tunedrop in `workdir` with an empty Wine prefix, so that whatever
// is installed on this machine cannot move the output.
RunResult tunedrop(const std::string& args, const std::string& workdir, const std::string& prefix) {
#ifdef _WIN32
    // the Windows program reads the registry, which has no game key here
    (void)prefix;
    return testutil::run(testutil::shellquote(TUNEDROP_EXE) + " " + args, workdir, true);
#else
    return testutil::run(
        "WINEPREFIX=" + testutil::shellquote(prefix) + " " + testutil::shellquote(TUNEDROP_EXE) + " " + args, workdir,
        true);
#endif
}

struct CommandCase {
    const char* args;
    std::string output;
    int status;
};

TEST(TunedropCommandLine, OptionsPrintExactTextAndStatus) {
    TempDir dir;
    const CommandCase cases[] = {
        {"", banner, 0},
        {"-v", banner, 0},
        {"-v -x", banner, 0},
        {"-h", usage, 0},
#ifdef _WIN32
        {"\"-?\"", usage, 0},
#else
        {"'-?'", usage, 0},
#endif
        {"-help", usage, 0},
        {"-x", "Unknown option x\n" + usage, 255},
        {"-C", "Unknown option C\n" + usage, 255},
        {"-c -r", "Missing reverb value\n" + usage, 255},
        {"-r", "Missing reverb value\n" + usage, 255},
        // -r takes the next argument whatever it looks like
        {"-r song.wav", banner, 0},
        {"-r -x", banner, 0},
        {"-crop -rfoo 5", banner, 0},
        {"-r 300 -c", banner, 0},
        // the empty option's character is the terminating zero
        {"-", std::string("Unknown option \0\n", 17) + usage, 255},
    };
    for (const CommandCase& c : cases) {
        RunResult r = tunedrop(c.args, dir.path(), dir.path());
        EXPECT_EQ(r.output, c.output) << "tunedrop " << c.args;
        EXPECT_EQ(r.status, c.status) << "tunedrop " << c.args;
    }
    EXPECT_FALSE(testutil::fileexists(dir.file("song.asf")));
}

TEST(TunedropRun, MissingFileEndsTheRunBeforeLaterFiles) {
    TempDir dir;
    testutil::writefile(dir.file("present.txt"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
    RunResult r = tunedrop("missing.wav present.txt", dir.path(), dir.path());
    EXPECT_EQ(r.output, banner + "Opening missing.wav...\nCan't find missing.wav\n");
    EXPECT_EQ(r.status, 255);
}

TEST(TunedropRun, UnrecognisedFileFailsAndWritesNothing) {
    TempDir dir;
    testutil::writefile(dir.file("notes.txt"), {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
    RunResult r = tunedrop("-c -r 20 notes.txt", dir.path(), dir.path());
    EXPECT_EQ(r.output, banner + "Opening notes.txt...\nSource file not recognized.\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(testutil::fileexists(dir.file("notes.asf")));

    // an earlier ditty of the same name is left alone
    testutil::writefile(dir.file("notes.asf"), {1, 2, 3});
    r = tunedrop("notes.txt", dir.path(), dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testutil::readfile(dir.file("notes.asf")), (std::vector<uint8_t>{1, 2, 3}));
}

// A folder named as a file is not opened, on any system.
TEST(TunedropRun, FolderIsNotOpened) {
    TempDir dir;
    testutil::writefile(dir.file("notes.asf"), {1, 2, 3});
    std::filesystem::create_directory(dir.file("notes"));
    RunResult r = tunedrop("notes", dir.path(), dir.path());
    EXPECT_EQ(r.output, banner + "Opening notes...\nCan't find notes\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(testutil::readfile(dir.file("notes.asf")), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(TunedropRun, EmptyFileIsNotRecognised) {
    TempDir dir;
    testutil::writefile(dir.file("empty.wav"), {});
    RunResult r = tunedrop("empty.wav", dir.path(), dir.path());
    EXPECT_EQ(r.output, banner + "Opening empty.wav...\nSource file not recognized.\n");
    EXPECT_EQ(r.status, 255);
}

TEST(TunedropRun, OutputPathLimitIs259Characters) {
    TempDir dir;
    // The path is checked before the file is opened, so the file need not
    // exist. A base name of 255 characters and ".asf" just fit.
    std::string fits = std::string(255, 'm') + ".wav";
    RunResult r = tunedrop(fits, dir.path(), dir.path());
    EXPECT_EQ(r.output, banner + "Opening " + fits + "...\nCan't find " + fits + "\n");

    std::string toolong = "folder/" + std::string(256, 'n') + ".wav";
    r = tunedrop(toolong + " " + fits, dir.path(), dir.path());
    EXPECT_EQ(r.output,
              banner + "Can't convert " + toolong + ": the output path would be longer than 259 characters.\n");
    EXPECT_EQ(r.status, 255);
}

}  // namespace
