// The bash completion of tunedrop and voral, run in bash against the voral
// of this build: commands, options, format and representation names, files.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "testutil/testutil.h"

using testutil::run;
using testutil::shellquote;
using testutil::TempDir;

namespace {

// Runs the packaged completion functions in a real bash and compares what they offer with fixed
// lists. complete() builds the command line state that bash would set up, calls the function and
// returns the contents of COMPREPLY, sorted. The tests pass tables of command lines through it;
// for tunedrop, and for a file argument of voral, it runs in a scratch folder, where the files to
// be offered have known names.
const std::string completions = std::string(TEST_SOURCE_DIR) + "/packaging/bash-completion/";

// The sorted completions bash offers for the words of a command line, the
// last word being the one completed.
std::vector<std::string> complete(const std::string& program, const std::vector<std::string>& words,
                                  const std::string& workdir = "") {
    std::string line = "source " + shellquote(completions + program) + " && COMP_WORDS=(";
    for (const std::string& word : words) line += shellquote(word) + " ";
    // The index is that of the last word, so words must not be empty. The && chain turns a script
    // that fails to load, or a function that returns nonzero, into the status checked below.
    line += ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && _" + program +
            " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    auto r = run("bash -c " + shellquote(line), workdir);
    EXPECT_EQ(r.status, 0) << line;
    std::vector<std::string> found;
    std::stringstream in(r.output);
    // printf prints one blank line even for an empty COMPREPLY, so blank lines are dropped and no
    // offers give an empty list.
    for (std::string word; std::getline(in, word);)
        if (!word.empty()) found.push_back(word);
    // Byte order, which the expected lists must follow: -L and -R come before -c.
    std::sort(found.begin(), found.end());
    return found;
}

typedef std::vector<std::string> Words;

TEST(Completion, Voral) {
    SKIP_WITHOUT_PEERS();
    const std::string voral = VORAL_EXE;
    struct {
        Words words, expected;
    } cases[] = {
        {{voral, ""}, {"--help", "--version", "build", "convert", "extract", "formats", "help", "info"}},
        {{voral, "ex"}, {"extract"}},
        {{voral, "build", "-"}, {"--help", "-h", "-q"}},
        {{voral, "co"}, {"convert"}},
        {{voral, "info", "--"}, {"--help", "--json"}},
        {{voral, "formats", ""}, {"--help", "-h"}},
        {{voral, "convert", "-"}, {"--help", "--hq", "-L", "-R", "-c", "-e", "-f", "-h", "-q", "-r", "-s", "-t"}},
        // names asked of the voral being completed
        {{voral, "convert", "-f", "a"}, {"aiff"}},
        {{voral, "convert", "-q", "-f", "pc"}, {"pcbank", "pcpatch", "pcstream"}},
        {{voral, "convert", "-s", "qv"}, {"qvxa_blk", "qvxa_int"}},
        {{voral, "convert", "-t", "s16"}, {"s16b_blk", "s16b_int", "s16l_blk", "s16l_int"}},
        {{voral, "convert", "-r", ""}, {}},
        {{voral, "nosuch", ""}, {}},
    };
    for (auto& c : cases) {
        // Reads the word before the last, so every case needs at least two words.
        SCOPED_TRACE(c.words.back() + " after " + c.words[c.words.size() - 2]);
        EXPECT_EQ(complete("voral", c.words), c.expected);
    }
}

TEST(Completion, TunedropOptionsThenFiles) {
    SKIP_WITHOUT_PEERS();
    TempDir dir;
    testutil::writefile(dir.file("my song.wav"), {1});
    // Looks like an option: it is expected for "-" only once a file name has come before.
    testutil::writefile(dir.file("-odd.wav"), {1});
    struct {
        Words words, expected;
    } cases[] = {
        {{"tunedrop", "-"}, {"-c", "-h", "-r", "-v"}},
        {{"tunedrop", "-c", "-"}, {"-c", "-h", "-r", "-v"}},
        {{"tunedrop", "-r", ""}, {}},
        {{"tunedrop", "-r", "40", "my"}, {"my song.wav"}},
        // after the first file name every argument is a file
        {{"tunedrop", "my song.wav", "-"}, {"-odd.wav"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        EXPECT_EQ(complete("tunedrop", c.words, dir.path()), c.expected);
    }
    EXPECT_EQ(complete("voral", {"voral", "info", "my"}, dir.path()), Words{"my song.wav"});
}

}  // namespace
