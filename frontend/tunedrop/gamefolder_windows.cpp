// The game directory from the Windows registry.
#ifdef _WIN32
#include "frontend/tunedrop/gamefolder.h"

#include <windows.h>

#include <cstring>

#include "support/widepath.h"

// The value is read into 128 characters, the terminating zero included, so
// that at most 127 are used; a longer value is not used at all.
enum { GAMEDIRECTORY_UNITS = 128 };

// Reading one value needs only query access: asking for more is refused to
// users without administrator rights. `view` selects the 32- or 64-bit
// registry view. The wide calls give the folder's name whatever the ANSI
// code page holds.
static bool readgamedirectory(REGSAM view, wchar_t value[GAMEDIRECTORY_UNITS]) {
    const size_t bytes = GAMEDIRECTORY_UNITS * sizeof(wchar_t);
    memset(value, 0, bytes);
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\QV GAMES\\KORVA 2000", 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = bytes;
    LONG result = RegQueryValueExW(key, L"Game Directory", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        memset(value, 0, bytes);
        return false;
    }
    // the value's type is not checked, so it need not end in a zero
    value[GAMEDIRECTORY_UNITS - 1] = 0;
    return true;
}

std::string dittyfolderprefix() {
    wchar_t value[GAMEDIRECTORY_UNITS] = {0};
    // the game is a 32-bit program, so its installer wrote the 32-bit view
    if (!readgamedirectory(KEY_WOW64_32KEY, value) && !readgamedirectory(KEY_WOW64_64KEY, value)) return "";
    if (!value[0]) return "";
    return widetoutf8(value) + "\\User\\Ditties\\";
}
#endif
