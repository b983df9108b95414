// Small helpers shared by the test suites: scratch folders, whole-file
// I/O and running external programs (our own tools and peers such as sox).
// They work in the native build and in the Windows build run under Wine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testutil {

// A fresh empty folder below the system's temporary folder, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // `name` inside the folder, joined with the system's own separator.
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::vector<uint8_t> readfile(const std::string& path);

// A 16-bit PCM Wave file of `frames` frames of a sine, `step` radians a
// frame (times the channel's number from 1 in channel c), for the tests
// that must make their files without sox.
std::vector<uint8_t> sinewave(int rate, int channels, int frames, double step, int amplitude);
void writefile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileexists(const std::string& path);

struct RunResult {
    int status;          // exit status as a POSIX shell sees it (0..255), -1 if it did not exit
    std::string output;  // standard output (and standard error when merged)
};

// Runs a command line through the system's shell (/bin/sh; cmd.exe on
// Windows) in `workdir` (empty: the current folder). With mergestderr,
// standard error is captured with standard output. On Windows the output
// is read in text mode, so line ends come back as "\n" on both systems.
RunResult run(const std::string& command, const std::string& workdir = "", bool mergestderr = false);

// Quotes one argument for that shell and for the program's own argument
// splitting.
std::string shellquote(const std::string& arg);

// The shell's name for the null device, for redirections.
const char* nulldevice();

// Peer tools (sox, ffmpeg, mpg123, lame, twolame) are Linux programs: the
// comparisons with them run in the native build only.
bool peersavailable();

// The command that runs Python 3 for the tests that script a peer with it,
// or "" when there is none: Debian's own interpreter when installed (a
// version manager's shim earlier in PATH takes seconds to start), else
// python3 from PATH. Looked up once.
std::string python3();

}  // namespace testutil

// First statement of a test that needs the peer tools.
#define SKIP_WITHOUT_PEERS()                                                                        \
    do {                                                                                            \
        if (!testutil::peersavailable()) GTEST_SKIP() << "peer tools run in the native build only"; \
    } while (0)
