// The desktop on Windows: the settings and the station list in the user's roaming application
// data, the scale from the system's dots per inch.
#include "escritorio.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

int RutaAjustes(char* buf, size_t n) {
    const char* datos = getenv("APPDATA");
    if (datos == nullptr || datos[0] == '\0')
        return 0;
    const int escrito = snprintf(buf, n, "%s\\kelvane\\kelvane.conf", datos);
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the settings file's path is too long; no settings read\n");
        return 0;
    }
    return 1;
}

int RutaEstaciones(char* buf, size_t n) {
    const char* datos = getenv("APPDATA");
    if (datos == nullptr || datos[0] == '\0')
        return 0;
    const int escrito = snprintf(buf, n, "%s\\kelvane\\stations.csv", datos);
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the station list's path is too long; no station list\n");
        return 0;
    }
    return 1;
}

int RutaCanales(char* buf, size_t n) {
    // What the program learns for itself is the machine's, not the roaming
    // user's.
    const char* datos = getenv("LOCALAPPDATA");
    if (datos == nullptr || datos[0] == '\0')
        return 0;
    const int escrito = snprintf(buf, n, "%s\\kelvane\\channels.csv", datos);
    if (escrito < 0 || static_cast<size_t>(escrito) >= n) {
        fprintf(stderr, "kelvane: the channel cache's path is too long; no channels kept\n");
        return 0;
    }
    return 1;
}

// The system's dots per inch, as a program that says it is DPI aware (its
// manifest) sees them; an unaware one is always told 96. GetDpiForSystem
// came with Windows 10 (1607), so it is looked up rather than linked; before
// it, the screen's device context tells the same.
static UINT DpiDelSistema() {
    typedef UINT(WINAPI * DpiFn)(void);
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (user32 != nullptr) {
        // Through void (*)(void), the type GCC lets any function pointer
        // become without a warning.
        const DpiFn f = reinterpret_cast<DpiFn>(
            reinterpret_cast<void (*)(void)>(GetProcAddress(user32, "GetDpiForSystem")));
        if (f != nullptr)
            return f();
    }
    HDC pantalla = GetDC(nullptr);
    if (pantalla == nullptr)
        return 0;
    const int dpi = GetDeviceCaps(pantalla, LOGPIXELSX);
    ReleaseDC(nullptr, pantalla);
    return dpi > 0 ? static_cast<UINT>(dpi) : 0;
}

int EscalaPantalla() {
    const int n = EscalaDeDpi(DpiDelSistema());
    return n != 0 ? n : 1;
}
