// The console on Windows. kelvane.exe is a GUI program, so a double click
// opens no console window beside the panel. A stream that is a pipe or a
// file is read there (a test, a script, a log) and stays as it is; the
// others are re-opened on "CON", the console of the cmd or PowerShell the
// program was started from, which it attaches to. Started from Explorer or
// a shortcut there is none: a start-up error that ends the program is then
// shown in a message box, or the user would see the program end unexplained.
//
// A pipe is never written by the loop itself: a pipe that nobody reads
// must not stop the loop, the receiver's keys or the mute on the way out.
// The stream writes to a pipe of the program's own, which a thread empties
// at once into a bounded queue; another thread hands the queue on to the
// real pipe, and may wait there as long as its reader likes. What does not
// fit in the queue is dropped and counted, and the count told once the
// reader takes lines again. When the program ends, what is on its way still
// goes out, unless the reader takes nothing for a second.
#include "console.h"

#include <SDL.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>

const char* const GUIA_AJUSTES = "README.txt";

// Whether the user can read the program's lines somewhere.
static bool leido = false;

// What the standard handle leads to: FILE_TYPE_PIPE, FILE_TYPE_DISK, or
// FILE_TYPE_UNKNOWN for none or anything else.
static DWORD Tipo(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        return FILE_TYPE_UNKNOWN;
    const DWORD tipo = GetFileType(h);
    return tipo == FILE_TYPE_PIPE || tipo == FILE_TYPE_DISK ? tipo : FILE_TYPE_UNKNOWN;
}

// More than a burst of the server's lines; less than a log's worth.
static const size_t COLA_MAX = size_t{64} * 1024;

// One stream handed on to a pipe without waiting. Plain data, which no
// destructor takes from its threads while the program ends.
struct Relevo {
    FILE* stream = nullptr;   // once its threads run
    HANDLE propio = nullptr;  // the read end of the program's own pipe
    HANDLE destino = nullptr; // the real pipe
    SRWLOCK cerrojo = SRWLOCK_INIT;
    CONDITION_VARIABLE hay = CONDITION_VARIABLE_INIT;   // something to hand on
    CONDITION_VARIABLE vacio = CONDITION_VARIABLE_INIT; // everything handed on
    char cola[COLA_MAX] = {};                           // taken from the stream, not yet handed on
    size_t ncola = 0;
    unsigned long perdidas = 0; // lines dropped since the last that went out
    bool cerrado = false;       // the stream's end of the pipe is closed
    bool hecho = false;         // and all it took has been handed on
};
static Relevo relevos[2];

static unsigned long Lineas(const char* buf, size_t n) {
    unsigned long k = 0;
    for (size_t i = 0; i < n; i++)
        k += buf[i] == '\n' ? 1 : 0;
    return k > 0 ? k : 1;
}

// The end of a relay's thread once its work is done, which only the
// process's end ends: a thread that returned while the program ends could
// give the process its own exit code, 0, in place of the program's.
[[noreturn]] static void Quedarse() {
    for (;;)
        Sleep(INFINITE);
}

// Empties the program's own pipe as fast as the stream fills it. While
// lines are being dropped nothing more is queued, so that the count is
// told where they were.
static DWORD WINAPI Recoger(LPVOID arg) {
    Relevo* r = static_cast<Relevo*>(arg);
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(r->propio, buf, sizeof buf, &n, nullptr) != 0) {
        AcquireSRWLockExclusive(&r->cerrojo);
        if (r->perdidas == 0 && r->ncola + n <= COLA_MAX) {
            memcpy(r->cola + r->ncola, buf, n);
            r->ncola += n;
            WakeConditionVariable(&r->hay);
        } else {
            r->perdidas += Lineas(buf, n);
        }
        ReleaseSRWLockExclusive(&r->cerrojo);
    }
    AcquireSRWLockExclusive(&r->cerrojo);
    r->cerrado = true;
    WakeConditionVariable(&r->hay);
    ReleaseSRWLockExclusive(&r->cerrojo);
    Quedarse();
}

// A write to the real pipe, which may wait; a pipe whose reader has gone
// takes nothing more, and what it is given is let go.
static void Poner(HANDLE h, const char* buf, size_t n) {
    size_t hecho = 0;
    while (hecho < n) {
        DWORD w = 0;
        if (WriteFile(h, buf + hecho, static_cast<DWORD>(n - hecho), &w, nullptr) == 0 || w == 0)
            return;
        hecho += w;
    }
}

