// The ditty folder found through a Wine prefix: registry file, drive
// links and letter case on disk. Windows reads its own registry instead
// (windowsregistry_test.cpp).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/tunedrop/gamefolder.h"
#include "frontend/tunedrop/winepath.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

// The bytes go to disk as given, so the "\xc3\xa9" in folder names and the backslashes of registry
// text reach the file unaltered.
void writetext(const std::string& path, const std::string& text) {
    testutil::writefile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Puts a fixed header in front of the body, so a test supplies only key sections. An empty body
// gives a registry file that has a header and no key.
std::string registry(const std::string& body) {
    return "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n" + body;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied before setenv runs, because the string from getenv may change with
    // the next change to the environment. Only the pointer to the name is kept, so the name must
    // outlive the object; the tests pass string literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        const char* old = getenv(name);
        hadold_ = old != nullptr;
        if (old) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set before is removed again instead of being left as an empty
    // string; hadold_ tells the two states apart.
    ~ScopedEnv() {
        if (hadold_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    bool hadold_;
    std::string old_;
};

// A 64-bit prefix as Wine lays it out: drive C: a link to drive_c, the
// game installed in a folder whose letter case differs from the registry's.
class WinePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = root.file("prefix");
        fs::create_directories(prefix + "/dosdevices");
        fs::create_directories(prefix + "/drive_c/games/Korva\xc3\xa9 2000/USER/ditties");
        fs::create_directories(prefix + "/drive_c/Plain/User/Ditties");
        // The link target is relative to dosdevices, so the drive still resolves after a test
        // renames the whole prefix.
        fs::create_directory_symlink("../drive_c", prefix + "/dosdevices/c:");
        // The expected paths start from the canonical drive_c, so neither the c: link nor a link
        // in the path of the temporary folder can upset the comparison. The closing slash belongs
        // to the expected result, since callers append a file name directly.
        dittyfolder = fs::canonical(prefix + "/drive_c").string() + "/games/Korva\xc3\xa9 2000/USER/ditties/";
        plainfolder = fs::canonical(prefix + "/drive_c").string() + "/Plain/User/Ditties/";
    }

    TempDir root;
    std::string prefix, dittyfolder, plainfolder;
};

// The 32-bit view's key (with escapes, odd case, a trailing backslash and
// as an expandable string) comes before the plain key.
const std::string bothkeys = registry(
    "[Software\\\\QV GAMES\\\\KORVA 2000] 1700000000\n"
    "#time=1d9f00000000000\n"
    "\"Game Directory\"=\"C:\\\\Plain\"\n"
    "\n"
    "[Software\\\\Wow6432Node\\\\qv games\\\\Korva 2000] 1700000000\n"
    "#time=1d9f00000000000\n"
    "\"game directory\"=str(2):\"c:\\\\GAMES\\\\KORVA\\x00e9 2000\\\\\"\n");

}  // namespace

// The plain key stands first in the file and names a folder that exists, so only the preference
// for the Wow6432Node key can give this result; neither file order nor a failed lookup would.
TEST_F(WinePrefix, ThirtyTwoBitViewComesFirst) {
    writetext(prefix + "/system.reg", bothkeys);
    ScopedEnv env("WINEPREFIX", prefix);
    EXPECT_EQ(dittyfolderprefix(), dittyfolder);
}

// With no Wow6432Node key the plain one is used. Its value says "plain" while the disk has
// "Plain", so the letter case is taken from the disk here too.
TEST_F(WinePrefix, PlainKeyOfA32BitPrefix) {
    writetext(prefix + "/system.reg", registry("[Software\\\\QV GAMES\\\\KORVA 2000] 1\n"
                                               "\"Game Directory\"=\"C:\\\\plain\"\n"));
    ScopedEnv env("WINEPREFIX", prefix);
    EXPECT_EQ(dittyfolderprefix(), plainfolder);
}

TEST_F(WinePrefix, DefaultPrefixIsDotWineInHome) {
    // HOME will point at the root folder, so the prefix has to be called .wine directly below it.
    fs::rename(prefix, root.file(".wine"));
    writetext(root.file(".wine/system.reg"), bothkeys);
    ScopedEnv home("HOME", root.path());
    // WINEPREFIX is present but empty, which must count the same as no prefix given.
    ScopedEnv noprefix("WINEPREFIX", "");
    // Both sides are made canonical because dittyfolder still holds the path from before the
    // rename. An empty result would make fs::canonical throw and so fail the test.
    EXPECT_EQ(fs::canonical(dittyfolderprefix()),
              fs::canonical(root.file(".wine/drive_c/games/Korva\xc3\xa9 2000/USER/ditties")));
}

