// TCP sockets on Winsock (red.h).
#include "red.h"

#include <cstdio>
#include <cstring>
#include <winsock2.h>
#include <ws2tcpip.h>

// Gives the rest of the program non-blocking TCP sockets, hiding Winsock behind a Toma and reasons
// in plain text. RedIniciar has to succeed before the other calls can work. RedEscuchar then makes
// the listening socket, RedAceptar takes peers from it without waiting, and RedEsperar tells which
// sockets are ready to be read or written. Failures while starting, listening or accepting are
// worded by Explicar; reading and writing answer with a byte count, RED_ESPERA or RED_FALLO. A
// Toma handed out belongs to the caller until RedCerrar.
enum { RED_COLA = 16 };

// A Toma holds the SOCKET's own bits (see red.h).
static SOCKET Sock(Toma t) {
    return static_cast<SOCKET>(t);
}

// The error in the words the POSIX program uses for it, so that a line
// reads the same on both; the system's own text for the rest.
static void Explicar(int codigo, char* porque, size_t n) {
    // clang-format off
    static const struct {
        int codigo;
        const char* texto;
    } conocidos[] = {
        /* codigo             texto */
        { WSAEADDRINUSE,      "Address already in use"          },
        { WSAEADDRNOTAVAIL,   "Cannot assign requested address" },
        { WSAEACCES,          "Permission denied"               },
        { WSAEAFNOSUPPORT,    "Address family not supported by protocol" },
    };
    // clang-format on
    for (size_t i = 0; i < sizeof conocidos / sizeof conocidos[0]; i++)
        if (conocidos[i].codigo == codigo) {
            snprintf(porque, n, "%s", conocidos[i].texto);
            return;
        }
    char texto[256] = "";
    const DWORD k =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(codigo), 0, texto, sizeof texto, nullptr);
    // The system's text ends in CR LF; the line has its own end.
    size_t largo = k;
    while (largo > 0 && (texto[largo - 1] == '\r' || texto[largo - 1] == '\n' ||
                         texto[largo - 1] == ' ' || texto[largo - 1] == '.'))
        largo--;
    texto[largo] = '\0';
    // FormatMessageA returns 0 for a code it has no text for, or a text too long for the buffer;
    // the bare number is told then, so the reason is not left empty.
    if (largo == 0)
        snprintf(porque, n, "Winsock error %d", codigo);
    else
        snprintf(porque, n, "%s", texto);
}

// Only a successful start is remembered: after a failure the next call tries again, and after a
// success further calls return 0 at once.
int RedIniciar(char* porque, size_t n) {
    static int iniciado = 0;
    if (iniciado)
        return 0;
    WSADATA datos;
    const int r = WSAStartup(MAKEWORD(2, 2), &datos);
    // WSAStartup returns its error code itself; WSAGetLastError cannot be asked before Winsock is
    // up.
    if (r != 0) {
        Explicar(r, porque, n);
        return -1;
    }
    iniciado = 1;
    return 0;
}

static int SinBloqueo(SOCKET s) {
    u_long uno = 1;
    return ioctlsocket(s, FIONBIO, &uno) == 0 ? 0 : -1;
}

// Only the first address getaddrinfo gives is used. AI_NUMERICHOST refuses host names, so no name
// look-up can hold up the program, and AI_PASSIVE makes a null host mean every local address.
Toma RedEscuchar(const char* host, const char* puerto, char* porque, size_t n) {
    struct addrinfo pista;
    memset(&pista, 0, sizeof pista);
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    pista.ai_flags = AI_PASSIVE | AI_NUMERICHOST;
    struct addrinfo* dir = nullptr;
    const int g = getaddrinfo(host, puerto, &pista, &dir);
    if (g != 0) {
        Explicar(g, porque, n);
        return RED_NINGUNA;
    }
    const SOCKET s = socket(dir->ai_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        Explicar(WSAGetLastError(), porque, n);
        freeaddrinfo(dir);
        return RED_NINGUNA;
    }
    // Without it another program could bind the same port over ours.
    const BOOL uno = TRUE;
    int r = setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&uno),
                       sizeof uno);
    // An IPv6 socket is kept to IPv6, so it does not also take the IPv4 side of the port. From
    // here each step runs only if those before it worked, and one failure exit closes the socket.
    if (r == 0 && dir->ai_family == AF_INET6)
        r = setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&uno),
                       sizeof uno);
    if (r == 0)
        r = bind(s, dir->ai_addr, static_cast<int>(dir->ai_addrlen));
    if (r == 0)
        r = listen(s, RED_COLA);
    if (r == 0)
        r = SinBloqueo(s);
    freeaddrinfo(dir);
    if (r != 0) {
        Explicar(WSAGetLastError(), porque, n);
        closesocket(s);
        return RED_NINGUNA;
    }
    return static_cast<Toma>(s);
}

