// The console on POSIX: there is no console device to re-open, so the lines
// stay where the user's terminal or pipe has them. They are written without
// waiting: a pipe that nobody reads, a terminal held by ^S, must never stop
// the loop, the receiver's keys or the mute on the way out.
#include "console.h"

#include "bucle.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Standard output or standard error as the program writes it, and the
// lines dropped on it since the last that went out.
struct Flujo {
    int fd;
    unsigned long perdidas;
};
static Flujo salidas[2] = {{STDOUT_FILENO, 0}, {STDERR_FILENO, 0}};

// Whether fd takes a write now. A pipe that says so takes PIPE_BUF bytes
// without blocking. O_NONBLOCK is out of the question: the descriptor's
// flags are shared with the terminal, the shell and the parent.
static bool Libre(int fd) {
    const EventoFuente f = {fd, FUENTE_DESCRIPTOR, BUCLE_ESCRIBIR, nullptr, nullptr};
    int listo = 0;
    return EsperarFuentes(&f, 1, &listo, 0) == 1 && (listo & BUCLE_ESCRIBIR) != 0;
}

// Writes what fd takes now, PIPE_BUF bytes at a time; returns how much.
static size_t Poner(int fd, const char* buf, size_t n) {
    size_t hecho = 0;
    while (hecho < n && Libre(fd)) {
        const size_t k = n - hecho < PIPE_BUF ? n - hecho : PIPE_BUF;
        const ssize_t w = write(fd, buf + hecho, k);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        hecho += static_cast<size_t>(w);
    }
    return hecho;
}

// What the stream hands on: written when the reader keeps up, else dropped
// and counted, and the count told once it reads again.
static ssize_t EscribirSinEsperar(void* cookie, const char* buf, size_t n) {
    Flujo* s = static_cast<Flujo*>(cookie);
    if (s->perdidas > 0 && Libre(s->fd)) {
        char aviso[96];
        const int k =
            snprintf(aviso, sizeof aviso,
                     "kelvane: %lu lines were dropped while nobody read them\n", s->perdidas);
        if (k > 0 && Poner(s->fd, aviso, static_cast<size_t>(k)) == static_cast<size_t>(k))
            s->perdidas = 0;
    }
    const size_t hecho = s->perdidas == 0 ? Poner(s->fd, buf, n) : 0;
    if (hecho < n) {
        unsigned long lineas = 0;
        for (size_t i = hecho; i < n; i++)
            lineas += buf[i] == '\n' ? 1 : 0;
        s->perdidas += lineas > 0 ? lineas : 1;
    }
    return static_cast<ssize_t>(n);
}

// The stream over s that never waits, or nullptr.
static FILE* SinEsperar(Flujo* s, int modo) {
    cookie_io_functions_t funciones = {nullptr, EscribirSinEsperar, nullptr, nullptr};
    FILE* f = fopencookie(s, "w", funciones);
    if (f != nullptr && setvbuf(f, nullptr, modo, 0) != 0) {
        fclose(f);
        return nullptr;
    }
    return f;
}

const char* const GUIA_AJUSTES = "kelvane(1)";

void AbrirConsola() {
    // A line to a pipe whose reader has gone (kelvane | head, a closed log
    // viewer) fails with EPIPE instead of ending the program on the spot,
    // before it has muted the receiver.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_IGN;
    if (sigemptyset(&sa.sa_mask) != 0 || sigaction(SIGPIPE, &sa, nullptr) != 0)
        fprintf(stderr, "kelvane: SIGPIPE: %s\n", strerror(errno));
    // Each line reaches a pipe as soon as it is printed, as on a terminal.
    fflush(stdout);
    fflush(stderr);
    FILE* fuera = SinEsperar(&salidas[0], _IOLBF);
    FILE* errores = SinEsperar(&salidas[1], _IONBF);
    if (fuera != nullptr)
        stdout = fuera;
    else if (setvbuf(stdout, nullptr, _IOLBF, 0) != 0)
        fprintf(stderr, "kelvane: standard output stays buffered: %s\n", strerror(errno));
    if (errores != nullptr)
        stderr = errores;
    if (fuera == nullptr || errores == nullptr)
        fprintf(stderr, "kelvane: the console may make the program wait: %s\n", strerror(errno));
}

// A program started from a desktop menu has its lines in the session's log,
// and the desktop itself tells that it ended.
void AvisarArranque(const char*) {}

int PideAyuda(const char*) {
    return 0;
}
