// The loop's one wait on POSIX: poll over every descriptor at once. Nothing
// else in the program calls poll.
#include "bucle.h"

#include "reloj.h"

#include <cerrno>
#include <poll.h>

// Where there is no connection to wait on, the window's events are looked
// for this often.
enum { VENTANA_SIN_CONEXION_MS = 10 };

int EsperarFuentes(const EventoFuente* f, int n, int* listo, int ms) {
    struct pollfd p[BUCLE_FUENTES];
    int de[BUCLE_FUENTES];
    int k = 0;
    for (int i = 0; i < n && i < BUCLE_FUENTES; i++) {
        listo[i] = 0;
        if (f[i].mascara == 0)
            continue;
        if (f[i].fuente < 0) {
            if (f[i].tipo == FUENTE_VENTANA && (ms < 0 || ms > VENTANA_SIN_CONEXION_MS))
                ms = VENTANA_SIN_CONEXION_MS;
            continue;
        }
        short eventos = 0;
        if ((f[i].mascara & BUCLE_LEER) != 0)
            eventos |= POLLIN;
        if ((f[i].mascara & BUCLE_ESCRIBIR) != 0)
            eventos |= POLLOUT;
        p[k] = pollfd{static_cast<int>(f[i].fuente), eventos, 0};
        de[k++] = i;
    }
    // A signal's handler wakes the wait through its own pipe; the wait that
    // it interrupted goes on for the rest of its time.
    const uint32_t hasta = RelojMs() + static_cast<uint32_t>(ms < 0 ? 0 : ms);
    int r;
    for (;;) {
        int resto = ms;
        if (ms > 0) {
            const int32_t falta = static_cast<int32_t>(hasta - RelojMs());
            resto = falta < 0 ? 0 : falta;
        }
        r = poll(p, static_cast<nfds_t>(k), resto);
        if (r >= 0 || errno != EINTR)
            break;
    }
    if (r <= 0)
        return r;
    int listas = 0;
    for (int j = 0; j < k; j++) {
        const short v = p[j].revents;
        int l = 0;
        if ((v & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0)
            l |= BUCLE_LEER;
        if ((v & POLLOUT) != 0)
            l |= BUCLE_ESCRIBIR;
        listo[de[j]] = l;
        listas += l != 0 ? 1 : 0;
    }
    return listas;
}