TEST_F(WinePrefix, AnyFailureLeavesTheFolderEmpty) {
    ScopedEnv env("WINEPREFIX", prefix);
    // Each body breaks one step of the lookup: finding the value, its type, the drive, the folder,
    // or User/Ditties below it.
    const std::string unusable[] = {
        "",                                                                                      // no key
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"\"\n",                     // empty value
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=dword:00000001\n",           // not a string
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"C:\\\\Missing\"\n",        // no such folder
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"D:\\\\Plain\"\n",          // no drive D:
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"\\\\\\\\server\\\\x\"\n",  // no drive at all
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"C:\\\\games\"\n",         // no User\Ditties below
        "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"C:\\\\Plain\\xd800\"\n",  // not a character
    };
    // Every pass overwrites system.reg, so no key from the previous body remains.
    for (const std::string& body : unusable) {
        writetext(prefix + "/system.reg", registry(body));
        EXPECT_EQ(dittyfolderprefix(), "") << body;
    }
    // The last case has no registry file at all, as opposed to one without the key.
    fs::remove(prefix + "/system.reg");
    EXPECT_EQ(dittyfolderprefix(), "");
}

TEST_F(WinePrefix, ValueLimitedTo127Characters) {
    // 127 characters fit the registry buffer, 128 do not; the longer value
    // of the 32-bit view is passed over for the plain key's
    std::string name(127 - 6, 'p');
    // Both folders exist, so the length of the value alone decides between them. "C:\" has 3
    // characters, the name 121 and "\.\" 3, which makes 127; the extra q makes 128.
    fs::create_directories(prefix + "/drive_c/" + name + "/User/Ditties");
    fs::create_directories(prefix + "/drive_c/" + name + "q/User/Ditties");
    writetext(prefix + "/system.reg", registry("[Software\\\\Wow6432Node\\\\QV GAMES\\\\KORVA 2000] 1\n"
                                               "\"Game Directory\"=\"C:\\\\" +
                                               name +
                                               "q\\\\.\\\\\"\n"
                                               "[Software\\\\QV GAMES\\\\KORVA 2000] 1\n"
                                               "\"Game Directory\"=\"C:\\\\" +
                                               name + "\\\\.\\\\\"\n"));
    ScopedEnv env("WINEPREFIX", prefix);
    EXPECT_EQ(dittyfolderprefix(), fs::canonical(prefix + "/drive_c").string() + "/" + name + "/User/Ditties/");
}

TEST_F(WinePrefix, ValueEndsAtItsFirstZero) {
    // In the file the value reads C:\\Plain\0\\elsewhere. The \0 is an escape for a zero
    // character, so the text behind it is dropped and C:\Plain remains.
    writetext(prefix + "/system.reg", registry("[Software\\\\QV GAMES\\\\KORVA 2000] 1\n"
                                               "\"Game Directory\"=\"C:\\\\Plain\\0\\\\elsewhere\"\n"));
    ScopedEnv env("WINEPREFIX", prefix);
    EXPECT_EQ(dittyfolderprefix(), plainfolder);
}

// Covers both kinds of slash, doubled separators, "." and "..", where ".." at the root of the
// drive stays at the root. A path without a drive letter is not found.
TEST_F(WinePrefix, HostFolderResolution) {
    std::string drive = fs::canonical(prefix + "/drive_c").string();
    struct Case {
        const char* windowspath;
        std::string host;  // empty: not found
    } cases[] = {
        {"C:\\", drive},
        {"c:", drive},
        {"C:/PLAIN/user/DITTIES", drive + "/Plain/User/Ditties"},
        {"C:\\Plain\\\\User\\.\\Ditties\\", drive + "/Plain/User/Ditties"},
        {"C:\\Plain\\User\\..\\..\\games", drive + "/games"},
        {"C:\\..\\..\\Plain", drive + "/Plain"},
        {"C:\\Plain\\Nothing", ""},
        {"Plain", ""},
        {"1:\\Plain", ""},
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(winehostfolder(prefix, c.windowspath, host), !c.host.empty()) << c.windowspath;
        // The path is compared only where a folder is expected; what host holds after a failure is
        // left open.
        if (!c.host.empty()) {
            EXPECT_EQ(host, c.host) << c.windowspath;
        }
    }
    // a file is not a folder
    writetext(drive + "/Plain/User/Ditties/song.asf", "x");
    std::string host;
    EXPECT_FALSE(winehostfolder(prefix, "C:\\Plain\\User\\Ditties\\Song.asf", host));
}

