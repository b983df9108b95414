#include "frontend/tunedrop/consolewindow.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "support/consoletext.h"
#endif

bool waitsbeforeclosing(const CONSOLESTATE& console) {
    return console.processes == 1 && !console.unixterminal && console.input && console.output && console.error;
}

#ifdef _WIN32
static bool isconsole(DWORD which) {
    DWORD mode;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Wine's system library names its version; a console Wine serves from a
// Unix terminal has a window that is never shown.
static bool unixterminal() {
    HMODULE system = GetModuleHandleW(L"ntdll.dll");
    if (!system || !GetProcAddress(system, "wine_get_version")) return false;
    HWND window = GetConsoleWindow();
    return !window || !IsWindowVisible(window);
}
#endif

void holdconsolewindow() {
#ifdef _WIN32
    // the count comes back even when the list does not fit
    DWORD processes[2];
    CONSOLESTATE console = {GetConsoleProcessList(processes, 2), unixterminal(), isconsole(STD_INPUT_HANDLE),
                            isconsole(STD_OUTPUT_HANDLE), isconsole(STD_ERROR_HANDLE)};
    if (!waitsbeforeclosing(console)) return;
    consolewrite(stdout, "Press any key to close this window.\n");
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // keys pressed while the files were converted do not count
    FlushConsoleInputBuffer(input);
    INPUT_RECORD record;
    DWORD read;
    while (ReadConsoleInputW(input, &record, 1, &read) && read == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
#endif
}
