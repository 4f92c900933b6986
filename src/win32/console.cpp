// The console on Windows. kelvane.exe is a GUI program, so a double click
// opens no console window beside the panel. A stream that is a pipe or a
// file is read there (a test, a script, a log) and stays as it is; the
// others are re-opened on "CON", the console of the cmd or PowerShell the
// program was started from, which it attaches to. Started from Explorer or
// a shortcut there is none: a start-up error that ends the program is then
// shown in a message box, or the user would see the program end unexplained.
#include "console.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <windows.h>

// Whether the user can read the program's lines somewhere.
static bool leido = false;

// True when the standard handle leads to a pipe or a file.
static bool Redirigido(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return false;
    const DWORD tipo = GetFileType(h);
    return tipo == FILE_TYPE_PIPE || tipo == FILE_TYPE_DISK;
}

static void SinBuffer(FILE* stream) {
    // The C library buffers a line like any other text (it has no line
    // buffering), so every byte goes out as soon as it is printed.
    if (setvbuf(stream, nullptr, _IONBF, 0) != 0)
        fprintf(stderr, "kelvane: output stays buffered\n");
}

// A stream not sent elsewhere goes to the console; returns whether it
// reaches the user.
static bool Abrir(FILE* stream, DWORD which, bool consola) {
    if (Redirigido(which)) {
        SinBuffer(stream);
        return true;
    }
    if (!consola)
        return false;
    // freopen gives back the stream itself, which stays the program's.
    // cppcheck-suppress leakReturnValNotUsed
    if (freopen("CON", "w", stream) == nullptr)
        return false; // the stream is closed now; nothing is left to tell it on
    SinBuffer(stream);
    return true;
}

void AbrirConsola() {
    // The parent's console, when the parent has one: cmd or PowerShell. A
    // process that has a console already is refused with "access denied".
    const bool consola =
        AttachConsole(ATTACH_PARENT_PROCESS) != 0 || GetLastError() == ERROR_ACCESS_DENIED;
    const bool fuera = Abrir(stdout, STD_OUTPUT_HANDLE, consola);
    const bool errores = Abrir(stderr, STD_ERROR_HANDLE, consola);
    leido = fuera || errores;
    // SDL's own start-up code would hand SDL the program's instance; the
    // process entry here is the program's own (entry.cpp), so this does.
    SDL_SetModuleHandle(GetModuleHandle(nullptr));
}

void AvisarArranque(const char* texto) {
    if (leido)
        return;
    // The program's lines are in the ANSI code page, as the paths in them.
    wchar_t ancho[8192];
    if (MultiByteToWideChar(CP_ACP, 0, texto, -1, ancho, sizeof ancho / sizeof ancho[0]) == 0)
        return;
    // Its result is only which button closed it; there is one.
    MessageBoxW(nullptr, ancho, L"Kelvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

int PideAyuda(const char* word) {
    return strcmp(word, "/?") == 0 || strcmp(word, "-?") == 0 ? 1 : 0;
}
