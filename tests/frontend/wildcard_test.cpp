// Wildcard expansion of the Windows command line: splitting by the C
// runtime's quoting rules, the directory part, the case-insensitive order,
// and (in the Windows build) expansion against real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/shared/wildcard.h"
#include "testutil/testutil.h"

namespace {

// One command line and the arguments it must split into, in order. The quoted flag is checked as
// well as the text because iswildcard refuses quoted arguments, so a lost flag would let a quoted
// pattern expand.
struct SPLITCASE {
    const wchar_t* line;
    std::vector<COMMANDARG> args;
};

// Backslashes are special only right before a quote: half of the run is kept, and an odd one left
// over makes the quote literal. Three before a quote give one backslash and a literal quote, still
// unquoted, while two give one backslash and an opening quote. A line that starts with blanks has
// an empty program name, and the empty line still gives one empty argument.
TEST(Wildcard, SplitsByTheRuntimesQuotingRules) {
    const SPLITCASE cases[] = {
        {L"prog a b", {{L"prog", false}, {L"a", false}, {L"b", false}}},
        {L"  prog", {{L"", false}, {L"prog", false}}},
        {L"prog \t a   b  ", {{L"prog", false}, {L"a", false}, {L"b", false}}},
        {L"\"C:\\Program Files\\t.exe\" x", {{L"C:\\Program Files\\t.exe", true}, {L"x", false}}},
        {L"C:\\dir\\prog.exe *.wav", {{L"C:\\dir\\prog.exe", false}, {L"*.wav", false}}},
        {L"prog \"a b\" c", {{L"prog", false}, {L"a b", true}, {L"c", false}}},
        {L"prog \"*.wav\" *.wav", {{L"prog", false}, {L"*.wav", true}, {L"*.wav", false}}},
        {L"prog dir\\*.wav", {{L"prog", false}, {L"dir\\*.wav", false}}},
        {L"prog a\\\\b\\c", {{L"prog", false}, {L"a\\\\b\\c", false}}},
        {L"prog a\\\"b", {{L"prog", false}, {L"a\"b", false}}},
        {L"prog a\\\\\"b c\"", {{L"prog", false}, {L"a\\b c", true}}},
        {L"prog a\\\\\\\"b", {{L"prog", false}, {L"a\\\"b", false}}},
        {L"prog \"a\"\"b\" c", {{L"prog", false}, {L"a\"b", true}, {L"c", false}}},
        {L"prog \"\" x", {{L"prog", false}, {L"", true}, {L"x", false}}},
        {L"prog \"dir name\"\\*.wav", {{L"prog", false}, {L"dir name\\*.wav", true}}},
        {L"prog \"open ended", {{L"prog", false}, {L"open ended", true}}},
        {L"", {{L"", false}}},
    };
    for (const SPLITCASE& c : cases) {
        std::vector<COMMANDARG> got = splitcommandline(c.line);
        // This has to be an ASSERT: the loop below indexes c.args by the size of got, so a surplus
        // argument would read past its end.
        ASSERT_EQ(got.size(), c.args.size()) << testing::PrintToString(std::wstring(c.line));
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].text, c.args[i].text) << testing::PrintToString(std::wstring(c.line)) << " arg " << i;
            // One quoted stretch marks the whole argument: "dir name"\*.wav comes out quoted, so
            // its star no longer counts as a wildcard.
            EXPECT_EQ(got[i].quoted, c.args[i].quoted) << testing::PrintToString(std::wstring(c.line)) << " arg " << i;
        }
    }
}

TEST(Wildcard, OnlyUnquotedArgumentsWithStarOrQuestionMarkExpand) {
    EXPECT_TRUE(iswildcard({L"*.wav", false}));
    EXPECT_TRUE(iswildcard({L"tune?.wav", false}));
    EXPECT_FALSE(iswildcard({L"*.wav", true}));
    EXPECT_FALSE(iswildcard({L"tune.wav", false}));
    // Brackets are plain characters here, not a set as in Unix shells.
    EXPECT_FALSE(iswildcard({L"[ab].wav", false}));
}

