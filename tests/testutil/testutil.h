// Small helpers shared by the test suites: scratch folders, whole-file
// I/O and running external programs (our own tools and peers such as sox).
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
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> readfile(const std::string& path);
void writefile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileexists(const std::string& path);

struct RunResult {
    int status;          // exit status as a shell sees it (0..255), -1 if it did not exit
    std::string output;  // standard output (and standard error when merged)
};

// Runs a command line through /bin/sh in `workdir` (empty: the current
// folder). With mergestderr, standard error is captured with standard output.
RunResult run(const std::string& command, const std::string& workdir = "", bool mergestderr = false);

// Quotes one argument for /bin/sh.
std::string shellquote(const std::string& arg);

// Path of a fixture below tests/data.
std::string datafile(const std::string& relative);

}  // namespace testutil
