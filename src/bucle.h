// The program's one loop: file events and time events, and one wait for
// all of them, as redis's ae has it. Whatever the program waits for (the
// window system, the receiver's line, the rigctld listener and its
// clients, a request to end, the console) is a file event here, and every
// delay is a timer; nothing else in the program sleeps or polls. The wait
// itself is each platform's (src/posix/bucle.cpp, src/win32/bucle.cpp).
#ifndef KELVANE_BUCLE_H
#define KELVANE_BUCLE_H
#include <cstdint>

// What is waited on: a file descriptor on POSIX; on Windows a HANDLE or a
// SOCKET, which have room in the same integer.
typedef intptr_t Fuente;
enum { FUENTE_NINGUNA = -1 };

// The kinds of source, for the platform's wait. On POSIX every kind but
// FUENTE_VENTANA without a connection is a descriptor polled as it is. On
// Windows a socket is waited on through an event of its own
// (WSAEventSelect), an event or other waitable handle as it is, and the
// window is the thread's message queue (QS_ALLINPUT), whatever its Fuente.
enum {
    FUENTE_DESCRIPTOR, // a descriptor, or on Windows a waitable handle
    FUENTE_TOMA,       // a socket (red.h's Toma)
    FUENTE_VENTANA,    // the window system's connection, or none
};

// What a file event waits for, and what the wait found.
enum { BUCLE_LEER = 1, BUCLE_ESCRIBIR = 2 };

// A file event's callback: listo is what the wait found (BUCLE_LEER for
// a source that can be read, has hung up or failed; BUCLE_ESCRIBIR).
typedef void (*AlListo)(void* datos, int listo);
// A timer's callback: returns the milliseconds until it runs again, or
// BUCLE_NO_MAS to be done with.
enum { BUCLE_NO_MAS = -1 };
typedef int (*AlVencer)(void* datos);

enum { BUCLE_FUENTES = 48, BUCLE_TIEMPOS = 24 };

struct EventoFuente {
    Fuente fuente;
    int tipo;    // FUENTE_DESCRIPTOR, FUENTE_TOMA or FUENTE_VENTANA
    int mascara; // BUCLE_LEER | BUCLE_ESCRIBIR; 0 keeps it without waiting on it
    AlListo alListo;
    void* datos;
};

struct EventoTiempo {
    int id; // 0: a free place
    uint32_t cuando;
    AlVencer alVencer;
    void* datos;
};

struct Bucle {
    EventoFuente fuentes[BUCLE_FUENTES];
    int nFuentes;
    EventoTiempo tiempos[BUCLE_TIEMPOS];
    int ultimoId;
    // The clock of the timers: RelojMs (reloj.h), or a test's own.
    uint32_t (*reloj)();
    // Runs right before each wait; returns 1 when something is ready
    // already that the wait would not see (events SDL read from the
    // connection and keeps in its own queue), and the wait is then 0 ms.
    int (*antesDeEsperar)(void* datos);
    void* datosAntes;
    bool parar;
};

// An empty loop on the clock given.
void IniBucle(Bucle* b, uint32_t (*reloj)());
// Waits on fuente for what mascara says, calling alListo with datos when
// it is ready. Returns 0, or -1 when the loop has no room for another.
int BucleVigilar(Bucle* b, Fuente fuente, int tipo, int mascara, AlListo alListo, void* datos);
// What an event already watched waits for from now on.
void BucleCambiar(Bucle* b, Fuente fuente, int mascara);
// Stops waiting on fuente; safe inside fuente's own callback, and for a
// source never watched.
void BucleOlvidar(Bucle* b, Fuente fuente);
// Runs alVencer with datos ms from now. Returns its id (above 0), or -1
// when the loop has no room for another.
int BucleTemporizador(Bucle* b, int ms, AlVencer alVencer, void* datos);
// Cancels the timer id; safe inside its own callback, and for an id that
// has run out already.
void BucleCancelar(Bucle* b, int id);
// Milliseconds until the nearest timer (0 when one is due), or -1 for none.
int BucleProximo(const Bucle* b);
// One wait, at most maxMs (-1: until something is ready), then every file
// event found ready and every timer due, in the order of their times.
// Returns how many callbacks ran, or -1 when the wait failed.
int BuclePaso(Bucle* b, int maxMs);
// Passes until BucleParar, or until a wait fails.
void BucleCorrer(Bucle* b);
void BucleParar(Bucle* b);

// The platform's one wait: at most ms (-1: no limit) for the n sources,
// each for what its mascara says; listo[i] gets what was found of each.
// Returns how many are ready, 0 when the time ran out or a signal came,
// -1 after an error.
int EsperarFuentes(const EventoFuente* f, int n, int* listo, int ms);
#endif
