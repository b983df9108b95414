// The last-error buffer and the progress callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sound/core/voral.h"

// Must run first in this program: nothing has failed yet.
TEST(LastError, HoldsNoErrorUntilTheFirstFailure) { EXPECT_STREQ(VORAL_lasterror(), "No Error"); }

TEST(LastError, KeepsAtMost255Characters) {
    std::string text(300, 'x');
    // Running letters instead of one repeated character, so text that was shifted or taken from
    // the wrong end would differ, not just text of the wrong length.
    for (int i = 0; i < 300; i++) text[i] = (char)('a' + i % 26);
    VORAL_reporterror(text.c_str());
    EXPECT_EQ(std::string(VORAL_lasterror()), text.substr(0, 255));

    // The two lengths at the edge: 255 characters still fit whole, and 254 must not gain or lose
    // one.
    VORAL_reporterror(text.substr(0, 255).c_str());
    EXPECT_EQ(std::string(VORAL_lasterror()), text.substr(0, 255));
    VORAL_reporterror(text.substr(0, 254).c_str());
    EXPECT_EQ(std::string(VORAL_lasterror()), text.substr(0, 254));
}

TEST(LastError, KeepsTheLineFeedAndTheLatestText) {
    VORAL_reporterror("Couldn't allocate memory for copysinfo.\n");
    EXPECT_STREQ(VORAL_lasterror(), "Couldn't allocate memory for copysinfo.\n");
    VORAL_reporterror("short");
    EXPECT_STREQ(VORAL_lasterror(), "short") << "a shorter text leaves nothing of the longer one";
    VORAL_reporterror("");
    EXPECT_STREQ(VORAL_lasterror(), "");
}

namespace {
std::vector<int> seen;
// The callback receives the percentage and nothing else, so it has to leave what it gets in the
// file-level vector for the test to read.
void record(int percentage) { seen.push_back(percentage); }
}  // namespace

TEST(Progress, CallsTheInstalledCallbackUnclamped) {
    VORAL_progress(5);  // nothing installed: nothing happens
    VORAL_setprogress(record);
    VORAL_progress(0);
    VORAL_progress(50);
    VORAL_progress(100);
    VORAL_progress(150);
    VORAL_progress(-1);
    // Installing null removes the callback, which is why the 60 sent next is missing from the
    // expected list.
    VORAL_setprogress(nullptr);
    VORAL_progress(60);
    EXPECT_EQ(seen, (std::vector<int>{0, 50, 100, 150, -1}));
}
