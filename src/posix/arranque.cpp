// The start-up's time limit and its requests to end, with POSIX signals.
// SDL_SetVideoMode can wait for ever inside either SDL 1.2's X11 code, for
// the map of a window whose request a window manager starting at the same
// moment never answers, and SDL's handlers turn SIGTERM into an SDL_QUIT
// that nobody takes while it waits. A start a moment later finds the window
// manager up, and the window maps at once: so the program first starts
// itself again, and only gives up when that has not helped.
#include "arranque.h"

#include "console.h"
#include "legible.h"

#include <SDL.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

extern char** environ;

// What a start again needs, made before the time limit is set: in the
// handler of the limit nothing may be made, only used.
struct Reinicio {
    int hechos;                  // starts again before this one
    bool listo;                  // all below is made
    char yo[PATH_MAX];           // the program's own file
    char** argv;                 // the arguments as they were given
    char** entorno;              // the environment as it was found, the count added
    char cuenta[64];             // the count's entry in entorno
    char linea[128];             // what the start again says
    sigset_t mascara;            // the signals blocked as the program started
    bool ignorada[NSIG];         // the signals ignored as the program started
    unsigned char heredado[512]; // the descriptors open as it started, a bit each
    int descriptores;            // how many descriptors there may be
};
static Reinicio reinicio;

static bool Heredado(int fd) {
    return fd >= 0 && static_cast<size_t>(fd) < sizeof reinicio.heredado * CHAR_BIT &&
           (reinicio.heredado[fd / CHAR_BIT] & (1u << (fd % CHAR_BIT))) != 0;
}

