// The Windows programs as a Windows user runs them (under Wine in CI): the
// game folder from the registry in either view, and wildcard arguments
// expanded by the programs themselves.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound/core/voral.h"
#include "support/gmem.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::RunResult;
using testutil::TempDir;

namespace {

// 0.1 s of a 16-bit mono ramp at 8000 Hz.
std::vector<uint8_t> wavefile() {
    // 800 samples at 8000 Hz make the 0.1 s; at 2 bytes each that is 1600 bytes of data after 44
    // bytes of headers.
    const uint32_t samples = 800, rate = 8000;
    std::vector<uint8_t> b;
    // Copies exactly four characters, so each tag must be that long; "fmt " needs its trailing
    // blank.
    auto text = [&b](const char* s) { b.insert(b.end(), s, s + 4); };
    // Appends the low n bytes of v, lowest first: le(8000, 4) gives 40 1F 00 00.
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    text("RIFF");
    // The RIFF size counts what follows this field: 4 bytes of "WAVE", 24 of the fmt chunk and 8
    // of the data chunk's header make 36, and with the samples 1636.
    le(36 + samples * 2, 4);
    text("WAVE");
    text("fmt ");
    // The 16 bytes of the fmt body: format 1 (PCM), one channel, the rate, 16000 bytes a second, 2
    // bytes a frame and 16 bits a sample.
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(rate, 4);
    le(rate * 2, 4);
    le(2, 2);
    le(16, 2);
    text("data");
    le(samples * 2, 4);
    // The last sample is 799 * 40 = 31960, still below 32767, so the ramp never wraps to negative
    // values.
    for (uint32_t i = 0; i < samples; i++) le(static_cast<uint16_t>(i * 40), 2);
    return b;
}

// Takes an fs::path and not a string, so that names outside the ANSI code page reach the file
// system unchanged.
void writewave(const fs::path& path) {
    std::vector<uint8_t> bytes = wavefile();
    // Binary mode matters: sample 64 is 2560 (0x0A00), and in text mode Windows would write its
    // 0x0A byte as two bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The arguments go into the command as they are, so that a test decides itself what is quoted and
// what the program may expand.
RunResult tunedrop(const std::string& args, const std::string& workdir) {
    return testutil::run(testutil::shellquote(TUNEDROP_EXE) + " " + args, workdir, true);
}

// Asks the library linked into the test, not the programs, so the tests count on both being built
// with the same formats. VORAL_about gives null for a format that is not there; otherwise the
// caller has to release the answer with gfree.
bool streamwriterbuilt() {
    SABOUT* about = VORAL_about(VORAL_FMT_PCSTREAM);
    if (about) gfree(about);
    return about != nullptr;
}

// Carries its own quotes, because the key has blanks and is pasted straight into the reg commands.
const char* const gamekey = "\"HKLM\\Software\\QV GAMES\\KORVA 2000\"";

// The game's installation recorded in one registry view for the life of
// the object, as `reg add` (the game's installer in effect) writes it.
class GameInstallation {
public:
    // /f makes reg overwrite an old value without asking; otherwise it would wait for an answer.
    // The view is one of reg's own switches, /reg:32 or /reg:64.
    GameInstallation(const std::string& directory, const char* view) : view_(view) {
        RunResult r = testutil::run(std::string("reg add ") + gamekey + " /v \"Game Directory\" /d " +
                                        testutil::shellquote(directory) + " " + view + " /f",
                                    "", true);
        // ASSERT_EQ returns from the function and so cannot be used in a constructor; after a
        // failure here the test is marked failed but runs on.
        EXPECT_EQ(r.status, 0) << r.output;
    }
    // Deletes the whole key in this view, not just the value, along with anything that was there
    // before. As a destructor it also runs when a test ends early, so the next test starts without
    // a game.
    ~GameInstallation() { testutil::run(std::string("reg delete ") + gamekey + " " + view_ + " /f", "", true); }

private:
    // Only the pointer is kept for the destructor, so the view must be a literal or outlive the
    // object.
    const char* view_;
};

class TunedropRegistry : public ::testing::Test {
protected:
    // Makes the folders only. Nothing is in the registry until a test constructs a
    // GameInstallation.
    void SetUp() override {
        game = dir.file("Korva 2000");
        fs::create_directories(game + "\\User\\Ditties");
        fs::create_directories(dir.file("work"));
        writewave(dir.file("work\\tune.wav"));
    }

    // Converts tune.wav in the folder "work" and checks where the ditty
    // went: `dittypath` as printed, relative to that folder.
    void convertsinto(const std::string& dittypath) {
        RunResult r = tunedrop("tune.wav", dir.file("work"));
        // The program prints its target in any case, so this check holds with or without the
        // stream writer.
        EXPECT_NE(r.output.find("Writing " + dittypath + "...\n"), std::string::npos) << r.output;
        // A ditty for the game folder is printed with its full path; a bare name is relative to
        // the folder the program ran in.
        std::string found = fs::path(dittypath).is_absolute() ? dittypath : dir.file("work\\" + dittypath);
        if (streamwriterbuilt()) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_TRUE(testutil::fileexists(found)) << found;
        }
        // Without the stream writer the conversion may fail, but then no ditty may be left: the
        // file exists exactly when the status is 0.
        EXPECT_EQ(testutil::fileexists(found), r.status == 0) << r.output;
        // A ditty meant for the game folder must not turn up in the work folder as well.
        EXPECT_EQ(testutil::fileexists(dir.file("work\\tune.asf")), found == dir.file("work\\tune.asf"));
    }

    TempDir dir;
    std::string game;
};

}  // namespace

