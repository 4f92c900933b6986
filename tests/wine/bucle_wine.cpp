// The loop's Windows wait (src/win32/bucle.cpp) under Wine, on its own:
// sockets on 127.0.0.1, an event, the thread's message queue and the time.
// A Windows program with no test library of its own: each case that fails
// says so in one line, and the status is the count of those.
//
//   bucle_wine.exe
#include "bucle.h"

#include <cstdio>
#include <cstring>
#include <winsock2.h>

namespace {

int fallos = 0;

void Mal(const char* caso, const char* que) {
    printf("FAILED %s: %s\n", caso, que);
    fflush(stdout);
    fallos++;
}

// Far more than any wait below needs, so that a loaded machine passes: it
// bounds a wait that would otherwise hang the test.
const int TOPE_MS = 5000;

EventoFuente Toma(SOCKET s, int mascara) {
    return EventoFuente{static_cast<Fuente>(s), FUENTE_TOMA, mascara, nullptr, nullptr};
}

// A connected pair on 127.0.0.1, both ends non-blocking; false when the
// system gives none.
bool Par(SOCKET* escucha, SOCKET* a, SOCKET* b) {
    *escucha = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in dir;
    memset(&dir, 0, sizeof dir);
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int largo = sizeof dir;
    if (*escucha == INVALID_SOCKET ||
        bind(*escucha, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0 ||
        listen(*escucha, 4) != 0 ||
        getsockname(*escucha, reinterpret_cast<sockaddr*>(&dir), &largo) != 0)
        return false;
    u_long uno = 1;
    if (ioctlsocket(*escucha, FIONBIO, &uno) != 0)
        return false;
    *a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (*a == INVALID_SOCKET || connect(*a, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
        return false;
    // The listener is ready to accept: the wait says so.
    EventoFuente f[1] = {Toma(*escucha, BUCLE_LEER)};
    int listo[1] = {0};
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER) {
        Mal("accept", "a waiting connection does not make the listener ready");
        return false;
    }
    *b = accept(*escucha, nullptr, nullptr);
    return *b != INVALID_SOCKET && ioctlsocket(*a, FIONBIO, &uno) == 0 &&
           ioctlsocket(*b, FIONBIO, &uno) == 0;
}

// A socket that can be written is told so at every wait, not once: the
// system's FD_WRITE is an edge.
void EscribibleCadaVez(SOCKET a) {
    for (int k = 0; k < 3; k++) {
        EventoFuente f[1] = {Toma(a, BUCLE_LEER | BUCLE_ESCRIBIR)};
        int listo[1] = {0};
        const DWORD t0 = GetTickCount();
        if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_ESCRIBIR) {
            Mal("writable", "a socket that can be written is not told so at every wait");
            return;
        }
        if (GetTickCount() - t0 > 1000)
            Mal("writable", "a socket that can be written waited");
    }
}

// Bytes from the peer wake a wait with no time limit, and only the one
// socket is ready.
void LeerDespierta(SOCKET a, SOCKET b) {
    if (send(b, "f\n", 2, 0) != 2) {
        Mal("read", "the peer could not send");
        return;
    }
    EventoFuente f[2] = {Toma(a, BUCLE_LEER), Toma(b, BUCLE_LEER)};
    int listo[2] = {0, 0};
    if (EsperarFuentes(f, 2, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER || listo[1] != 0)
        Mal("read", "bytes from the peer do not make that socket alone ready");
    char buf[8];
    if (recv(a, buf, sizeof buf, 0) != 2)
        Mal("read", "the bytes did not come");
}

// A socket filled until a write would block is no longer writable, and the
// peer's read wakes the wait on it.
void LlenoYLuegoLibre(SOCKET a, SOCKET b) {
    static char lote[65536];
    long puestos = 0;
    for (int k = 0; k < 4096; k++) {
        const int r = send(a, lote, sizeof lote, 0);
        if (r > 0) {
            puestos += r;
            continue;
        }
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            break;
        Mal("full", "a send failed");
        return;
    }
    EventoFuente f[1] = {Toma(a, BUCLE_ESCRIBIR)};
    int listo[1] = {0};
    if (EsperarFuentes(f, 1, listo, 100) != 0) {
        Mal("full", "a full socket is told writable");
        return;
    }
    long tomados = 0;
    char buf[65536];
    while (tomados < puestos) {
        const int r = recv(b, buf, sizeof buf, 0);
        if (r > 0) {
            tomados += r;
            continue;
        }
        if (r < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            // The rest is still on its way: the wait on the reader says when.
            EventoFuente g[1] = {Toma(b, BUCLE_LEER)};
            int l[1] = {0};
            if (EsperarFuentes(g, 1, l, TOPE_MS) != 1)
                break;
            continue;
        }
        break;
    }
    const DWORD t0 = GetTickCount();
    listo[0] = 0;
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_ESCRIBIR)
        Mal("full", "a socket the peer emptied does not become writable");
    else if (GetTickCount() - t0 > 1000)
        Mal("full", "the peer's read did not wake the wait");
}

// A socket closed under the list is told ready (its read then tells it),
// not waited on for ever.
void CerradoListo() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    closesocket(s);
    EventoFuente f[1] = {Toma(s, BUCLE_LEER)};
    int listo[1] = {0};
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER)
        Mal("closed", "a closed socket is not told ready");
}