// Copies argv and the environment into memory of the program's own, since
// getopt may reorder argv and setenv rewrites the environment; false when
// there is no memory for it.
static bool Copiar(int argc, const char* const argv[]) {
    size_t n = 0;
    while (environ != nullptr && environ[n] != nullptr)
        n++;
    reinicio.argv = static_cast<char**>(calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
    reinicio.entorno = static_cast<char**>(calloc(n + 2, sizeof(char*)));
    if (reinicio.argv == nullptr || reinicio.entorno == nullptr)
        return false;
    for (int i = 0; i < argc; i++) {
        reinicio.argv[i] = strdup(argv[i]);
        if (reinicio.argv[i] == nullptr)
            return false;
    }
    for (size_t i = 0; i < n; i++) {
        reinicio.entorno[i] = strdup(environ[i]);
        if (reinicio.entorno[i] == nullptr)
            return false;
    }
    snprintf(reinicio.cuenta, sizeof reinicio.cuenta, "%s=%d", VARIABLE_REINTENTOS,
             reinicio.hechos + 1);
    reinicio.entorno[n] = reinicio.cuenta;
    return true;
}

void GuardarArranque(int argc, char* argv[]) {
    const char* valor = getenv(VARIABLE_REINTENTOS);
    if (valor != nullptr) {
        if (strlen(valor) == 1 && valor[0] >= '1' && valor[0] <= '0' + ARRANQUE_REINTENTOS) {
            reinicio.hechos = valor[0] - '0';
        } else {
            static char legible[LEGIBLE_CAP];
            fprintf(stderr, "kelvane: %s: '%s' is not a count of starts from 1 to %d; ignored\n",
                    VARIABLE_REINTENTOS, Legible(valor, legible, sizeof legible),
                    ARRANQUE_REINTENTOS);
        }
        if (unsetenv(VARIABLE_REINTENTOS) != 0)
            fprintf(stderr, "kelvane: cannot unset %s: %s\n", VARIABLE_REINTENTOS, strerror(errno));
    }
    if (reinicio.hechos >= ARRANQUE_REINTENTOS)
        return; // the last start: it waits as the program always did
    // The kernel's link names the file even when it was started through a
    // link or the PATH, and the working folder is no matter.
    const ssize_t n = readlink("/proc/self/exe", reinicio.yo, sizeof reinicio.yo);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof reinicio.yo || !Copiar(argc, argv))
        return; // no start again: the limit is as it always was
    reinicio.yo[n] = '\0';
    snprintf(reinicio.linea, sizeof reinicio.linea,
             "kelvane: the window has not appeared within %d s; starting again (%d of %d)\n",
             ARRANQUE_REINTENTO_S, reinicio.hechos + 1, ARRANQUE_REINTENTOS);
    if (sigprocmask(SIG_BLOCK, nullptr, &reinicio.mascara) != 0)
        return;
    for (int senal = 1; senal < NSIG; senal++) {
        struct sigaction sa;
        reinicio.ignorada[senal] = sigaction(senal, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN;
    }
    const long abiertos = sysconf(_SC_OPEN_MAX);
    reinicio.descriptores = abiertos > 0 && abiertos < 65536 ? static_cast<int>(abiertos) : 65536;
    for (int fd = 0; static_cast<size_t>(fd) < sizeof reinicio.heredado * CHAR_BIT; fd++)
        if (fcntl(fd, F_GETFD) != -1)
            reinicio.heredado[fd / CHAR_BIT] |= static_cast<unsigned char>(1u << (fd % CHAR_BIT));
    reinicio.listo = true;
}

// The start again, from the limit's handler, with calls that are safe
// there alone. What the program found as it started is put back: the
// signals it blocked and ignored, and no descriptor but those it was given
// (the display's connection of this start, left open, would keep its
// window, which the window manager may map later, with nobody drawing it).
// Returns only when the start again failed, with nothing undone that this
// start still uses.
static void Reiniciar() {
    const size_t largo = strlen(reinicio.linea);
    (void)!write(STDERR_FILENO, reinicio.linea, largo);
    for (int fd = STDERR_FILENO + 1; fd < reinicio.descriptores; fd++)
        if (!Heredado(fd))
            (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
    // An ignored signal stays ignored across execve; a caught one goes
    // back to its default there by itself.
    bool puesta[NSIG] = {};
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int senal = 1; senal < NSIG; senal++) {
        struct sigaction vista;
        if (!reinicio.ignorada[senal] && sigaction(senal, nullptr, &vista) == 0 &&
            vista.sa_handler == SIG_IGN)
            puesta[senal] = sigaction(senal, &sa, nullptr) == 0;
    }
    sigset_t ahora;
    if (sigprocmask(SIG_SETMASK, &reinicio.mascara, &ahora) == 0) {
        execve(reinicio.yo, reinicio.argv, reinicio.entorno);
        (void)sigprocmask(SIG_SETMASK, &ahora, nullptr);
    }
    sa.sa_handler = SIG_IGN;
    for (int senal = 1; senal < NSIG; senal++)
        if (puesta[senal])
            (void)sigaction(senal, &sa, nullptr);
    static const char fallo[] = "kelvane: cannot start again; waiting for the window\n";
    (void)!write(STDERR_FILENO, fallo, sizeof fallo - 1);
}

// When the program gives up, on the clock that no change of the date moves,
// and whether SDL is asking for the window now (PidiendoVentana).
static struct timespec limite;
static volatile sig_atomic_t pidiendo = 0;

// The whole seconds left until the program gives up, 1 at least; safe in a
// signal's handler.
static unsigned Restantes() {
    struct timespec ahora;
    if (clock_gettime(CLOCK_MONOTONIC, &ahora) != 0)
        return 1;
    const long long ms =
        (limite.tv_sec - ahora.tv_sec) * 1000LL + (limite.tv_nsec - ahora.tv_nsec) / 1000000LL;
    return ms > 1000 ? static_cast<unsigned>((ms + 999) / 1000) : 1u;
}

static void AlVencer(int) {
    static const char linea[] =
        "kelvane: cannot open the window: it has not appeared within 10 s\n";
    // Nothing but write, execve and _exit (and their kind) is safe here,
    // whatever was running; the status tells even when the line cannot be
    // written.
    if (pidiendo != 0 && reinicio.listo) {
        reinicio.listo = false;
        pidiendo = 0;
        Reiniciar();
        alarm(Restantes());
        return;
    }
    (void)!write(STDERR_FILENO, linea, sizeof linea - 1);
    _exit(1);
}

void PidiendoVentana() {
    if (!reinicio.listo)
        return;
    pidiendo = 1;
    const unsigned resto = Restantes();
    alarm(resto < ARRANQUE_REINTENTO_S ? resto : static_cast<unsigned>(ARRANQUE_REINTENTO_S));
}

void VentanaPedida() {
    if (pidiendo == 0)
        return;
    pidiendo = 0;
    alarm(Restantes());
}

static_assert(ARRANQUE_MAX_S == 10, "the line above names the limit");
static_assert(ARRANQUE_REINTENTOS < 10, "the count is one digit");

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
    if (clock_gettime(CLOCK_MONOTONIC, &limite) == 0)
        limite.tv_sec += ARRANQUE_MAX_S;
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
