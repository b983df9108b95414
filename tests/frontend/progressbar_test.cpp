// The progress bar: glyphs by console character set, one drawing per
// change of the number of full cells.
#include <gtest/gtest.h>

#include <string>
#ifdef _WIN32
#include <windows.h>
#endif

#include "frontend/tunedrop/progressbar.h"

namespace {

// A count of 0 or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

TEST(ProgressBar, GlyphsFollowTheCharacterSet) {
    struct Case {
        const char* codeset;
        const char* full;
        const char* empty;
    } cases[] = {
        {"UTF-8", "\xe2\x96\x88", "\xe2\x96\x91"},
        {"utf8", "\xe2\x96\x88", "\xe2\x96\x91"},
        {"ANSI_X3.4-1968", "#", "."},
        {"ISO-8859-1", "#", "."},
        {nullptr, "#", "."},
    };
    for (const Case& c : cases) {
        PROGRESSGLYPHS g = progressglyphs(c.codeset);
#ifdef _WIN32
        // the console's code page 437 blocks, whatever the locale
        EXPECT_STREQ(g.full, "\xDB") << (c.codeset ? c.codeset : "null");
        EXPECT_STREQ(g.empty, "\xB0") << (c.codeset ? c.codeset : "null");
#else
        // The message needs its own text for the null codeset, since streaming a null char pointer
        // is undefined.
        EXPECT_STREQ(g.full, c.full) << (c.codeset ? c.codeset : "null");
        EXPECT_STREQ(g.empty, c.empty) << (c.codeset ? c.codeset : "null");
#endif
    }
}

#ifdef _WIN32
// Checks the wide-character line against the byte line by decoding the bytes through code page
// 437, so the two drawings cannot drift apart.
TEST(ProgressBar, ConsoleWindowShowsTheCodePage437Characters) {
    PROGRESSGLYPHS cp437 = progressglyphs(nullptr);
    for (int cells : {0, 9, 25}) {
        std::string bytes = progressline(cells, cp437);
        // Code page 437 uses one byte per character, so the decoded text has exactly as many
        // characters as there are bytes.
        std::wstring decoded(bytes.size(), L'\0');
        ASSERT_EQ(MultiByteToWideChar(437, 0, bytes.data(), static_cast<int>(bytes.size()), &decoded[0],
                                      static_cast<int>(decoded.size())),
                  static_cast<int>(bytes.size()));
        EXPECT_EQ(progresswideline(cells), decoded) << cells;
    }
    // Position 4 skips the leading spaces. With one cell full, the two characters there are a full
    // cell and an empty one.
    EXPECT_EQ(progresswideline(1).substr(4, 2), L"\u2588\u2591");
}
#endif

// Full and empty cells add up to 25, so 7 full cells leave 18 empty ones. Counts outside 0 to 25
// draw like the nearest end.
TEST(ProgressBar, LineHasFourSpacesTwentyFiveCellsAndReturn) {
    PROGRESSGLYPHS ascii = {"#", "."};
    EXPECT_EQ(progressline(0, ascii), "    " + repeat(".", 25) + "\r");
    EXPECT_EQ(progressline(7, ascii), "    " + repeat("#", 7) + repeat(".", 18) + "\r");
    EXPECT_EQ(progressline(25, ascii), "    " + repeat("#", 25) + "\r");
    // values beyond 0..100 are not clamped by the library
    EXPECT_EQ(progressline(40, ascii), progressline(25, ascii));
    EXPECT_EQ(progressline(-1, ascii), progressline(0, ascii));
}

// At 25 cells for 100 percent, 0, 1 and 3 give no full cell, 4 and 5 give one, 50 and 51 give
// twelve and 100 gives all. Ten calls therefore make five drawings, the last because the bar falls
// back to 0. The count drawn last has to be remembered between calls.
TEST(ProgressBar, DrawsOnlyWhenTheCellCountChanges) {
    // the test program runs in the "C" locale's character set
    ::testing::internal::CaptureStdout();
    for (int percentage : {0, 1, 3, 4, 5, 50, 51, 100, 100, 0}) progressbar(percentage);
    std::string out = ::testing::internal::GetCapturedStdout();
    PROGRESSGLYPHS ascii = {"#", "."};
    EXPECT_EQ(out, progressline(0, ascii) + progressline(1, ascii) + progressline(12, ascii) + progressline(25, ascii) +
                       progressline(0, ascii));
}
