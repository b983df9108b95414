// When tunedrop keeps its console window open for a key: only when the
// window is its own.
#include <gtest/gtest.h>

#include "frontend/tunedrop/consolewindow.h"

// Passes a table of console states to waitsbeforeclosing and compares the answers. Only the first
// row expects a wait; each later row, apart from the one without a console, changes a single field
// of it, so a wrong answer points to the condition that was missed. The reason in the row is
// printed on failure.
TEST(ConsoleWindow, WaitsOnlyInAWindowOfItsOwn) {
    struct Case {
        CONSOLESTATE console;
        bool waits;
        const char* why;
    } cases[] = {
        {{1, false, true, true, true}, true, "started from Explorer: a drop or a double click"},
        {{2, false, true, true, true}, false, "started from a console: the shell shares it"},
        {{3, false, true, true, true}, false, "started by a script: cmd.exe and the script's shell share it"},
        {{0, false, false, false, false}, false, "no console at all"},
        {{1, false, false, true, true}, false, "input redirected"},
        {{1, false, true, false, true}, false, "output redirected"},
        {{1, false, true, true, false}, false, "error output redirected"},
        {{1, true, true, true, true}, false, "Wine in a Unix terminal, which stays open"},
    };
    for (const Case& c : cases) EXPECT_EQ(waitsbeforeclosing(c.console), c.waits) << c.why;
}
