/*
 * Checks the GFILE layer, which reads and writes files through a window of 8192 bytes, against
 * byte vectors held in memory. Most tests write or read a file in a temporary directory, then
 * compare the bytes, the position, the size and the exact message printed to standard output. The
 * "con:" tests replace the standard streams of a whole process, so they run in the child of a
 * death test and report through its exit code. An injected fault budget stays in force until it is
 * reset, so a test that sets one resets it before it expects file calls to work again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/faultinject.h"
#include "support/gfile.h"
#include "testutil/testutil.h"

namespace {

using testutil::TempDir;

// The same length and seed give the same bytes again, so a failure can be repeated. Different
// seeds keep a patch distinguishable from the data it overwrites.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A death test's child on Windows is a new process that runs the test body
// again: the files it shares with the parent need names both arrive at.
class ConsoleFiles {
public:
#ifdef _WIN32
    std::string file(const std::string& name) const { return testing::TempDir() + "gfile_console_" + name; }
#else
    std::string file(const std::string& name) const { return dir.file(name); }

private:
    // The child leaves through exit, which does not destroy local objects, so its copy of this
    // member is not destroyed there.
    TempDir dir;
#endif
};

// Makes standard input the reading end of a pipe that a thread fills with
// `data` and then closes, as a shell pipeline would.
std::thread feedstandardinput(const std::vector<uint8_t>& data) {
    int fds[2];
#ifdef _WIN32
    // Binary mode keeps Windows from translating line ends and from taking a 0x1A byte for the end
    // of the input.
    if (_pipe(fds, 4096, _O_BINARY) != 0) exit(2);
#else
    if (pipe(fds) != 0) exit(2);
#endif
    // Descriptor 0 now refers to the pipe, and the first descriptor for the reading end is no
    // longer needed.
    if (dup2(fds[0], 0) < 0) exit(2);
    close(fds[0]);
    int writeend = fds[1];
    // The write end is copied because fds ends with this function. The data is held by reference,
    // so the caller has to keep it alive until the thread is joined. Writing needs a thread of its
    // own: a pipe holds a limited amount, and a writer with more than that waits for a reader.
    return std::thread([writeend, &data] {
        size_t done = 0;
        while (done < data.size()) {
            // A write may take fewer bytes than offered, so the loop goes on from where the last
            // one stopped.
            int n = static_cast<int>(write(writeend, data.data() + done, static_cast<unsigned>(data.size() - done)));
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The reader sees the end of its input once the last write end is closed; left open, it
        // would wait for more.
        close(writeend);
    });
}

// Text still in stdio's buffer would be missing from the result, hence the flush before the
// capture ends. The body runs inside the capture, so expectations about return values can stand
// next to the expected message. Captures of standard output cannot be nested.
std::string capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(Gread, LongReadPassesWholeWindowsDirectly) {
    TempDir dir;
    auto data = pattern(30000, 1);
    testutil::writefile(dir.file("f"), data);
    GFILE* f = gopen(dir.file("f").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(gsize(f), 30000);
    ASSERT_EQ(gseek(f, 100), 1);
    std::vector<uint8_t> got(20000);
    // Bytes 100 to 20099 touch the windows at 0, 8192 and 16384, and the middle one lies wholly
    // inside the read.
    EXPECT_EQ(gread(f, got.data(), 20000), 20000);
    EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + 100, data.begin() + 20100));
    EXPECT_EQ(gtell(f), 20100);
    // The window now holds the one at 16384, with the position inside it.
    EXPECT_EQ(f->winbase, 16384);
    EXPECT_EQ(f->cur - f->window, 20100 - 16384);
    // The window is full because the file goes on past its end at 24576.
    EXPECT_EQ(f->end - f->window, 8192);
    EXPECT_EQ(gclose(f), 1);
}

TEST(Gread, AtEndReturnsZeroAndBeyondEndIsReported) {
    TempDir dir;
    testutil::writefile(dir.file("f"), pattern(10, 2));
    GFILE* f = gopen(dir.file("f").c_str());
    ASSERT_NE(f, nullptr);
    uint8_t buf[32];
    // A read that runs into the end gives the bytes there are, without failing.
    EXPECT_EQ(gread(f, buf, 32), 10);
    // Standing exactly at the end is the normal way to finish a file, so this returns 0 and prints
    // nothing.
    EXPECT_EQ(capture([&] { EXPECT_EQ(gread(f, buf, 4), 0); }), "");
    gclose(f);

    GFILE* w = gwopen(dir.file("g").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gseek(w, 50), 1);  // a written file may stand beyond its end
    EXPECT_EQ(capture([&] { EXPECT_EQ(gread(w, buf, 4), 0); }), "gread - ATTEMPT TO READ PAST END OF FILE\n");
    gclose(w);
}

TEST(Gseek, ClampsAndReports) {
    TempDir dir;
    testutil::writefile(dir.file("f"), pattern(1000, 3));
    GFILE* f = gopen(dir.file("f").c_str());
    ASSERT_NE(f, nullptr);
    // A seek outside a file opened for reading returns 0 but still moves, to the nearer end: -1
    // leads to 0 and 5000 to 1000.
    EXPECT_EQ(gseek(f, -1), 0);
    EXPECT_EQ(gtell(f), 0);
    EXPECT_EQ(gseek(f, 5000), 0);
    EXPECT_EQ(gtell(f), 1000);
    gclose(f);

    GFILE* w = gwopen(dir.file("w").c_str());
    ASSERT_NE(w, nullptr);
    // A file opened for writing may be positioned past its end. The single byte written there
    // makes the file 20001 bytes long, and the gap before it, more than two windows, has to read
    // as zeros.
    EXPECT_EQ(gseek(w, 20000), 1);
    EXPECT_EQ(gtell(w), 20000);
    uint8_t one = 0xAB;
    EXPECT_EQ(gwrite(w, &one, 1), 1);
    EXPECT_EQ(gclose(w), 1);
    auto bytes = testutil::readfile(dir.file("w"));
    ASSERT_EQ(bytes.size(), 20001u);
    EXPECT_EQ(bytes[20000], 0xAB);
    for (size_t i = 0; i < 20000; ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST(Gwrite, OverwriteAfterSeekBackKeepsLaterBytes) {
    struct Case {
        // The patches are placed around the window limits at 8192 and 16384. The first stays
        // inside one window, and the second crosses one limit. The third takes the last 2 bytes of
        // a window, the whole next one and 6 bytes of a third; the last is the final byte of the
        // first window.
        int32_t total, at, length;
    } cases[] = {{20000, 100, 50}, {40000, 5000, 10000}, {40000, 8190, 8200}, {9000, 8191, 1}};
    for (const Case& c : cases) {
        TempDir dir;
        auto first = pattern(c.total, 4);
        auto patch = pattern(c.length, 5);
        GFILE* w = gwopen(dir.file("w").c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(gwrite(w, first.data(), c.total), c.total);
        ASSERT_EQ(gseek(w, c.at), 1);
        ASSERT_EQ(gwrite(w, patch.data(), c.length), c.length);
        // Going back to overwrite must not cut the file off at the end of the patch.
        EXPECT_EQ(gsize(w), c.total);
        ASSERT_EQ(gclose(w), 1);
        auto expected = first;
        std::copy(patch.begin(), patch.end(), expected.begin() + c.at);
        EXPECT_EQ(testutil::readfile(dir.file("w")), expected) << c.at << "+" << c.length;
    }
}

TEST(Gwrite, WriteAfterExplicitFlushLandsAtThePosition) {
    TempDir dir;
    GFILE* w = gwopen(dir.file("w").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(gwrite(w, "abcdef", 6), 6);
    // The flush returns the number of bytes it wrote out, so a second one with nothing pending
    // returns 0. The next write has to continue at 6, neither repeating the flushed bytes nor
    // landing on top of them.
    EXPECT_EQ(gwriteflush(w), 6);
    EXPECT_EQ(gwriteflush(w), 0);
    ASSERT_EQ(gwrite(w, "XY", 2), 2);
    ASSERT_EQ(gclose(w), 1);
    auto bytes = testutil::readfile(dir.file("w"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdefXY");
}

// Random seeks, writes and reads on a writable file checked against a plain
// in-memory model of the file.
TEST(Gfile, RandomAccessMatchesNaiveModel) {
    TempDir dir;
    std::mt19937 rng(42);
    GFILE* w = gwopen(dir.file("m").c_str());
    ASSERT_NE(w, nullptr);
    std::vector<uint8_t> model;
    size_t pos = 0;
    for (int step = 0; step < 400; ++step) {
        int op = rng() % 3;
        if (op == 0) {
            // Reaches up to 19999 bytes past the end. The added constant also keeps the divisor
            // above zero while the model is still empty.
            size_t target = rng() % (model.size() + 20000);
            ASSERT_EQ(gseek(w, static_cast<int32_t>(target)), 1);
            pos = target;
        } else if (op == 1) {
            size_t n = 1 + rng() % 30000;
            auto data = pattern(n, rng());
            ASSERT_EQ(gwrite(w, data.data(), static_cast<int32_t>(n)), static_cast<int32_t>(n));
            // A write is what makes the file longer; a seek past the end alone leaves the size as
            // it was. With 100 bytes in the model and the position at 300, writing 50 gives 350
            // bytes, of which 100 to 299 are zero.
            if (model.size() < pos + n) model.resize(pos + n, 0);
            std::copy(data.begin(), data.end(), model.begin() + pos);
            pos += n;
        } else if (pos <= model.size()) {
            // Reads are tried only when the position is not past the end, because there the layer
            // prints an error. The length may be 0 and may run over the end, in which case the
            // rest of the file is expected.
            size_t n = rng() % 30000;
            std::vector<uint8_t> got(n);
            size_t expect = std::min(n, model.size() - pos);
            ASSERT_EQ(gread(w, got.data(), static_cast<int32_t>(n)), static_cast<int32_t>(expect));
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + pos)) << "step " << step;
            pos += expect;
        }
        // Compared after every step, so a wrong position or size is caught at the operation that
        // caused it.
        ASSERT_EQ(gtell(w), static_cast<int32_t>(pos));
        ASSERT_EQ(gsize(w), static_cast<int32_t>(model.size()));
    }
    ASSERT_EQ(gclose(w), 1);
    EXPECT_EQ(testutil::readfile(dir.file("m")), model);

    GFILE* r = gopen(dir.file("m").c_str());
    ASSERT_NE(r, nullptr);
    for (int step = 0; step < 300; ++step) {
        // Stays below the size, as a seek beyond it would be refused on a file opened for reading.
        size_t at = rng() % model.size();
        size_t n = rng() % 25000;
        ASSERT_EQ(gseek(r, static_cast<int32_t>(at)), 1);
        std::vector<uint8_t> got(n);
        size_t expect = std::min(n, model.size() - at);
        ASSERT_EQ(gread(r, got.data(), static_cast<int32_t>(n)), static_cast<int32_t>(expect));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + expect, model.begin() + at));
    }
    gclose(r);
}

TEST(Gwopen, RefusesReadOnlyFilesAndDirectories) {
    TempDir dir;
    std::string ro = dir.file("ro.asf");
    testutil::writefile(ro, {1, 2, 3});
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(capture([&] { EXPECT_EQ(gwopen(ro.c_str()), nullptr); }),
              "gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (" + ro + ")\n");
    // The refused open must not have emptied the file.
    EXPECT_EQ(testutil::readfile(ro).size(), 3u);
    EXPECT_EQ(capture([&] { EXPECT_EQ(gwopen(dir.path().c_str()), nullptr); }),
              "gwopen - ATTEMPT TO OPEN DIRECTORY FOR WRITING (" + dir.path() + ")\n");
    EXPECT_EQ(capture([&] { EXPECT_EQ(gopen(dir.file("missing").c_str()), nullptr); }), "");
}

// Names are UTF-8 on every system; Windows gets them through its wide calls,
// so a name outside the ANSI code page opens as typed.
TEST(Gfile, NamesBeyondAsciiAreUsedAsTyped) {
    TempDir dir;
    for (const char* name :
         {"caf\u00e9.asf", "\u0417\u0432\u0451\u0437\u0434\u044b.asf", "\u591c\u306b.asf", "\U0001F389.asf"}) {
        std::string path = dir.file(name);
        GFILE* w = gwopen(path.c_str());
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(gwrite(w, "abc", 3), 3);
        EXPECT_EQ(gclose(w), 1);
        // The size is looked up through the standard library, so a name that gwopen and gopen both
        // mangled in the same way would still be noticed.
        std::filesystem::path native = std::filesystem::u8path(path);
        EXPECT_EQ(std::filesystem::file_size(native), 3u) << name;
        GFILE* r = gopen(path.c_str());
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(gsize(r), 3);
        gclose(r);
        std::filesystem::permissions(native, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
        EXPECT_EQ(capture([&] { EXPECT_EQ(gwopen(path.c_str()), nullptr); }),
                  "gwopen - ATTEMPT TO OPEN READONLY FILE FOR WRITING (" + path + ")\n");
        // Windows does not delete a read-only file, so the write permission is given back to keep
        // the file removable.
        std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    }
}

// A folder is no file to read, on any system: gopen refuses it quietly, as
// it does a missing file.
TEST(Gopen, RefusesDirectories) {
    TempDir dir;
    EXPECT_EQ(capture([&] { EXPECT_EQ(gopen(dir.path().c_str()), nullptr); }), "");
    EXPECT_EQ(capture([&] { EXPECT_EQ(gopen((dir.path() + "/").c_str()), nullptr); }), "");
}

TEST(Gwrite, ReadOnlyFileRefusesWrites) {
    TempDir dir;
    testutil::writefile(dir.file("f"), {1});
    GFILE* f = gopen(dir.file("f").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(capture([&] { EXPECT_EQ(gwrite(f, "x", 1), 0); }), "gwrite - ATTEMPT TO WRITE TO A READ ONLY FILE\n");
    gclose(f);
    EXPECT_EQ(gclose(nullptr), 0);
}

TEST(GfileDeathTest, ConsoleReadsStandardInputIncludingPipes) {
    ConsoleFiles dir;
    auto data = pattern(20000, 7);
    testutil::writefile(dir.file("in"), data);
    std::string in = dir.file("in");
    // Runs in the child process, where the exit code tells which step failed: 2 for the setup, 3
    // for the open or the size, 4 for the bytes and 5 for the close.
    auto check = [&](bool throughpipe) {
        std::thread writer;
        if (throughpipe) {
            writer = feedstandardinput(data);
        } else if (!freopen(in.c_str(), "rb", stdin)) {
            exit(2);
        }
        GFILE* f = gopen("con:");
        // The open comes before the join because the writer may be waiting for someone to empty
        // the pipe. A pipe has no length to ask for, yet gsize is expected to know all 20000 bytes
        // right after the open.
        if (writer.joinable()) writer.join();
        if (!f || gsize(f) != 20000) exit(3);
        std::vector<uint8_t> got(20000);
        if (gread(f, got.data(), 20000) != 20000 || got != data) exit(4);
        exit(gclose(f) == 1 ? 0 : 5);
    };
    EXPECT_EXIT(check(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(check(true), testing::ExitedWithCode(0), "");
}

TEST(GfileDeathTest, ConsoleWritesStandardOutput) {
    ConsoleFiles dir;
    std::string out = dir.file("out");
    auto body = [&] {
        if (!freopen(out.c_str(), "wb", stdout)) exit(2);
        GFILE* f = gwopen("con:");
        if (!f || gwrite(f, "hello", 5) != 5) exit(3);
        exit(gclose(f) == 1 ? 0 : 4);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
    // The child has ended by now, so the file holds whatever it wrote to its standard output.
    auto bytes = testutil::readfile(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "hello");
}

TEST(FaultInjection, FileLayerFailsAfterBudget) {
    TempDir dir;
    testutil::writefile(dir.file("f"), pattern(100, 8));
    // One file operation may still succeed. The open uses it up, so the read and both further
    // opens fail.
    gfault_filefailafter(1);
    GFILE* f = gopen(dir.file("f").c_str());
    ASSERT_NE(f, nullptr);
    uint8_t buf[10];
    EXPECT_EQ(gread(f, buf, 10), 0);
    EXPECT_EQ(gopen(dir.file("f").c_str()), nullptr);
    EXPECT_EQ(gwopen(dir.file("g").c_str()), nullptr);
    gfault_reset();
    // The handle survives the injected failure and can be read again once the budget is gone.
    EXPECT_EQ(gread(f, buf, 10), 10);
    gclose(f);
}

// Short writes are counted, so a caller that skipped a byte count still
// learns of them, and the file does not close as complete.
TEST(Gwrite, ShortWritesAreCountedAndFailTheClose) {
    TempDir dir;
    GFILE* w = gwopen(dir.file("w").c_str());
    ASSERT_NE(w, nullptr);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(gwrite(w, bytes, 4), 4);
    // Writing nothing also returns 0 but does not count as a failure.
    EXPECT_EQ(gwrite(w, bytes, 0), 0);
    EXPECT_EQ(gwritefailures(w), 0);
    gfault_filefailafter(0);
    EXPECT_EQ(gwrite(w, bytes, 4), 0);
    gfault_reset();
    EXPECT_EQ(gwrite(w, bytes, 4), 4);
    // A later write that succeeds does not clear the count, and the close below returns 0 because
    // of it.
    EXPECT_EQ(gwritefailures(w), 1);
    EXPECT_EQ(gclose(w), 0);
    // The refused write left no gap: the third write follows directly after the first.
    EXPECT_EQ(testutil::readfile(dir.file("w")), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    EXPECT_EQ(gwritefailures(nullptr), 0);

#ifndef _WIN32
    // The stream refuses the window when it is flushed at the close.
    GFILE* full = gwopen("/dev/full");
    if (full) {
        // Opening /dev/full works, and so does this write, since four bytes only go into the
        // window. The device refuses them when the close writes the window out.
        EXPECT_EQ(gwrite(full, bytes, 4), 4);
        EXPECT_EQ(capture([&] { EXPECT_EQ(gclose(full), 0); }), "gwriteflush - OUT OF DISK SPACE\n");
    }
#endif
}

#ifndef _WIN32
// A full disk is reported once per file, however much the writer goes on
// to write after it: in windows, and directly past them.
TEST(Gwrite, FullDiskIsReportedOnce) {
    std::vector<uint8_t> block(3000, 7), large(3 * GFILE_WINDOW, 9);
    // The first write decides how the error is met: 3000-byte blocks fill the window during the
    // third one, while three windows at once go past it.
    for (const std::vector<uint8_t>* first : {&block, &large}) {
        GFILE* full = gwopen("/dev/full");
        if (!full) GTEST_SKIP() << "no /dev/full";
        std::string said = capture([&] {
            gwrite(full, first->data(), int32_t(first->size()));
            for (int i = 0; i < 20; i++) gwrite(full, block.data(), int32_t(block.size()));
            gwrite(full, large.data(), int32_t(large.size()));
            // Failures are still counted one by one although the message appears once.
            EXPECT_GT(gwritefailures(full), 1);
            EXPECT_EQ(gclose(full), 0);
        });
        EXPECT_EQ(said, "gwriteflush - OUT OF DISK SPACE\n");
    }
}
#endif

}  // namespace
