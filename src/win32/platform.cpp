// SDL's start-up and full screen on Windows: every subsystem, and SDL 1.2's
// windib driver makes its full screen itself, with or without anything else
// running.
#include "platform.h"

Uint32 PrepararSDL() {
    return SDL_INIT_EVERYTHING;
}

int PantallaCompletaVisible() {
    return 1;
}

// Closing the console ends a Windows program outright; there is no request
// to keep.
void VigilarCierre() {}

int CierrePedido() {
    return 0;
}

// windib's window lives as long as the program; there is no display server
// to lose.
void VigilarPantalla(void (*)()) {}

// The console's own requests to end are the console handler's.
void BloquearCierres() {}
