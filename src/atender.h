// The program's loop: one wait on everything it serves (the window, the
// receiver's line, the rigctld server and its clients, a request to end)
// and its timers (the tick, the release's redraw, the typing's expiry,
// the scan's limits, the demo receiver's next byte, the reopen of a lost
// line), and what it does
// when each is ready.
#ifndef KELVANE_ATENDER_H
#define KELVANE_ATENDER_H

#include "bucle.h"
#include "estaciones.h"
#include "habla.h"
#include "mpris.h"
#include "port.h"
#include "rigctld.h"
#include "teclas.h"

struct Programa {
    Bucle bucle;
    Mando mando;
    ServidorRig* servidor;
    Habla* habla;
    ListaEstaciones* estaciones;
    int fin;             // SEGUIR until the loop is to end, then CERRAR or TERMINAR
    bool buscando;       // the search at start runs: the events wait in SDL's queue
    Fuente fuentePuerto; // the open port's source that the loop waits on (FuentePuerto)
    bool mpris;          // the desktop's media controls, where a session bus is
    OrdenesMpris ordenes;
    // The timers that come and go, or 0.
    int demo;
    int soltar;
    int tecleo;
    int escaneo;
    int reabrir;
};

// The tick's pace: MiTimer runs this often.
enum { TICK_MS = 200 };

// The loop with the window and the requests to end in it, before the
// search. The program, the server, the speech and the list live as long
// as the program.
void IniPrograma(Programa* p, ServidorRig* s, Habla* h, ListaEstaciones* l);

// The search at start (SearchPort), its waits the loop's: Escape, the
// window's close and a request to end stop it at once.
int BuscarEnBucle(Programa* p, void (*probando)(const char* puerto));

// Runs the loop from the search's end on, the port, the server, the
// session bus (with p->mpris) and the tick in it, until a way out: returns
// CERRAR or TERMINAR.
int CorrerPrograma(Programa* p);

#endif