TEST(Wildcard, DirectoryPartEndsAtTheLastSeparator) {
    EXPECT_EQ(wildcarddirectory(L"C:\\music\\*.wav"), L"C:\\music\\");
    EXPECT_EQ(wildcarddirectory(L"C:*.wav"), L"C:");
    EXPECT_EQ(wildcarddirectory(L"a/b\\c/*.w?v"), L"a/b\\c/");
    EXPECT_EQ(wildcarddirectory(L"*.wav"), L"");
}

TEST(Wildcard, MatchesSortCaseInsensitively) {
    std::vector<std::wstring> names = {L"Zeta.wav", L"b.WAV", L"alpha.wav", L"_x.wav", L"A.wav", L".hidden.wav"};
    // Folding to upper case would give another order, since '_' (0x5F) comes after 'A' to 'Z'
    // (0x41 to 0x5A) but before 'a' (0x61).
    sortwildcardmatches(names);
    // folded to lower case: '_' sorts before the letters, as with _stricmp
    EXPECT_EQ(names,
              (std::vector<std::wstring>{L".hidden.wav", L"_x.wav", L"A.wav", L"alpha.wav", L"b.WAV", L"Zeta.wav"}));
    std::vector<std::wstring> samebutcase = {L"a.wav", L"A.wav"};
    sortwildcardmatches(samebutcase);
    // Names that are equal once folded fall back to their exact characters, 'A' (0x41) before 'a'
    // (0x61). The input has them the other way round, so a sort that left ties alone would fail.
    EXPECT_EQ(samebutcase, (std::vector<std::wstring>{L"A.wav", L"a.wav"}));
}

#ifdef _WIN32
// Widens char by char, so the text must be ASCII: a UTF-8 letter of two bytes would become two
// wide characters.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A folder with the names of the ditty examples, a file that does not match
// and a folder that does.
class WildcardFolder : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"A.wav", "alpha.wav", "b.WAV", "Zeta.wav", ".hidden.wav", "notes.txt"})
            testutil::writefile(dir.file(name), {0});
        std::filesystem::create_directory(dir.file("sub.wav"));
        folder = widen(dir.path());
    }
    testutil::TempDir dir;
    std::wstring folder;
};

TEST_F(WildcardFolder, ExpandsWithTheDirectoryPartInCaseInsensitiveOrder) {
    std::vector<std::wstring> expected;
    for (const wchar_t* name : {L".hidden.wav", L"A.wav", L"alpha.wav", L"b.WAV", L"sub.wav", L"Zeta.wav"})
        expected.push_back(folder + L"\\" + name);
    EXPECT_EQ(expandwildcard(folder + L"\\*.wav"), expected);

    std::vector<std::wstring> slashed;
    for (const wchar_t* name : {L"A.wav", L"b.WAV"}) slashed.push_back(folder + L"/" + name);
    // Here '?' takes one character, so alpha.wav and Zeta.wav drop out. The pattern's .WAV also
    // finds A.wav, and the slash is kept as typed instead of becoming a backslash.
    EXPECT_EQ(expandwildcard(folder + L"/?.WAV"), slashed);
}

TEST_F(WildcardFolder, PatternThatMatchesNothingStaysAsTyped) {
    EXPECT_EQ(expandwildcard(folder + L"\\*.mp3"), std::vector<std::wstring>{folder + L"\\*.mp3"});
    EXPECT_EQ(expandwildcard(folder + L"\\missing\\*"), std::vector<std::wstring>{folder + L"\\missing\\*"});
}

TEST_F(WildcardFolder, CommandLineExpandsOnlyUnquotedPatterns) {
    // The folder is pasted in twice without quotes, so its path must hold no blanks, or the line
    // would split into more arguments than expected.
    std::wstring line = L"tunedrop.exe -r 5 \"" + folder + L"\\*.wav\" " + folder + L"\\a*.wav " + folder + L"\\*.aif";
    std::vector<std::wstring> expected = {
        L"tunedrop.exe",    L"-r", L"5", folder + L"\\*.wav", folder + L"\\A.wav", folder + L"\\alpha.wav",
        folder + L"\\*.aif"};
    EXPECT_EQ(expandcommandline(line), expected);
}
#endif

}  // namespace
