// TCP sockets for the rigctld server: one implementation per platform
// (src/posix/red.cpp on BSD sockets, src/win32/red.cpp on Winsock). Every
// socket is non-blocking, and waited on as a file event of the program's
// loop (bucle.h).
#ifndef KELVANE_RED_H
#define KELVANE_RED_H

#include <cstddef>
#include <cstdint>

// A socket: a file descriptor, or a Winsock SOCKET, which has room in the
// same integer. RED_NINGUNA is no socket (INVALID_SOCKET is ~0).
typedef intptr_t Toma;
enum { RED_NINGUNA = -1 };

// Makes the platform's sockets usable; 0, or -1 with why in porque.
int RedIniciar(char* porque, size_t n);

// Listens on host (a numeric IPv4 or IPv6 address) and port (digits).
// Returns the socket, or RED_NINGUNA with why in porque (the system's own
// words: "Address already in use").
Toma RedEscuchar(const char* host, const char* puerto, char* porque, size_t n);

// An address and a port as the lines write them: host:port, or [host]:port
// for an IPv6 host, into quien (n bytes, cut to fit); "a client" for a host
// of nullptr, a peer whose address could not be read.
void RedNombre(const char* host, const char* puerto, char* quien, size_t n);

// A client waiting on the listening socket, or RED_NINGUNA when there is
// none (or its connection failed before it was taken); quien gets its
// address and port as the lines write them (127.0.0.1:54321, [::1]:54321).
// When the system could not take it (out of descriptors, of memory)
// porque says why, in the system's words, and is empty otherwise. A client
// that would take the last free descriptor is let go with that reason, so
// that a lost serial line can always be opened again.
Toma RedAceptar(Toma escucha, char* quien, size_t n, char* porque, size_t np);

// What RedLeer and RedEscribir return besides a count of bytes.
enum { RED_ESPERA = -1, RED_FALLO = -2 };

// Reads what has come, at most n bytes: their count, 0 when the client has
// closed, RED_ESPERA when nothing is there yet, RED_FALLO after an error.
long RedLeer(Toma t, char* buf, size_t n);

// Writes what the socket takes now of n bytes: their count (maybe 0 or
// RED_ESPERA when it takes none), RED_FALLO after an error or a client
// gone. Never raises a signal.
long RedEscribir(Toma t, const char* buf, size_t n);

void RedCerrar(Toma t);

#endif
