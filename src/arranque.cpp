// Which of SDL's video drivers show nothing. SDL 2 under sdl12-compat falls
// back to one of these when no display can be opened, and the program would
// run on with a window nobody can see, holding the port.
#include "arranque.h"

#include "console.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
static const char* const invisibles[] = {
    /* driver */
    "offscreen",   /* SDL 2: draws into memory */
    "dummy",       /* both SDLs: draws nowhere */
    "evdev",       /* SDL 2: the dummy driver with the console's input */
};
// clang-format on

// Whether the user named this driver in SDL_VIDEODRIVER, which SDL 2 takes
// as a list of names with commas between them.
static bool Pedido(const char* nombre) {
    const char* pedido = getenv("SDL_VIDEODRIVER");
    const size_t n = strlen(nombre);
    for (const char* p = pedido; p != nullptr; p = strchr(p, ',')) {
        if (*p == ',')
            p++;
        if (strcspn(p, ",") == n && SDL_strncasecmp(p, nombre, n) == 0)
            return true;
    }
    return false;
}

const char* const VARIABLE_REINTENTOS = "KELVANE_RESTARTS";

const char* const LINEA_SIN_DISPLAY =
    "kelvane: cannot open the window: no display (DISPLAY is unset or unusable)";

int VentanaVisible() {
    char nombre[64];
    if (SDL_VideoDriverName(nombre, sizeof nombre) == nullptr)
        return 1; // SDL keeps its choice to itself; trust it
    bool invisible = false;
    for (const char* i : invisibles)
        invisible = invisible || SDL_strcasecmp(nombre, i) == 0;
    // The tests and a user who wants no window may ask for one of them.
    if (!invisible || Pedido(nombre))
        return 1;
    fprintf(stderr, "%s\n", LINEA_SIN_DISPLAY);
    AvisarArranque(LINEA_SIN_DISPLAY);
    return 0;
}
