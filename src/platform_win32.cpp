// SDL's start-up and full screen on Windows, as the program always had them:
// every subsystem, and SDL 1.2's windib driver makes its full screen itself.
#include "platform.h"

Uint32 PrepararSDL() {
    return SDL_INIT_EVERYTHING;
}

int PantallaCompletaVisible() {
    return 1;
}
