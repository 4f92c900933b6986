// The loop's one wait on Windows, in its plainest form: the sockets are
// asked with select, and the thread's message queue and the time are
// waited for in slices short enough that a handle (the serial line, read
// without waiting) is looked at every slice.
#include "bucle.h"

#include "reloj.h"

#include <windows.h>
#include <winsock2.h>

enum { TROZO_MS = 10 };

static SOCKET Sock(Fuente f) {
    return static_cast<SOCKET>(f);
}

// The sockets that can be read or written now, into listo; how many.
static int Tomas(const EventoFuente* f, int n, int* listo) {
    fd_set leer;
    fd_set escribir;
    FD_ZERO(&leer);
    FD_ZERO(&escribir);
    int algo = 0;
    for (int i = 0; i < n; i++) {
        if (f[i].tipo != FUENTE_TOMA || f[i].mascara == 0 || algo >= FD_SETSIZE)
            continue;
        if ((f[i].mascara & BUCLE_LEER) != 0)
            FD_SET(Sock(f[i].fuente), &leer);
        if ((f[i].mascara & BUCLE_ESCRIBIR) != 0)
            FD_SET(Sock(f[i].fuente), &escribir);
        algo++;
    }
    if (algo == 0)
        return 0;
    struct timeval nada = {0, 0};
    if (select(0, &leer, &escribir, nullptr, &nada) == SOCKET_ERROR)
        return WSAGetLastError() == WSAEINTR ? 0 : -1;
    int listas = 0;
    for (int i = 0; i < n; i++) {
        if (f[i].tipo != FUENTE_TOMA || f[i].mascara == 0)
            continue;
        if (FD_ISSET(Sock(f[i].fuente), &leer))
            listo[i] |= BUCLE_LEER;
        if (FD_ISSET(Sock(f[i].fuente), &escribir))
            listo[i] |= BUCLE_ESCRIBIR;
        listas += listo[i] != 0 ? 1 : 0;
    }
    return listas;
}

int EsperarFuentes(const EventoFuente* f, int n, int* listo, int ms) {
    const uint32_t hasta = RelojMs() + static_cast<uint32_t>(ms < 0 ? 0 : ms);
    bool otras = false;
    for (int i = 0; i < n; i++) {
        listo[i] = 0;
        otras = otras || (f[i].mascara != 0 && f[i].tipo != FUENTE_VENTANA);
    }
    for (;;) {
        int listas = Tomas(f, n, listo);
        if (listas != 0)
            return listas;
        listas = 0;
        int resto = ms;
        if (ms >= 0) {
            const int32_t falta = static_cast<int32_t>(hasta - RelojMs());
            resto = falta < 0 ? 0 : falta;
        }
        if (otras && (resto < 0 || resto > TROZO_MS))
            resto = TROZO_MS;
        const DWORD r = MsgWaitForMultipleObjects(
            0, nullptr, FALSE, resto < 0 ? INFINITE : static_cast<DWORD>(resto), QS_ALLINPUT);
        if (r == WAIT_FAILED)
            return -1;
        for (int i = 0; i < n; i++) {
            if (f[i].mascara == 0 || f[i].tipo == FUENTE_TOMA)
                continue;
            // The window when its queue has something; a handle every slice,
            // its reader taking what is there.
            if (f[i].tipo == FUENTE_DESCRIPTOR || r == WAIT_OBJECT_0)
                listo[i] = f[i].mascara;
            listas += listo[i] != 0 ? 1 : 0;
        }
        const int tomas = Tomas(f, n, listo);
        if (tomas < 0)
            return -1;
        listas += tomas;
        if (listas != 0 || (ms >= 0 && static_cast<int32_t>(hasta - RelojMs()) <= 0))
            return listas;
    }
}
