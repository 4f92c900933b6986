// TCP sockets on POSIX (red.h).
#include "red.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

enum { RED_COLA = 16 };

int RedIniciar(char* porque, size_t n) {
    if (n > 0)
        porque[0] = '\0';
    return 0;
}

static int SinBloqueo(int fd) {
    const int banderas = fcntl(fd, F_GETFL);
    if (banderas == -1)
        return -1;
    return fcntl(fd, F_SETFL, banderas | O_NONBLOCK);
}

Toma RedEscuchar(const char* host, const char* puerto, char* porque, size_t n) {
    struct addrinfo pista;
    memset(&pista, 0, sizeof pista);
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    pista.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    struct addrinfo* dir = nullptr;
    const int g = getaddrinfo(host, puerto, &pista, &dir);
    if (g != 0) {
        snprintf(porque, n, "%s", gai_strerror(g));
        return RED_NINGUNA;
    }
    const int fd = socket(dir->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        snprintf(porque, n, "%s", strerror(errno));
        freeaddrinfo(dir);
        return RED_NINGUNA;
    }
    const int uno = 1;
    // A port left in TIME_WAIT by the last run is free again at once; one
    // that another program listens on stays taken.
    int r = setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
    // [::] is IPv6 alone, as the user wrote it.
    if (r == 0 && dir->ai_family == AF_INET6)
        r = setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &uno, sizeof uno);
    if (r == 0)
        r = bind(fd, dir->ai_addr, dir->ai_addrlen);
    if (r == 0)
        r = listen(fd, RED_COLA);
    if (r == 0)
        r = SinBloqueo(fd);
    freeaddrinfo(dir);
    if (r != 0) {
        snprintf(porque, n, "%s", strerror(errno));
        close(fd);
        return RED_NINGUNA;
    }
    return fd;
}

// The address of a peer as the lines write it.
static void Nombre(const struct sockaddr* a, socklen_t largo, char* quien, size_t n) {
    char host[NI_MAXHOST];
    char puerto[NI_MAXSERV];
    const int r = getnameinfo(a, largo, host, sizeof host, puerto, sizeof puerto,
                              NI_NUMERICHOST | NI_NUMERICSERV);
    RedNombre(r == 0 ? host : nullptr, puerto, quien, n);
}

// What accept says of a client that was gone before it was taken, or of
// none waiting: nothing the server has to tell.
static bool SinCliente(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == ECONNABORTED || e == EPROTO || e == EPERM;
}

Toma RedAceptar(Toma escucha, char* quien, size_t n, char* porque, size_t np) {
    if (np > 0)
        porque[0] = '\0';
    struct sockaddr_storage dir;
    socklen_t largo;
    int fd;
    do {
        largo = sizeof dir;
        fd = accept4(static_cast<int>(escucha), reinterpret_cast<struct sockaddr*>(&dir), &largo,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (!SinCliente(errno))
            snprintf(porque, np, "%s", strerror(errno));
        return RED_NINGUNA;
    }
    // One descriptor stays free beside it, or the client goes.
    const int reserva = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (reserva < 0) {
        snprintf(porque, np, "%s", strerror(errno));
        close(fd);
        return RED_NINGUNA;
    }
    close(reserva);
    Nombre(reinterpret_cast<struct sockaddr*>(&dir), largo, quien, n);
    // Answers are small and each one is a whole reply: no waiting to fill a
    // segment.
    const int uno = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno) != 0) {
        close(fd);
        return RED_NINGUNA;
    }
    return fd;
}

long RedLeer(Toma t, char* buf, size_t n) {
    ssize_t r;
    do {
        r = recv(static_cast<int>(t), buf, n, 0);
    } while (r < 0 && errno == EINTR);
    if (r >= 0)
        return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK ? RED_ESPERA : RED_FALLO;
}

long RedEscribir(Toma t, const char* buf, size_t n) {
    ssize_t r;
    do {
        r = send(static_cast<int>(t), buf, n, MSG_NOSIGNAL);
    } while (r < 0 && errno == EINTR);
    if (r >= 0)
        return static_cast<long>(r);
    return errno == EAGAIN || errno == EWOULDBLOCK ? RED_ESPERA : RED_FALLO;
}

void RedCerrar(Toma t) {
    // As for the serial port: after EINTR the descriptor is gone already.
    if (t != RED_NINGUNA)
        close(static_cast<int>(t));
}
