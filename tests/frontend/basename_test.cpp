// Base names of file arguments and the output paths built from them.
#include <gtest/gtest.h>

#include "frontend/tunedrop/basename.h"
#include "frontend/tunedrop/outputpath.h"

// Backslash and colon separate on every platform, and the slash only outside Windows. The
// separator is applied before the dot: "dir.with.dots/song" gives "song" where the slash counts,
// but "dir" on Windows, where the first dot cuts the whole argument.
TEST(DittyBaseName, NamesAfterLastSeparatorUpToFirstDot) {
    struct Case {
        const char* argument;
        const char* base;
    } cases[] = {
        {"C:\\music\\my.song.wav", "my"},
        {"tune", "tune"},
        {".wav", ""},
        {"song.wav", "song"},
        {"D:tune.mp3", "tune"},
        {"a\\b:c.d.e", "c"},
#ifdef _WIN32
        // '/' is no separator of the rule on Windows
        {"dir/song.wav", "dir/song"},
        {"dir.with.dots/song", "dir"},
#else
        {"dir/song.wav", "song"},
        {"/home/player/music/track.two.aif", "track"},
        {"dir.with.dots/song", "song"},
        {"trailing/", ""},
#endif
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dittybasename(c.argument), c.base) << c.argument;
}

TEST(DittyOutputPath, FolderBaseNameAndExtension) {
    std::string path;
    ASSERT_TRUE(dittyoutputpath("", "C:\\music\\my.song.wav", path));
    EXPECT_EQ(path, "my.asf");
    ASSERT_TRUE(dittyoutputpath("", ".wav", path));
    // An empty base name is accepted, leaving just the extension.
    EXPECT_EQ(path, ".asf");
    ASSERT_TRUE(dittyoutputpath("/games/korva/User/Ditties/", "dir\\song.wav", path));
    EXPECT_EQ(path, "/games/korva/User/Ditties/song.asf");
    // the folder prefix is used as it comes
    ASSERT_TRUE(dittyoutputpath("C:\\KORVA\\\\User\\Ditties\\", "a.wav", path));
    EXPECT_EQ(path, "C:\\KORVA\\\\User\\Ditties\\a.asf");
}

TEST(DittyOutputPath, RefusesPathsBeyond259Characters) {
    std::string path = "stale";
    std::string folder = std::string(250, 'f') + "/";
    ASSERT_TRUE(dittyoutputpath(folder, "x\\abcd.wav", path));  // 251 + 4 + 4
    EXPECT_EQ(path.size(), 259u);
    // One more letter makes 251 + 5 + 4 = 260. The refusal must also clear the path left by the
    // successful call above.
    EXPECT_FALSE(dittyoutputpath(folder, "x\\abcde.wav", path));
    EXPECT_EQ(path, "");
}

TEST(DittyOutputPath, CountsCharactersAsTheSystemDoes) {
    // Windows takes the path in UTF-16 units (an emoji beyond U+FFFF is two
    // of them); elsewhere the path is bytes
    std::string folder = std::string(248, 'f') + "/";
    // The folder is 249 characters and the extension 4. Four Cyrillic letters add 4 UTF-16 units
    // or 8 bytes, giving 257 or 261; three emoji add 6 units or 12 bytes, giving 259 or 265. The
    // final "a" takes the Windows count just past the limit.
    struct Case {
        const char* base;
        size_t windows, elsewhere;
    } cases[] = {
        {"\u0436\u0436\u0436\u0436", 257, 261},
        {"\U0001F389\U0001F389\U0001F389", 259, 265},
        {"\U0001F389\U0001F389\U0001F389a", 260, 266},
    };
    for (const Case& c : cases) {
#ifdef _WIN32
        size_t length = c.windows;
#else
        size_t length = c.elsewhere;
#endif
        std::string path;
        std::string argument = std::string("x\\") + c.base + ".wav";
        EXPECT_EQ(dittyoutputpath(folder, argument.c_str(), path), length <= DITTYPATH_MAX) << c.base;
        // A refusal has to leave an empty path, not a truncated one.
        EXPECT_EQ(path, length <= DITTYPATH_MAX ? folder + c.base + ".asf" : "") << c.base;
    }
}
