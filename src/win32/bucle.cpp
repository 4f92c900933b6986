// The loop's one wait on Windows (bucle.h): MsgWaitForMultipleObjectsEx
// over the thread's message queue, an event of its own for each socket
// (WSAEventSelect), and the waitable handles as they are.
//
// A socket's network events are edges: FD_WRITE comes once, and again only
// after a send that would have blocked; FD_READ only after a recv. So the
// events only wake the wait, and what a socket is ready for is asked of
// select, with no time, before the wait and after it: a socket that can be
// written is told so at every pass until a write would block.
#include "bucle.h"

#include <cstdio>
// windows.h comes with winsock2.h, which must come first.
#include <winsock2.h>

// Every source has a place in one wait, the message queue beside them, and
// every socket a place in one select.
static_assert(BUCLE_FUENTES <= MAXIMUM_WAIT_OBJECTS - 1, "more sources than one wait takes");
static_assert(BUCLE_FUENTES <= FD_SETSIZE, "more sockets than one select takes");

// The sockets' events, a place for each place of the list; made once, and
// kept for the program's life.
static WSAEVENT eventos[BUCLE_FUENTES];

static SOCKET Sock(Fuente f) {
    return static_cast<SOCKET>(f);
}

static HANDLE Manija(Fuente f) {
    return reinterpret_cast<HANDLE>(f); // NOLINT(performance-no-int-to-ptr)
}

static long Redes(int mascara) {
    long r = 0;
    if ((mascara & BUCLE_LEER) != 0)
        r |= FD_READ | FD_ACCEPT | FD_CLOSE;
    if ((mascara & BUCLE_ESCRIBIR) != 0)
        r |= FD_WRITE;
    return r;
}

// What each socket of f is ready for now, into listo; returns how many are.
// One found ready already (or gone: select would fail on it) is passed over.
static int Sockets(const EventoFuente* f, int n, int* listo) {
    fd_set leer;
    fd_set escribir;
    fd_set fallo;
    FD_ZERO(&leer);
    FD_ZERO(&escribir);
    FD_ZERO(&fallo);
    int algo = 0;
    for (int i = 0; i < n; i++) {
        if (f[i].tipo != FUENTE_TOMA || f[i].mascara == 0 || listo[i] != 0)
            continue;
        if ((f[i].mascara & BUCLE_LEER) != 0)
            FD_SET(Sock(f[i].fuente), &leer);
        if ((f[i].mascara & BUCLE_ESCRIBIR) != 0)
            FD_SET(Sock(f[i].fuente), &escribir);
        FD_SET(Sock(f[i].fuente), &fallo);
        algo++;
    }
    // select with no socket at all is an error on Winsock.
    if (algo == 0)
        return 0;
    timeval nada = {0, 0};
    if (select(0, &leer, &escribir, &fallo, &nada) == SOCKET_ERROR)
        return -1;
    int listos = 0;
    for (int i = 0; i < n; i++) {
        if (f[i].tipo != FUENTE_TOMA || f[i].mascara == 0 || listo[i] != 0)
            continue;
        const SOCKET s = Sock(f[i].fuente);
        int l = 0;
        // A socket that failed is read, which then tells it.
        if (FD_ISSET(s, &leer) || FD_ISSET(s, &fallo))
            l |= BUCLE_LEER;
        if (FD_ISSET(s, &escribir))
            l |= BUCLE_ESCRIBIR;
        listo[i] |= l & (f[i].mascara | BUCLE_LEER);
        listos += l != 0 ? 1 : 0;
    }
    return listos;
}

int EsperarFuentes(const EventoFuente* f, int n, int* listo, int ms) {
    if (n < 0 || n > BUCLE_FUENTES) {
        fprintf(stderr, "kelvane: the loop cannot wait on %d sources\n", n);
        return -1;
    }
    // The message queue takes one place of MAXIMUM_WAIT_OBJECTS.
    HANDLE manijas[MAXIMUM_WAIT_OBJECTS - 1];
    int de[MAXIMUM_WAIT_OBJECTS - 1];
    DWORD nm = 0;
    bool ventana = false;
    for (int i = 0; i < n; i++) {
        listo[i] = 0;
        if (f[i].tipo == FUENTE_VENTANA) {
            ventana = ventana || f[i].mascara != 0;
            continue;
        }
        if (f[i].tipo == FUENTE_TOMA) {
            if (eventos[i] == nullptr) {
                eventos[i] = WSACreateEvent();
                if (eventos[i] == WSA_INVALID_EVENT) {
                    eventos[i] = nullptr;
                    fprintf(stderr, "kelvane: no event for a socket: Winsock error %d\n",
                            WSAGetLastError());
                    return -1;
                }
            }
            // Asked at every pass: the socket at this place may be another
            // than at the last, and its mask may have changed. A mask of 0
            // keeps the socket from waking a wait it is not part of.
            if (WSAResetEvent(eventos[i]) == FALSE ||
                WSAEventSelect(Sock(f[i].fuente), eventos[i], Redes(f[i].mascara)) != 0) {
                listo[i] = BUCLE_LEER; // a socket gone: its read tells it
                continue;
            }
            if (f[i].mascara == 0)
                continue;
            manijas[nm] = eventos[i];
        } else {
            if (f[i].mascara == 0)
                continue;
            manijas[nm] = Manija(f[i].fuente);
        }
        de[nm] = i;
        nm++;
    }

    int ya = 0;
    for (int i = 0; i < n; i++)
        ya += listo[i] != 0 ? 1 : 0;
    const int antes = Sockets(f, n, listo);
    if (antes < 0)
        return -1;
    // MWMO_INPUTAVAILABLE: messages already seen by a peek (SDL's) but left
    // in the queue wake the wait too, not only those come since.
    const DWORD hasta = ya > 0 || antes > 0 ? 0 : ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    const DWORD r = MsgWaitForMultipleObjectsEx(nm, manijas, hasta, ventana ? QS_ALLINPUT : 0,
                                                ventana ? MWMO_INPUTAVAILABLE : 0);
    if (r == WAIT_FAILED) {
        fprintf(stderr, "kelvane: the loop's wait failed: error %lu\n",
                static_cast<unsigned long>(GetLastError()));
        return -1;
    }

    // The handle the wait gave is the one whose signal it may have taken
    // (an auto-reset event); the others are asked without waiting.
    for (DWORD k = 0; k < nm; k++) {
        const int i = de[k];
        if (f[i].tipo == FUENTE_TOMA)
            continue;
        if ((r >= WAIT_OBJECT_0 && r - WAIT_OBJECT_0 == k) ||
            (r >= WAIT_ABANDONED_0 && r - WAIT_ABANDONED_0 == k) ||
            WaitForSingleObject(manijas[k], 0) != WAIT_TIMEOUT)
            listo[i] |= BUCLE_LEER;
    }
    if (ventana && (r == WAIT_OBJECT_0 + nm || HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0))
        for (int i = 0; i < n; i++)
            if (f[i].tipo == FUENTE_VENTANA && f[i].mascara != 0)
                listo[i] |= BUCLE_LEER;
    if (Sockets(f, n, listo) < 0)
        return -1;
    int listos = 0;
    for (int i = 0; i < n; i++)
        listos += listo[i] != 0 ? 1 : 0;
    return listos;
}
