// The rigctld server: Hamlib's network protocol (rigctl.h) for loggers,
// SDR programs and scripts, on a TCP port beside the panel. The panel stays
// the only owner of the serial line: the server answers from the radio
// link's values and asks the link (enlace.h) for every action. It runs on
// the program's one thread, inside the loop's wait between two ticks.
#ifndef KELVANE_RIGCTLD_H
#define KELVANE_RIGCTLD_H

#include "bucle.h"
#include "red.h"
#include "rigctl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Clients served at once; when all places are taken, a new one takes the
// place of the one silent longest, once that one has been silent for
// RIGCTLD_CALLADO_MS, and is refused else. What waits to be sent to one
// client: past RIGCTLD_ALTO nothing more of it is read until its answers
// drain, and it is dropped when it reads nothing for RIGCTLD_SORDO_MS
// meanwhile. What it sent and was not handled yet waits in RIGCTLD_ENTRADA;
// a line left unfinished for RIGCTLD_LINEA_MS closes its connection.
enum {
    RIGCTLD_CLIENTES = 32,
    RIGCTLD_PENDIENTE = 8192,
    RIGCTLD_ALTO = RIGCTLD_PENDIENTE - RIG_RESPUESTA_MAX,
    RIGCTLD_ENTRADA = 4096,
};
enum {
    RIGCTLD_CALLADO_MS = 10 * 60 * 1000,
    RIGCTLD_SORDO_MS = 5000,
    RIGCTLD_LINEA_MS = 10000,
};

enum { RIGCTLD_QUIEN_MAX = 80 };

struct ServidorRig;

struct ClienteRig {
    ServidorRig* servidor;         // the server it belongs to
    Toma toma;                     // RED_NINGUNA: a free place
    char quien[RIGCTLD_QUIEN_MAX]; // its address, for the lines that name it
    char entrada[RIGCTLD_ENTRADA]; // what it sent, not handled yet
    size_t nEntrada;
    char pendiente[RIGCTLD_PENDIENTE];
    size_t nPendiente;
    uint32_t oido;       // when it last sent something
    uint32_t lineaDesde; // since when the line at the head of entrada waits
    uint32_t leyendo;    // when it last read, or had room for more answers
    bool fin;            // it has closed its side: its last lines, then close
};

// The server's own lines, each kind at most once a second; those left
// unsaid are counted and the count told after the second.
enum { AVISO_RECHAZO, AVISO_CIERRE, RIGCTLD_AVISOS };
struct AvisoRig {
    uint32_t cuando; // when the last one was told
    bool dicho;      // one was told
    int callados;    // left unsaid since
};

struct ServidorRig {
    Toma escucha;       // RED_NINGUNA: no server
    FILE* avisos;       // where a client refused or dropped is told
    bool esperaFallida; // a failed wait on the sockets is told once
    // A client that could not be taken (out of descriptors) is told once;
    // the listener is then left alone until escuchaHasta.
    bool aceptarFallido;
    uint32_t escuchaHasta;
    uint32_t intentoAtascado; // the last write tried on a line that did not drain
    AvisoRig aviso[RIGCTLD_AVISOS];
    // The station list's frequency of each channel (EstadoRig's
    // frecuenciaLista), or nullptr; the program sets it, an open keeps it.
    const int32_t* frecuenciaLista;
    // While the program scans the band, what would tune is refused (RPRT -9).
    bool ocupado;
    // How the clients are answered (EstadoRig's opciones): the program sets
    // them, an open keeps them.
    int opciones;
    // The loop whose file events the sockets are (VigilarRig), or nullptr,
    // and what runs after a client changed what the panel shows.
    Bucle* bucle;
    void (*mostrar)();
    ClienteRig clientes[RIGCTLD_CLIENTES];
};

// Where --rigctld and the settings' rigctld say to listen: [ADDR:]PORT, a
// bare port on 127.0.0.1, ADDR IPv4 or [IPv6], PORT 1 to 65535.
enum { RIGCTLD_HOST_MAX = 64, RIGCTLD_PUERTO_MAX = 6 };
struct EscuchaRig {
    char host[RIGCTLD_HOST_MAX];
    char puerto[RIGCTLD_PUERTO_MAX];
};
// Reads texto into *e; 0 for a value of that form, -1 else.
int LeerEscuchaRig(const char* texto, EscuchaRig* e);

// A server that listens nowhere.
void IniServidorRig(ServidorRig* s);

// Listens where texto (of LeerEscuchaRig's form) says, on a server that
// IniServidorRig has set up. Tells on avisos an
// address anyone else may reach, and a port or address that cannot be had,
// which leaves the program without the server; returns 1 when it listens.
// Later, each client refused or dropped is one line on avisos too.
int AbrirServidorRig(ServidorRig* s, const char* texto, FILE* avisos);

// Makes the listener and every client file events of the loop b: each
// socket is read or written as the loop finds it ready, and a client
// taken later joins the loop. mostrar runs after a client changed what the
// panel shows. Returns 0, or -1 when the loop had no room for a socket.
int VigilarRig(ServidorRig* s, Bucle* b, void (*mostrar)());
// Takes the sockets out of their loop again.
void DejarRig(ServidorRig* s);
// A pass over the clients, for the loop to run before each wait: every
// client's questions first, so that no f waits behind another client's
// write to the receiver, then at most one command that writes to the
// receiver from each, so that none holds up the others, the keys or the
// tick; the time limits, and what each socket waits for from now on.
// Returns 1 when lines are left for the next pass, which is then to come
// at once.
int PasoRig(ServidorRig* s);

// Serves the clients for ms milliseconds, on a loop of its own, answering each line as it comes,
// and returns when they have passed, after one pass over them at least
// (with ms 0, one that waits for nothing); mostrar runs after a client changed
// what the panel shows. Each pass over the clients takes at most one
// command that writes to the receiver from each, so that none holds up
// the others, the keys or the tick.
void ServirRig(ServidorRig* s, int ms, void (*mostrar)());

// Closes every connection and the listening socket.
void CerrarServidorRig(ServidorRig* s);

#endif