// The peer's close makes the socket ready to read.
void CierreDelOtro(SOCKET a, SOCKET b) {
    closesocket(b);
    EventoFuente f[1] = {Toma(a, BUCLE_LEER)};
    int listo[1] = {0};
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER)
        Mal("hangup", "the peer's close does not make the socket ready");
}

DWORD WINAPI Poner(LPVOID arg) {
    SetEvent(static_cast<HANDLE>(arg));
    return 0;
}

// An event set by another thread wakes the wait, whenever it comes; a manual
// one stays ready at every wait until it is reset.
void EventoDespierta() {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE hilo = CreateThread(nullptr, 0, Poner, e, 0, nullptr);
    EventoFuente f[1] = {
        EventoFuente{reinterpret_cast<Fuente>(e), FUENTE_DESCRIPTOR, BUCLE_LEER, nullptr, nullptr}};
    int listo[1] = {0};
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER)
        Mal("event", "an event set by another thread does not wake the wait");
    listo[0] = 0;
    if (EsperarFuentes(f, 1, listo, 0) != 1 || listo[0] != BUCLE_LEER)
        Mal("event", "a manual event is told once only");
    ResetEvent(e);
    if (EsperarFuentes(f, 1, listo, 50) != 0)
        Mal("event", "an event reset is told ready");
    WaitForSingleObject(hilo, INFINITE);
    CloseHandle(hilo);
    CloseHandle(e);
}

// A message posted to the thread wakes the wait on the window, and so does
// one another look at the queue saw and left there (as SDL's may).
void MensajeDespierta() {
    EventoFuente f[1] = {
        EventoFuente{FUENTE_NINGUNA, FUENTE_VENTANA, BUCLE_LEER, nullptr, nullptr}};
    int listo[1] = {0};
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) != 0) {
    }
    if (EsperarFuentes(f, 1, listo, 50) != 0)
        Mal("message", "an empty queue is told ready");
    if (PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0) == 0) {
        Mal("message", "no message could be posted");
        return;
    }
    listo[0] = 0;
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER)
        Mal("message", "a posted message does not wake the wait");
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);
    listo[0] = 0;
    const DWORD t0 = GetTickCount();
    if (EsperarFuentes(f, 1, listo, TOPE_MS) != 1 || listo[0] != BUCLE_LEER ||
        GetTickCount() - t0 > 1000)
        Mal("message", "a message seen and left in the queue does not wake the wait");
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE) != 0) {
    }
}

// With nothing ready the wait lasts its time, and no more than a little.
void Tiempo() {
    HANDLE e = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EventoFuente f[1] = {
        EventoFuente{reinterpret_cast<Fuente>(e), FUENTE_DESCRIPTOR, BUCLE_LEER, nullptr, nullptr}};
    int listo[1] = {0};
    const DWORD t0 = GetTickCount();
    const int r = EsperarFuentes(f, 1, listo, 200);
    const DWORD t = GetTickCount() - t0;
    if (r != 0 || listo[0] != 0)
        Mal("time", "nothing ready, yet the wait found something");
    // GetTickCount's own steps are up to 16 ms.
    if (t + 16 < 200)
        Mal("time", "the wait ended before its time");
    CloseHandle(e);
}

// More sources than the loop holds are refused, not waited on in part.
void Demasiadas() {
    EventoFuente f[BUCLE_FUENTES + 1];
    int listo[BUCLE_FUENTES + 1];
    for (EventoFuente& e : f)
        e = EventoFuente{FUENTE_NINGUNA, FUENTE_VENTANA, 0, nullptr, nullptr};
    if (EsperarFuentes(f, BUCLE_FUENTES + 1, listo, 0) != -1)
        Mal("count", "more sources than the loop holds are not refused");
}

} // namespace

int main() {
    WSADATA datos;
    if (WSAStartup(MAKEWORD(2, 2), &datos) != 0) {
        printf("no Winsock here\n");
        return 77;
    }
    SOCKET escucha = INVALID_SOCKET;
    SOCKET a = INVALID_SOCKET;
    SOCKET b = INVALID_SOCKET;
    if (!Par(&escucha, &a, &b)) {
        printf("no pair of sockets on 127.0.0.1 here\n");
        return fallos > 0 ? 1 : 77;
    }
    EscribibleCadaVez(a);
    LeerDespierta(a, b);
    LlenoYLuegoLibre(a, b);
    CierreDelOtro(a, b);
    CerradoListo();
    EventoDespierta();
    MensajeDespierta();
    Tiempo();
    Demasiadas();
    closesocket(a);
    closesocket(escucha);
    printf("%s\n", fallos == 0 ? "all passed" : "some failed");
    return fallos > 0 ? 1 : 0;
}
