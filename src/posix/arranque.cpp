// The start-up's time limit and its requests to end, with POSIX signals.
// SDL_SetVideoMode can wait for ever inside the original SDL 1.2's X11 code
// (XMaskEvent, for an event of a window manager that is starting at the
// same moment), and SDL's handlers turn SIGTERM into an SDL_QUIT that
// nobody takes while it waits.
#include "arranque.h"

#include "console.h"

#include <SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static void AlVencer(int) {
    static const char linea[] =
        "kelvane: cannot open the window: it has not appeared within 10 s\n";
    // Nothing but write and _exit is safe here, whatever was running; the
    // status tells even when the line cannot be written.
    (void)!write(STDERR_FILENO, linea, sizeof linea - 1);
    _exit(1);
}

static_assert(ARRANQUE_MAX_S == 10, "the line above names the limit");

// The request ends the program the system's own way, as if no handler had
// been set: it is delivered again, with the default action, once this
// handler returns.
static void AlPedirFin(int senal) {
    signal(senal, SIG_DFL);
    raise(senal);
}

static const int senales[] = {SIGINT, SIGTERM, SIGHUP};
static struct sigaction antes[sizeof senales / sizeof senales[0]];
static bool atajada[sizeof senales / sizeof senales[0]];

static bool Poner(int senal, void (*f)(int), struct sigaction* viejo) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = f;
    return sigemptyset(&sa.sa_mask) == 0 && sigaction(senal, &sa, viejo) == 0;
}

void VigilarArranque() {
    if (Poner(SIGALRM, AlVencer, nullptr))
        alarm(ARRANQUE_MAX_S);
    else
        fprintf(stderr, "kelvane: SIGALRM: %s\n", strerror(errno));
    // Set before SDL starts, which then sets none of its own: SDL 2 sets its
    // handler for SIGINT and SIGTERM before it opens the display, and the
    // SDL_QUIT it makes of them would wait there with the display.
    for (size_t i = 0; i < sizeof senales / sizeof senales[0]; i++) {
        struct sigaction ahora;
        if (sigaction(senales[i], nullptr, &ahora) != 0 || ahora.sa_handler == SIG_IGN)
            continue;
        atajada[i] = Poner(senales[i], AlPedirFin, &antes[i]);
    }
}

void ArranqueHecho() {
    alarm(0);
    for (size_t i = 0; i < sizeof senales / sizeof senales[0]; i++) {
        if (atajada[i] && sigaction(senales[i], &antes[i], nullptr) != 0)
            fprintf(stderr, "kelvane: signal %d: %s\n", senales[i], strerror(errno));
        atajada[i] = false;
    }
}

int SinDisplay() {
    const char* pedido = getenv("SDL_VIDEODRIVER");
    if (pedido != nullptr && SDL_strcasecmp(pedido, "x11") != 0)
        return 0;
    fprintf(stderr, "%s\n", LINEA_SIN_DISPLAY);
    AvisarArranque(LINEA_SIN_DISPLAY);
    return 1;
}
