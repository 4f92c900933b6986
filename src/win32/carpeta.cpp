// The program's folder on Windows, from the module's own file name. Windows
// gives it in UTF-16, and SDL 1.2 opens files through the C library in the
// ANSI code page; a folder name that code page cannot spell is taken in its
// short (8.3) form, which is plain ASCII where the volume keeps one.
#include "carpeta.h"

#include <windows.h>

static bool EnAnsi(const wchar_t* ancha, char* ruta, size_t tam) {
    BOOL perdido = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ancha, -1, ruta,
                                      static_cast<int>(tam), nullptr, &perdido);
    return n > 0 && !perdido;
}

int CarpetaPrograma(char* ruta, size_t tam) {
    if (tam == 0)
        return 0;
    ruta[0] = '\0';
    wchar_t ancha[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, ancha, sizeof ancha / sizeof ancha[0]);
    // A name that filled the buffer has been cut short.
    if (n == 0 || n >= sizeof ancha / sizeof ancha[0])
        return 0;
    DWORD fin = n;
    while (fin > 0 && ancha[fin - 1] != L'\\' && ancha[fin - 1] != L'/')
        fin--;
    if (fin == 0)
        return 0;
    ancha[fin] = L'\0';
    if (EnAnsi(ancha, ruta, tam))
        return 1;
    wchar_t corta[MAX_PATH * 4];
    const DWORD c = GetShortPathNameW(ancha, corta, sizeof corta / sizeof corta[0]);
    if (c > 0 && c < sizeof corta / sizeof corta[0] && EnAnsi(corta, ruta, tam))
        return 1;
    ruta[0] = '\0';
    return 0;
}
