// The game directory from the Windows registry.
#ifdef _WIN32
#include "frontend/tunedrop/gamefolder.h"

#include <windows.h>

#include <cstring>

// Reading one value needs only query access: asking for more is refused to
// users without administrator rights. `view` selects the 32- or 64-bit
// registry view.
static bool readgamedirectory(REGSAM view, char value[128]) {
    memset(value, 0, 128);
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\QV GAMES\\KORVA 2000", 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD size = 128;
    LONG result = RegQueryValueExA(key, "Game Directory", nullptr, nullptr, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        memset(value, 0, 128);
        return false;
    }
    // the value's type is not checked, so it need not end in a zero
    value[127] = 0;
    return true;
}

std::string dittyfolderprefix() {
    char value[128] = {0};
    // the game is a 32-bit program, so its installer wrote the 32-bit view
    if (!readgamedirectory(KEY_WOW64_32KEY, value) && !readgamedirectory(KEY_WOW64_64KEY, value)) return "";
    if (!value[0]) return "";
    return std::string(value) + "\\User\\Ditties\\";
}
#endif
