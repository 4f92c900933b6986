// The rigctld server: Hamlib's network protocol (rigctl.h) for loggers,
// SDR programs and scripts, on a TCP port beside the panel. The panel stays
// the only owner of the serial line: the server answers from the radio
// link's values and asks the link (enlace.h) for every action. It runs on
// the program's one thread, inside the loop's wait between two ticks.
#ifndef KELVANE_RIGCTLD_H
#define KELVANE_RIGCTLD_H

#include "red.h"
#include "rigctl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Clients served at once; the next one is refused. What waits to be sent
// to one client: a client that reads nothing is dropped once it is full.
enum { RIGCTLD_CLIENTES = 8, RIGCTLD_PENDIENTE = 8192 };

enum { RIGCTLD_QUIEN_MAX = 80 };

struct ClienteRig {
    Toma toma;                     // RED_NINGUNA: a free place
    char quien[RIGCTLD_QUIEN_MAX]; // its address, for the lines that name it
    char linea[RIG_LINEA_MAX + 1];
    size_t nLinea;
    char pendiente[RIGCTLD_PENDIENTE];
    size_t nPendiente;
};

struct ServidorRig {
    Toma escucha;             // RED_NINGUNA: no server
    FILE* avisos;             // where a client refused or dropped is told
    bool esperaFallida;       // a failed wait on the sockets is told once
    uint32_t intentoAtascado; // the last write tried on a line that did not drain
    // The station list's frequency of each channel (EstadoRig's
    // frecuenciaLista), or nullptr; the program sets it, an open keeps it.
    const int32_t* frecuenciaLista;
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

// Listens where texto (of LeerEscuchaRig's form) says. Tells on avisos an
// address anyone else may reach, and a port or address that cannot be had,
// which leaves the program without the server; returns 1 when it listens.
// Later, each client refused or dropped is one line on avisos too.
int AbrirServidorRig(ServidorRig* s, const char* texto, FILE* avisos);

// Serves the clients for ms milliseconds, answering each line as it comes,
// and returns when they have passed; mostrar runs after a client changed
// what the panel shows.
void ServirRig(ServidorRig* s, int ms, void (*mostrar)());

// Closes every connection and the listening socket.
void CerrarServidorRig(ServidorRig* s);

#endif
