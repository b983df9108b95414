// The progress bar: glyphs by console character set, one drawing per
// change of the number of full cells.
#include <gtest/gtest.h>

#include <string>

#include "frontend/common/progressbar.h"

namespace {

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += s;
    return out;
}

}  // namespace

TEST(ProgressBar, GlyphsFollowTheCharacterSet)
{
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
        EXPECT_STREQ(g.full, c.full) << (c.codeset ? c.codeset : "null");
        EXPECT_STREQ(g.empty, c.empty) << (c.codeset ? c.codeset : "null");
    }
}

TEST(ProgressBar, LineHasFourSpacesTwentyFiveCellsAndReturn)
{
    PROGRESSGLYPHS ascii = {"#", "."};
    EXPECT_EQ(progressline(0, ascii), "    " + repeat(".", 25) + "\r");
    EXPECT_EQ(progressline(7, ascii), "    " + repeat("#", 7) + repeat(".", 18) + "\r");
    EXPECT_EQ(progressline(25, ascii), "    " + repeat("#", 25) + "\r");
    // values beyond 0..100 are not clamped by the library
    EXPECT_EQ(progressline(40, ascii), progressline(25, ascii));
    EXPECT_EQ(progressline(-1, ascii), progressline(0, ascii));
}

TEST(ProgressBar, DrawsOnlyWhenTheCellCountChanges)
{
    // the test program runs in the "C" locale's character set
    ::testing::internal::CaptureStdout();
    for (int percentage : {0, 1, 3, 4, 5, 50, 51, 100, 100, 0})
        progressbar(percentage);
    std::string out = ::testing::internal::GetCapturedStdout();
    PROGRESSGLYPHS ascii = {"#", "."};
    EXPECT_EQ(out, progressline(0, ascii) + progressline(1, ascii) + progressline(12, ascii) +
                       progressline(25, ascii) + progressline(0, ascii));
}
