#include "testutil/testutil.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testutil {

#ifdef _WIN32
TempDir::TempDir() {
    // no mkdtemp: try names until one is new
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // The process id keeps parallel test programs apart; the tick count plus attempt varies the
    // name within one process.
    unsigned long id = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 10000; attempt++) {
        std::filesystem::path candidate =
            base / ("voraltest." + std::to_string(id) + "." + std::to_string(GetTickCount() + attempt));
        std::error_code ec;
        // False means the folder already exists or could not be made; either way the next name is
        // tried, so only a folder created here is ever adopted and later deleted.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

std::string TempDir::file(const std::string& name) const { return path_ + "\\" + name; }
#else
TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "voraltest.XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }
#endif

TempDir::~TempDir() {
    std::error_code ec;
    // Restores the owner's access to the top folder, not to entries below it, in case a test
    // removed it. Both calls take an error code because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> readfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writefile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool fileexists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

#ifdef _WIN32
// The program's argument splitting undoes this: backslashes are literal
// except before a quote. Inside quotes cmd.exe takes every character but
// '%' literally.
std::string shellquote(const std::string& arg) {
    std::string out = "\"";
    // Length of the current backslash run, held back until the next character shows whether a
    // quote follows: a\"b has a run of 1, so 3 backslashes go before the quote.
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        // backslashes before a quote are doubled and the quote escaped
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        out += c;
        backslashes = 0;
    }
    out.append(2 * backslashes, '\\');
    return out + "\"";
}

const char* nulldevice() { return "nul"; }

RunResult run(const std::string& command, const std::string& workdir, bool mergestderr) {
    // no parentheses around the command: Wine's cmd.exe takes no
    // redirection after a group
    std::string full;
    if (!workdir.empty()) full = "cd /d " + shellquote(workdir) + " && ";
    full += command;
    if (mergestderr) full += " 2>&1";
    // cmd /c drops the first and the last quote of a line that starts with
    // one: an outer pair keeps the command's own quotes intact. The command
    // is UTF-8 like the programs' names; other text is taken as ANSI.
    std::string line = "\"" + full + "\"";
    UINT codepage = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(), int(line.size()), nullptr, 0) > 0
                        ? CP_UTF8
                        : CP_ACP;
    std::wstring wide(size_t(MultiByteToWideChar(codepage, 0, line.data(), int(line.size()), nullptr, 0)), L'\0');
    MultiByteToWideChar(codepage, 0, line.data(), int(line.size()), &wide[0], int(wide.size()));
    // Wine under load now and then fails to start the shell; nothing has
    // run then, so starting it again is safe.
    FILE* pipe = nullptr;
    for (int attempt = 0; attempt < 5 && !pipe; ++attempt) {
        if (attempt > 0) Sleep(200);
        pipe = _wpopen(wide.c_str(), L"rt");
    }
    if (!pipe) throw std::runtime_error("_popen failed");
    RunResult result{-1, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    errno = 0;
    int status = _pclose(pipe);
    // -1 from main is the exit code 0xFFFFFFFF: keep the low byte as a POSIX
    // shell does
    if (status != -1 || errno == 0) result.status = status & 0xFF;
    return result;
}

bool peersavailable() { return false; }
#else
std::string shellquote(const std::string& arg) {
    // Nothing is special to sh inside single quotes, so a quote must close the string, appear
    // escaped and reopen it: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

const char* nulldevice() { return "/dev/null"; }

RunResult run(const std::string& command, const std::string& workdir, bool mergestderr) {
    std::string full;
    if (!workdir.empty()) full = "cd " + shellquote(workdir) + " && ";
    // The group makes the redirection below cover all of a compound command such as "a; b", not
    // just its last part.
    full += "( " + command + " )";
    if (mergestderr) full += " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    RunResult result{-1, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    int status = pclose(pipe);
    // A shell ended by a signal has no exit status, so the result stays -1.
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

bool peersavailable() { return true; }
#endif

std::string python3() {
    // Runs on the first call only; an empty result is kept too, so a failed search is not
    // repeated.
    static const std::string command = [] {
        if (!peersavailable()) return std::string();
        for (const char* candidate : {"/usr/bin/python3", "python3"})
            if (run(std::string(candidate) + " -c pass").status == 0) return std::string(candidate);
        return std::string();
    }();
    return command;
}

std::vector<uint8_t> sinewave(int rate, int channels, int frames, double step, int amplitude) {
    uint32_t bytes = static_cast<uint32_t>(frames * 2 * channels);
    std::vector<uint8_t> b;
    auto tag = [&b](const char* s) { b.insert(b.end(), s, s + 4); };
    auto le = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    tag("RIFF");
    le(36 + bytes, 4);
    tag("WAVE");
    tag("fmt ");
    le(16, 4);
    le(1, 2);
    le(static_cast<uint32_t>(channels), 2);
    le(static_cast<uint32_t>(rate), 4);
    le(static_cast<uint32_t>(rate * 2 * channels), 4);
    le(static_cast<uint32_t>(2 * channels), 2);
    le(16, 2);
    tag("data");
    le(bytes, 4);
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++)
            le(static_cast<uint16_t>(static_cast<int16_t>(amplitude * std::sin(i * step * (c + 1)))), 2);
    return b;
}

}  // namespace testutil
