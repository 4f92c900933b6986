// The port names on Windows: the device each name opens, and what to tell
// the user about one that did not open.
#include "legible.h"
#include "serie.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <windows.h>

const char* const EJEMPLO_PUERTO = "COM15";

// COM and a number, in any case: the name Device Manager shows, which
// CreateFileA opens by itself only up to COM9.
static bool NombreCom(const char* name) {
    if (tolower(static_cast<unsigned char>(name[0])) != 'c' ||
        tolower(static_cast<unsigned char>(name[1])) != 'o' ||
        tolower(static_cast<unsigned char>(name[2])) != 'm')
        return false;
    size_t cifras = strspn(name + 3, "0123456789");
    return cifras > 0 && name[3 + cifras] == '\0';
}

void RutaPuerto(const char* name, char* path, size_t size) {
    if (size == 0)
        return;
    // The search's own names are opened as they stand.
    const char* nombrado = DispositivoNombrado();
    const bool com = nombrado != nullptr && strcmp(name, nombrado) == 0 && NombreCom(name);
    int r = snprintf(path, size, "%s%s", com ? "\\\\.\\" : "", name);
    if (r < 0 || static_cast<size_t>(r) >= size)
        path[0] = '\0';
}

int AperturaAusente(int code) {
    DWORD e = static_cast<DWORD>(code);
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

void ExplicarApertura(const char* crudo, int code) {
    DWORD e = static_cast<DWORD>(code);
    if (e == 0)
        return;
    static char legible[LEGIBLE_CAP];
    const char* name = Legible(crudo, legible, sizeof legible);
    if (AperturaAusente(code)) {
        // Only a port the user named is news when it does not exist.
        const char* nombrado = DispositivoNombrado();
        if (nombrado != nullptr && strcmp(crudo, nombrado) == 0)
            fprintf(stderr, "kelvane: %s: no such port\n", name);
        return;
    }
    if (code == NO_ES_SERIE) {
        fprintf(stderr, "kelvane: %s: not a serial line\n", name);
        return;
    }
    if (e == ERROR_ACCESS_DENIED) {
        // What a COM port that another program has open answers.
        fprintf(stderr, "kelvane: %s: access denied; another program may be using it\n", name);
        return;
    }
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_BUSY) {
        fprintf(stderr, "kelvane: %s: in use by another program\n", name);
        return;
    }
    char texto[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                             0, texto, sizeof texto, nullptr);
    while (n > 0 && (texto[n - 1] == '\n' || texto[n - 1] == '\r' || texto[n - 1] == ' '))
        n--;
    if (n == 0)
        fprintf(stderr, "kelvane: %s: error %lu\n", name, static_cast<unsigned long>(e));
    else
        fprintf(stderr, "kelvane: %s: %.*s\n", name, static_cast<int>(n), texto);
}
