// SDL's start-up and full screen on Windows: SDL 1.2's own windib driver
// makes its full screen itself, and it has no timer thread to spare.
#include "platform.h"

Uint32 PrepararSDL() {
    return SDL_INIT_EVERYTHING;
}

int PantallaCompletaVisible() {
    return 1;
}