TEST_F(TunedropRegistry, WithoutTheGameTheDittyGoesIntoTheCurrentFolder) { convertsinto("tune.asf"); }

TEST_F(TunedropRegistry, GameFolderFromThe32BitView) {
    // The object needs a name: a temporary would be destroyed at the end of this statement, and
    // the key would be gone before tunedrop runs.
    GameInstallation installed(game, "/reg:32");
    convertsinto(game + "\\User\\Ditties\\tune.asf");
}

TEST_F(TunedropRegistry, GameFolderFromThe64BitView) {
    GameInstallation installed(game, "/reg:64");
    convertsinto(game + "\\User\\Ditties\\tune.asf");
}

TEST_F(TunedropRegistry, The32BitViewComesFirst) {
    std::string other = dir.file("Other");
    // The other folder gets its own Ditties folder, so both installations are usable and only the
    // view decides between them.
    fs::create_directories(other + "\\User\\Ditties");
    // The 64-bit record is written first, so that a program which took the latest one would pass
    // too, but one that looked in the 64-bit view first would not.
    GameInstallation installed64(other, "/reg:64");
    GameInstallation installed32(game, "/reg:32");
    convertsinto(game + "\\User\\Ditties\\tune.asf");
}

TEST_F(TunedropRegistry, TrailingBackslashIsDoubledAndUsed) {
    GameInstallation installed(game + "\\", "/reg:32");
    // The program puts its own backslash after the folder without looking for one, so two are
    // printed. Windows takes the pair as one separator, and the file is still found under that
    // path.
    convertsinto(game + "\\\\User\\Ditties\\tune.asf");
}

class WildcardArguments : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.file("set"));
        // Written out of order and in mixed case, so the order in the results has to come from the
        // programs' sorting.
        for (const char* name : {"Zeta.wav", "b.WAV", ".hidden.wav", "alpha.wav", "A.wav"})
            writewave(dir.file(std::string("set\\") + name));
        testutil::writefile(dir.file("set\\notes.txt"), {'x'});
    }

    // The files `voral info` described, in order.
    std::vector<std::string> described(const std::string& args) {
        RunResult r = testutil::run(testutil::shellquote(VORAL_EXE) + " info " + args, dir.path(), true);
        std::vector<std::string> names;
        size_t at = 0;
        // Each file's description is its name on one line and "  format:" on the next, so the
        // match marks the end of a name. Going on from found + 1 keeps the same match from being
        // found again.
        for (size_t found; (found = r.output.find("\n  format:", at)) != std::string::npos; at = found + 1) {
            // Looks back for the line break before the name. The first name in the output has
            // none, so npos stands for a start at 0: for "a.wav\n  format:" found is 5 and the
            // name is characters 0 to 4.
            size_t start = r.output.rfind('\n', found - 1);
            names.push_back(r.output.substr(start == std::string::npos ? 0 : start + 1,
                                            found - (start == std::string::npos ? 0 : start + 1)));
        }
        return names;
    }

    TempDir dir;
};

TEST_F(WildcardArguments, ExpandInCaseInsensitiveOrderWithTheDirectoryKept) {
    EXPECT_EQ(described("set\\*.wav"), (std::vector<std::string>{"set\\.hidden.wav", "set\\A.wav", "set\\alpha.wav",
                                                                 "set\\b.WAV", "set\\Zeta.wav"}));
    // The slash comes back as typed, and '?' leaves out the longer names.
    EXPECT_EQ(described("set/?.wav"), (std::vector<std::string>{"set/A.wav", "set/b.WAV"}));
    // each argument is sorted on its own
    EXPECT_EQ(described("set\\z* set\\a*"),
              (std::vector<std::string>{"set\\Zeta.wav", "set\\A.wav", "set\\alpha.wav"}));
}