TEST_F(WinePrefix, ExactNameWinsOverOtherCases) {
    std::string drive = fs::canonical(prefix + "/drive_c").string();
    // Adds "user" beside the "User" made by SetUp, which takes a file system that tells letter
    // case apart.
    fs::create_directories(drive + "/Plain/user");
    std::string host;
    ASSERT_TRUE(winehostfolder(prefix, "C:\\Plain\\user", host));
    EXPECT_EQ(host, drive + "/Plain/user");
    ASSERT_TRUE(winehostfolder(prefix, "C:\\Plain\\User", host));
    EXPECT_EQ(host, drive + "/Plain/User");
    // with no exact match the first in sorted order is taken, every time
    ASSERT_TRUE(winehostfolder(prefix, "C:\\Plain\\USER", host));
    // "User" sorts before "user" because 'U' (0x55) is less than 'u' (0x75).
    EXPECT_EQ(host, drive + "/Plain/User");
}

// Waits until the clock files are stamped with has moved past the file's
// last change, so that a read from now on can be kept.
void untilstampspast(const std::string& path) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > st.st_ctim.tv_sec || (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec))
            return;
        usleep(1000);
    }
}

TEST_F(WinePrefix, RegistryReadOnceUntilItChanges) {
    ScopedEnv env("WINEPREFIX", prefix);
    const std::string reg = prefix + "/system.reg";
    const std::string plain = registry("[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"C:\\\\Plain\"\n");
    // the same length, another folder: only the file's stamps tell them apart
    const std::string games = registry("[Software\\\\QV GAMES\\\\KORVA 2000] 1\n\"Game Directory\"=\"C:\\\\games\"\n");
    fs::create_directories(prefix + "/drive_c/games/User/Ditties");
    const std::string gamesfolder = fs::canonical(prefix + "/drive_c").string() + "/games/User/Ditties/";
    ASSERT_EQ(plain.size(), games.size());

    writetext(reg, plain);
    untilstampspast(reg);
    int reads = winesystemregreads();
    for (int i = 0; i < 3; i++) EXPECT_EQ(dittyfolderprefix(), plainfolder);
    EXPECT_EQ(winesystemregreads(), reads + 1);

    // rewritten in place, same size
    writetext(reg, games);
    EXPECT_EQ(dittyfolderprefix(), gamesfolder);
    untilstampspast(reg);
    EXPECT_EQ(dittyfolderprefix(), gamesfolder);
    reads = winesystemregreads();
    EXPECT_EQ(dittyfolderprefix(), gamesfolder);
    EXPECT_EQ(winesystemregreads(), reads);

    // the folder itself is looked up every time
    fs::rename(prefix + "/drive_c/games", prefix + "/drive_c/moved");
    EXPECT_EQ(dittyfolderprefix(), "");
    EXPECT_EQ(winesystemregreads(), reads);

    // another file in its place, and the file gone
    writetext(reg + ".new", plain);
    fs::rename(reg + ".new", reg);
    EXPECT_EQ(dittyfolderprefix(), plainfolder);
    fs::remove(reg);
    EXPECT_EQ(dittyfolderprefix(), "");
}

TEST(TunedropWithWinePrefix, TooLongDittyFolderFailsTheFile) {
    // the ditty folder alone leaves no room for the name
    TempDir root;
    std::string prefix = root.file("p");
    std::string deep = prefix + "/drive_c/" + std::string(120, 'g');
    fs::create_directories(deep + "/User/Ditties");
    fs::create_directories(prefix + "/dosdevices");
    // Cutting 121 characters removes the slash and the 120 letters g, which leaves the drive_c
    // folder as the link's target.
    fs::create_directory_symlink(deep.substr(0, deep.size() - 121), prefix + "/dosdevices/c:");
    writetext(prefix + "/system.reg", registry("[Software\\\\QV GAMES\\\\KORVA 2000] 1\n"
                                               "\"Game Directory\"=\"C:\\\\" +
                                               std::string(120, 'g') + "\"\n"));
    ScopedEnv env("WINEPREFIX", prefix);
    std::string folder = dittyfolderprefix();
    // With an empty folder the name below would get 256 characters and the test would no longer
    // measure the folder's share.
    ASSERT_FALSE(folder.empty());

    // Folder, name and the 4 characters of ".asf" come to 260, one more than allowed. A folder of
    // 200 characters gives a name of 56, and 200 + 56 + 4 = 260.
    std::string base(259 - folder.size() - 4 + 1, 'b');
    // No .wav of this name is created, so the message about the path length has to appear without
    // a readable source.
    testutil::RunResult r = testutil::run(
        "WINEPREFIX=" + testutil::shellquote(prefix) + " " + testutil::shellquote(TUNEDROP_EXE) + " " + base + ".wav",
        root.path(), true);
    EXPECT_NE(r.output.find("Can't convert " + base + ".wav: the output path would be longer than 259 characters.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.status, 255);
}
#endif