// The address of a peer as the lines write it.
static void Nombre(const struct sockaddr* a, int largo, char* quien, size_t n) {
    char host[NI_MAXHOST];
    char puerto[NI_MAXSERV];
    const int r = getnameinfo(a, largo, host, sizeof host, puerto, sizeof puerto,
                              NI_NUMERICHOST | NI_NUMERICSERV);
    RedNombre(r == 0 ? host : nullptr, puerto, quien, n);
}

// Once porque is cleared, text in it after RED_NINGUNA means that accept failed for a reason worth
// telling. quien is written only when a peer was taken.
Toma RedAceptar(Toma escucha, char* quien, size_t n, char* porque, size_t np) {
    if (np > 0)
        porque[0] = '\0';
    struct sockaddr_storage dir;
    int largo = sizeof dir;
    const SOCKET s = accept(Sock(escucha), reinterpret_cast<struct sockaddr*>(&dir), &largo);
    if (s == INVALID_SOCKET) {
        // None waiting, or one gone before it was taken, is nothing to tell.
        const int e = WSAGetLastError();
        if (e != WSAEWOULDBLOCK && e != WSAECONNRESET && e != WSAEINTR)
            Explicar(e, porque, np);
        return RED_NINGUNA;
    }
    Nombre(reinterpret_cast<struct sockaddr*>(&dir), largo, quien, n);
    // TCP_NODELAY sends short replies at once instead of holding them until earlier data is
    // acknowledged.
    const BOOL uno = TRUE;
    if (SinBloqueo(s) != 0 || setsockopt(s, IPPROTO_TCP, TCP_NODELAY,
                                         reinterpret_cast<const char*>(&uno), sizeof uno) != 0) {
        closesocket(s);
        return RED_NINGUNA;
    }
    return static_cast<Toma>(s);
}

// Winsock takes lengths as int; the cap keeps a large size_t from turning negative.
static int Tope(size_t n) {
    return n > 65536 ? 65536 : static_cast<int>(n);
}

// A result of 0 for a non-empty buffer means the peer has closed its side; RED_ESPERA means only
// that nothing has come yet.
long RedLeer(Toma t, char* buf, size_t n) {
    const int r = recv(Sock(t), buf, Tope(n), 0);
    if (r >= 0)
        return r;
    return WSAGetLastError() == WSAEWOULDBLOCK ? RED_ESPERA : RED_FALLO;
}

// Sends until the socket takes no more: Winsock tells FD_WRITE again only
// after a send that would have blocked, and the loop's wait (bucle.cpp)
// wakes on that.
long RedEscribir(Toma t, const char* buf, size_t n) {
    const int tope = Tope(n);
    int hecho = 0;
    while (hecho < tope) {
        const int r = send(Sock(t), buf + hecho, tope - hecho, 0);
        if (r > 0) {
            hecho += r;
            continue;
        }
        if (r == 0)
            break;
        if (hecho > 0)
            break; // what would block, or the error, the next write tells
        return WSAGetLastError() == WSAEWOULDBLOCK ? RED_ESPERA : RED_FALLO;
    }
    return hecho;
}

void RedCerrar(Toma t) {
    if (t != RED_NINGUNA)
        closesocket(Sock(t));
}