// Hands the queue on to the real pipe, then the count of what was dropped;
// once the stream's end is closed and all is handed on, says so and stops.
static DWORD WINAPI Entregar(LPVOID arg) {
    Relevo* r = static_cast<Relevo*>(arg);
    std::string lote;
    for (;;) {
        AcquireSRWLockExclusive(&r->cerrojo);
        while (r->ncola == 0 && r->perdidas == 0 && !r->cerrado)
            if (SleepConditionVariableSRW(&r->hay, &r->cerrojo, INFINITE, 0) == 0)
                break;
        if (r->ncola == 0 && r->perdidas == 0 && r->cerrado) {
            r->hecho = true;
            WakeAllConditionVariable(&r->vacio);
            ReleaseSRWLockExclusive(&r->cerrojo);
            Quedarse();
        }
        lote.assign(r->cola, r->ncola);
        r->ncola = 0;
        unsigned long perdidas = 0;
        if (lote.empty()) {
            perdidas = r->perdidas;
            r->perdidas = 0;
        }
        ReleaseSRWLockExclusive(&r->cerrojo);
        Poner(r->destino, lote.data(), lote.size());
        if (perdidas > 0) {
            char aviso[96];
            const int k =
                snprintf(aviso, sizeof aviso,
                         "kelvane: %lu lines were dropped while nobody read them\r\n", perdidas);
            if (k > 0)
                Poner(r->destino, aviso, static_cast<size_t>(k));
        }
    }
}

// Points stream at a pipe of the program's own, handed on to the real pipe
// h by two threads; false when any step fails, the stream then as it was.
static bool SinEsperar(FILE* stream, HANDLE h, Relevo* r) {
    // A copy of the real pipe's handle: the stream's own is closed when the
    // stream moves to the program's pipe.
    HANDLE destino = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &destino, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) == 0)
        return false;
    HANDLE lectura = nullptr;
    HANDLE escritura = nullptr;
    if (CreatePipe(&lectura, &escritura, nullptr, COLA_MAX) == 0) {
        CloseHandle(destino);
        return false;
    }
    r->propio = lectura;
    r->destino = destino;
    HANDLE recoger = CreateThread(nullptr, 0, Recoger, r, 0, nullptr);
    HANDLE entregar =
        recoger != nullptr ? CreateThread(nullptr, 0, Entregar, r, 0, nullptr) : nullptr;
    const int fd = entregar != nullptr
                       ? _open_osfhandle(reinterpret_cast<intptr_t>(escritura), _O_TEXT | _O_WRONLY)
                       : -1;
    if (fd < 0 || _dup2(fd, _fileno(stream)) != 0) {
        // The threads, if any, wait on a pipe that nobody writes: harmless.
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(escritura);
        return false;
    }
    _close(fd);
    if (recoger != nullptr)
        CloseHandle(recoger);
    CloseHandle(entregar);
    r->stream = stream;
    return true;
}

// At the end: each stream's end of its pipe closed, so that its threads
// hand on the rest and stop; waited for a second at most in all.
static void Vaciar() {
    for (Relevo& r : relevos)
        if (r.stream != nullptr) {
            fflush(r.stream);
            _close(_fileno(r.stream));
        }
    const DWORD hasta = GetTickCount() + 1000;
    for (Relevo& r : relevos) {
        if (r.stream == nullptr)
            continue;
        AcquireSRWLockExclusive(&r.cerrojo);
        for (;;) {
            const LONG resto = static_cast<LONG>(hasta - GetTickCount());
            if (r.hecho || resto <= 0 ||
                SleepConditionVariableSRW(&r.vacio, &r.cerrojo, static_cast<DWORD>(resto), 0) == 0)
                break;
        }
        ReleaseSRWLockExclusive(&r.cerrojo);
    }
}

static void SinBuffer(FILE* stream) {
    // The C library buffers a line like any other text (it has no line
    // buffering), so every byte goes out as soon as it is printed.
    if (setvbuf(stream, nullptr, _IONBF, 0) != 0)
        fprintf(stderr, "kelvane: output stays buffered\n");
}

// A stream not sent elsewhere goes to the console; returns whether it
// reaches the user.
static bool Abrir(FILE* stream, DWORD which, bool consola, Relevo* r) {
    const DWORD tipo = Tipo(which);
    if (tipo == FILE_TYPE_PIPE && !SinEsperar(stream, GetStdHandle(which), r))
        fprintf(stderr, "kelvane: the console may make the program wait\n");
    if (tipo != FILE_TYPE_UNKNOWN) {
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
    const bool fuera = Abrir(stdout, STD_OUTPUT_HANDLE, consola, &relevos[0]);
    const bool errores = Abrir(stderr, STD_ERROR_HANDLE, consola, &relevos[1]);
    leido = fuera || errores;
    if ((relevos[0].stream != nullptr || relevos[1].stream != nullptr) && atexit(Vaciar) != 0)
        fprintf(stderr, "kelvane: the last lines may be lost at the end\n");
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