TEST_F(WildcardArguments, PatternThatMatchesNothingStaysAsTyped) {
    RunResult r = tunedrop("set\\*.mp3", dir.path());
    // The pattern reaches the program unchanged, so the message can name what the user typed.
    EXPECT_NE(r.output.find("Opening set\\*.mp3...\nCan't find set\\*.mp3\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 255);
}

TEST_F(WildcardArguments, QuotedPatternIsNotExpanded) {
    // through cmd /c, whose quotes reach the program's command line
    RunResult r = tunedrop("\"set\\*.wav\"", dir.path());
    EXPECT_NE(r.output.find("Opening set\\*.wav...\nCan't find set\\*.wav\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.status, 255);
    // unquoted, the first match is the first file tunedrop opens
    r = tunedrop("set\\*.wav", dir.path());
    EXPECT_NE(r.output.find("\nOpening set\\.hidden.wav...\n"), std::string::npos) << r.output;
}

TEST_F(WildcardArguments, NamesBeyondTheCodePageComeInUtf8) {
    // U+00E9 is in the usual ANSI code pages, U+0436 in few of them: both
    // reach the program as typed, and its output is UTF-8
    writewave(fs::path(dir.path()) / L"set" / L"caf\u00e9.wav");
    writewave(fs::path(dir.path()) / L"set" / L"\u0436uk.wav");
    // Both patterns are plain ASCII, so the letters beyond it can only come from the listing of
    // the folder. Of the names there only the Cyrillic one has a 'u'.
    EXPECT_EQ(described("set\\*u*.wav set\\caf*"),
              (std::vector<std::string>{"set\\\u0436uk.wav", "set\\caf\u00e9.wav"}));
}

// Song titles beyond any one ANSI code page: Latin-1, Cyrillic, CJK, and an
// emoji beyond the 16-bit range (a surrogate pair in the wide calls).
const std::vector<std::string> titles = {"Caf\u00e9 cr\u00e8me",
                                         "\u0417\u0432\u0451\u0437\u0434\u043d\u0430\u044f \u043d\u043e\u0447\u044c",
                                         "\u591c\u306b\u99c6\u3051\u308b", "Party \U0001F389 mix"};

class UnicodeTitles : public ::testing::Test {
protected:
    void SetUp() override {
        // u8path reads the text as UTF-8; a narrow string given to fs::path directly may be read
        // in the ANSI code page on Windows.
        work = fs::u8path(dir.path()) / "work";
        fs::create_directories(work);
        for (const std::string& title : titles) writewave(work / fs::u8path(title + ".wav"));
    }

    // The names of the ditties in `folder`, sorted.
    static std::vector<std::string> ditties(const fs::path& folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".asf") names.push_back(entry.path().filename().u8string());
        // A directory is listed in no fixed order. Sorting here and in dittynames by the same byte
        // order makes the two lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::vector<std::string> dittynames() {
        std::vector<std::string> names;
        for (const std::string& title : titles) names.push_back(title + ".asf");
        std::sort(names.begin(), names.end());
        return names;
    }

    // Converts `args` in the folder "work": the titles in `order` are
    // opened in turn, and every ditty is written to `folder` (as printed: ""
    // for the current one) under its title.
    void convertsall(const std::string& args, const std::vector<std::string>& order, const std::string& folder) {
        RunResult r = tunedrop(args, work.u8string());
        size_t at = 0;
        for (const std::string& title : order) {
            // The two lines must follow each other directly, so each file is read before the next
            // one is opened.
            std::string steps = "Opening " + title + ".wav...\nReading " + title + ".wav...\n";
            // The search starts at the place of the title before, so a title printed too early is
            // not found.
            size_t found = r.output.find(steps, at);
            EXPECT_NE(found, std::string::npos) << title << " in order in\n" << r.output;
            EXPECT_NE(r.output.find("Writing " + folder + title + ".asf...\n"), std::string::npos) << r.output;
            // After a miss the position stays put, so one missing title does not make the later
            // ones fail too.
            if (found != std::string::npos) at = found;
        }
        // Without the stream writer only the messages can be checked, not the status or the files.
        if (!streamwriterbuilt()) return;
        EXPECT_EQ(r.status, 0) << r.output;
        // The folder ends in a backslash, as it also serves as the prefix of the printed names;
        // the empty one means the work folder.
        fs::path written = folder.empty() ? work : fs::u8path(folder);
        // Compares the complete list, so a surplus ditty fails as well as a missing one.
        EXPECT_EQ(ditties(written), dittynames());
        for (const std::string& title : titles) {
            std::string path = (written / fs::u8path(title + ".asf")).u8string();
            RunResult info =
                testutil::run(testutil::shellquote(VORAL_EXE) + " info " + testutil::shellquote(path), "", true);
            // voral must print the path exactly as it was given, in UTF-8, right above the format.
            EXPECT_NE(info.output.find(path + "\n  format:         LUM PC stream"), std::string::npos) << info.output;
        }
    }

    TempDir dir;
    fs::path work;
};

// the names each pattern lists, in case-insensitive order: Latin, Cyrillic, CJK
const std::vector<std::string> matchorder = {titles[0], titles[3], titles[1], titles[2]};

// The quotes are needed because three of the four titles contain blanks. They also keep the
// programs from expanding anything.
std::string exactly() {
    std::string args;
    for (const std::string& title : titles) args += testutil::shellquote(title + ".wav") + " ";
    return args;
}

TEST_F(UnicodeTitles, NamedExactlyBecomeDittiesOfTheSameNames) { convertsall(exactly(), titles, ""); }

TEST_F(UnicodeTitles, ThroughAWildcardBecomeDittiesOfTheSameNames) { convertsall("*.wav", matchorder, ""); }

TEST_F(UnicodeTitles, GoIntoAGameFolderWhoseNameIsNotAscii) {
    // a user folder in Cyrillic, a game folder with a dash and umlauts
    std::string game = (fs::u8path(dir.path()) /
                        fs::u8path("\u041f\u043e\u043b\u044c\u0437\u043e\u0432\u0430\u0442\u0435\u043b\u044c") /
                        fs::u8path("KORVA 2000 \u2013 Gr\u00fc\u00dfe"))
                           .u8string();
    // This local hides the static function of the same name, which is why the last check calls
    // UnicodeTitles::ditties.
    fs::path ditties = fs::u8path(game + "\\User\\Ditties");
    fs::create_directories(ditties);
    GameInstallation installed(game, "/reg:32");
    convertsall(exactly(), titles, game + "\\User\\Ditties\\");
    // Clears the first run's ditties, or the second run could pass on files left over. fs::remove
    // only returns false for a missing file, so this also works when none were written.
    for (const std::string& name : dittynames()) fs::remove(ditties / fs::u8path(name));
    convertsall("*.wav", matchorder, game + "\\User\\Ditties\\");
    EXPECT_EQ(UnicodeTitles::ditties(work), std::vector<std::string>{});
}

TEST_F(UnicodeTitles, VoralDescribesAndConvertsThem) {
    for (const std::string& title : titles) {
        std::string wave = title + ".wav", aiff = title + ".aiff";
        RunResult r = testutil::run(testutil::shellquote(VORAL_EXE) + " info " + testutil::shellquote(wave),
                                    work.u8string(), true);
        EXPECT_EQ(r.status, 0) << r.output;
        // Position 0: the description begins with the name, and nothing is printed before it.
        EXPECT_EQ(r.output.find(wave + "\n  format:         Microsoft Wave"), 0u) << r.output;
        r = testutil::run(testutil::shellquote(VORAL_EXE) + " convert -q " + testutil::shellquote(wave) + " " +
                              testutil::shellquote(aiff),
                          work.u8string(), true);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(fs::exists(work / fs::u8path(aiff))) << aiff;
        r = testutil::run(testutil::shellquote(VORAL_EXE) + " info --json " + testutil::shellquote(aiff),
                          work.u8string(), true);
        EXPECT_NE(r.output.find("\"file\": \"" + aiff + "\""), std::string::npos) << r.output;
    }
    // and through a wildcard, in order
    RunResult r = testutil::run(testutil::shellquote(VORAL_EXE) + " info *.aiff", work.u8string(), true);
    // The AIFF files from the loop above are still in the folder; moving this position forward
    // checks that they come in matchorder.
    size_t at = 0;
    for (const std::string& title : matchorder) {
        size_t found = r.output.find(title + ".aiff\n  format:", at);
        EXPECT_NE(found, std::string::npos) << title << " in order in\n" << r.output;
        if (found != std::string::npos) at = found;
    }
}

#endif
