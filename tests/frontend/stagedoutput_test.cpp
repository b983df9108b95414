// Writing through a temporary file: the target's refusals, replacement
// only on commit, and nothing left behind on discard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "frontend/shared/stagedoutput.h"
#include "testutil/testutil.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

// Sorted because a directory iterator returns names in no particular order, while the tests
// compare whole lists.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The captured text must match exactly, so it also shows that the accepted target, a file that
// does not exist yet, prints nothing.
TEST(StagedOutput, TargetRefusalsCarryGwopenMessages) {
    TempDir dir;
    std::string readonly = dir.file("old.asf");
    testutil::writefile(readonly, {1});
    chmod(readonly.c_str(), 0444);
    fs::create_directory(dir.file("folder.asf"));

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(stagedtargetallowed(readonly));
    EXPECT_FALSE(stagedtargetallowed(dir.file("folder.asf")));
    EXPECT_TRUE(stagedtargetallowed(dir.file("new.asf")));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (" + readonly + ")\n" +
                       "gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (" + dir.file("folder.asf") + ")\n");

    // Making the same file writable lifts the refusal, which ties it to the permission and not to
    // the file's existence.
    chmod(readonly.c_str(), 0644);
    EXPECT_TRUE(stagedtargetallowed(readonly));
}

TEST(StagedOutput, CommitReplacesTheTargetAndKeepsItsPermissions) {
    TempDir dir;
    std::string target = dir.file("song.asf");
    testutil::writefile(target, {9, 9, 9});
    chmod(target.c_str(), 0640);

    std::string temporary;
    ASSERT_TRUE(stagedcreate(target, temporary));
    // The temporary file must be created beside its target, and creating it must leave the
    // target's old bytes in place until the commit.
    EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(target).parent_path());
    EXPECT_EQ(testutil::readfile(target), (std::vector<uint8_t>{9, 9, 9}));
    testutil::writefile(temporary, {1, 2});
    ASSERT_TRUE(stagedcommit(temporary, target));
    EXPECT_EQ(testutil::readfile(target), (std::vector<uint8_t>{1, 2}));
#ifndef _WIN32
    // The mode 0640 was set on the old file, so the replacement has to take it over and not keep
    // the mode it was created with.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0640));
#endif
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"song.asf"});
}

TEST(StagedOutput, DiscardLeavesTheEarlierDittyAlone) {
    TempDir dir;
    std::string target = dir.file("song.asf");
    testutil::writefile(target, {9, 9, 9});
    std::string first, second;
    ASSERT_TRUE(stagedcreate(target, first));
    // Two outputs staged for one target at the same time need different names, or one would
    // overwrite the other. The second is discarded without ever being written to by the test.
    ASSERT_TRUE(stagedcreate(target, second));
    EXPECT_NE(first, second);
    testutil::writefile(first, {1, 2});
    stageddiscard(first);
    stageddiscard(second);
    EXPECT_EQ(testutil::readfile(target), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"song.asf"});
}

// The current folder belongs to the whole process, so it is restored before the first ASSERT,
// which could otherwise leave the test early. That is why the results are kept in variables.
TEST(StagedOutput, RelativeTargetInTheCurrentFolder) {
    TempDir dir;
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    std::string temporary;
    bool created = stagedcreate("plain.asf", temporary);
    // The commit is attempted only after a successful create, since otherwise there is no
    // temporary name to pass on.
    bool committed = created && stagedcommit(temporary, "plain.asf");
    fs::current_path(old);
    ASSERT_TRUE(created);
    // For a target without a folder part the temporary name must be a bare file name too.
    EXPECT_EQ(temporary.find('/'), std::string::npos);
    EXPECT_TRUE(committed);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"plain.asf"});
}

// On failure the name stays empty, so a caller is not handed a path to a file that was never
// created.
TEST(StagedOutput, MissingFolderRefusesTheTemporaryFile) {
    TempDir dir;
    std::string temporary;
    EXPECT_FALSE(stagedcreate(dir.file("gone/song.asf"), temporary));
    EXPECT_EQ(temporary, "");
}
