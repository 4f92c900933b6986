// SDL's start-up and full screen on Windows: every subsystem, and SDL 1.2's
// windib driver makes its full screen itself, with or without anything else
// running.
#include "platform.h"

#include <SDL_syswm.h>
#include <cstdio>
#include <windows.h>

Uint32 PrepararSDL() {
    return SDL_INIT_EVERYTHING;
}

int PantallaCompletaVisible() {
    return 1;
}

// windib keeps the window where it was.
void GuardarSitio() {}

void VolverAlSitio() {}

int PonerEncima(int si) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.window == nullptr)
        return 0;
    // Neither moved, nor sized, nor given the focus: only its place in the
    // stack changes.
    return SetWindowPos(info.window, si ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) != 0
               ? 1
               : 0;
}

int TraerAlFrente() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.window == nullptr)
        return 0;
    return SetForegroundWindow(info.window) != 0 ? 1 : 0;
}

// The console the program attached to (console.cpp) asks it to end by a
// control event: Ctrl+C, Ctrl+Break, its window closed, the user logging off
// or the system shutting down. Windows runs the handler on a thread of its
// own; it only sets the flag, and the loop takes the normal way out, which
// mutes the receiver. For the last three Windows ends the process as soon as
// the handler returns, so the handler waits for the loop's end instead, which
// ends the process itself; Windows gives that a few seconds at least, and
// the way out takes a little over one. The loop waits on the event
// (FuenteCierre), set with the flag, so that the request ends its wait.
static volatile LONG pedido = 0;
static HANDLE evento = nullptr;

static BOOL WINAPI AlControl(DWORD tipo) {
    InterlockedExchange(&pedido, 1);
    if (evento != nullptr)
        SetEvent(evento);
    if (tipo == CTRL_CLOSE_EVENT || tipo == CTRL_LOGOFF_EVENT || tipo == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

void VigilarCierre() {
    // Manual reset: set once, it stays set for every later wait.
    evento = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (evento == nullptr)
        fprintf(stderr, "kelvane: no event for the console's requests to end: error %lu\n",
                static_cast<unsigned long>(GetLastError()));
    if (SetConsoleCtrlHandler(AlControl, TRUE) == 0)
        fprintf(stderr, "kelvane: no console control handler: error %lu\n",
                static_cast<unsigned long>(GetLastError()));
}

int CierrePedido() {
    return InterlockedCompareExchange(&pedido, 0, 0) != 0 ? 1 : 0;
}

Fuente FuenteCierre() {
    return evento != nullptr ? reinterpret_cast<Fuente>(evento)
                             : static_cast<Fuente>(FUENTE_NINGUNA);
}

// The flag stays: only the loop's wakes end.
void VaciarCierre() {
    if (evento != nullptr)
        ResetEvent(evento);
}

// The window's own handle: the wait (bucle.cpp) waits on the thread's
// message queue, whatever the source's value, but the loop is told that
// there is a window to wait on.
Fuente FuenteVentana() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) != 1 || info.window == nullptr)
        return FUENTE_NINGUNA;
    return reinterpret_cast<Fuente>(info.window);
}

// A message SDL has peeked at and left in the queue still wakes the wait
// (MWMO_INPUTAVAILABLE).
int VentanaPendiente() {
    return 0;
}

// windib's window lives as long as the program; there is no display server
// to lose.
void VigilarPantalla(void (*)()) {}

// The console's own requests to end are the console handler's.
void BloquearCierres() {}
