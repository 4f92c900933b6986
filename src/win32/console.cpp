// The console on Windows: standard output and standard error are re-opened
// on "CON", the console the program was started from (a console program
// always has one; started from Explorer it gets a window of its own). When a
// stream is a pipe or a file instead, someone reads it there (a test, a
// script, a log), and re-opening would take the lines away from them: it
// stays.
#include "console.h"

#include <SDL.h>
#include <cstdio>
#include <windows.h>

// True when the standard handle is a console of its own.
static bool EsConsola(DWORD which) {
    HANDLE h = GetStdHandle(which);
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_CHAR &&
           GetConsoleMode(h, &mode) != 0;
}

static void ReabrirEnConsola(FILE* stream, DWORD which) {
    // freopen gives back the stream itself, which stays the program's.
    // cppcheck-suppress leakReturnValNotUsed
    if (EsConsola(which) && freopen("CON", "w", stream) == nullptr)
        return; // the stream is closed now; nothing is left to tell it on
    // The C library buffers a line like any other text (it has no line
    // buffering), so every byte goes out as soon as it is printed.
    if (setvbuf(stream, nullptr, _IONBF, 0) != 0)
        fprintf(stderr, "kelvane: output stays buffered\n");
}

void AbrirConsola() {
    ReabrirEnConsola(stdout, STD_OUTPUT_HANDLE);
    ReabrirEnConsola(stderr, STD_ERROR_HANDLE);
    // SDL's own start-up code would hand SDL the program's instance; the
    // process entry here is the program's own (entry.cpp), so this does.
    SDL_SetModuleHandle(GetModuleHandle(nullptr));
}
