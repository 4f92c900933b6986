// SDL's start-up and full screen on Windows: every subsystem, and SDL 1.2's
// windib driver makes its full screen itself, with or without anything else
// running.
#include "platform.h"

#include <SDL_syswm.h>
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

// Closing the console ends a Windows program outright; there is no request
// to keep.
void VigilarCierre() {}

int CierrePedido() {
    return 0;
}
