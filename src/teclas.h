// The keys and the clicks: one table of every key the panel knows and what
// each does (src/teclas.cpp), the buttons' actions, and the channel or
// frequency being typed. The loop hands every key and mouse button here.
#ifndef KELVANE_TECLAS_H
#define KELVANE_TECLAS_H

#include "escaneo.h"
#include "estaciones.h"
#include "habla.h"
#include "tecleo.h"

#include <SDL.h>
#include <cstdint>

// What the keys and clicks act on besides the link and the panel.
struct Mando {
    int recordado;               // the button the last press hit, or -1
    int soltando;                // 1 while the release's redraw is due
    uint32_t soltarEn;           // when it is due, in SDL ticks
    Tecleo tecleo;               // the channel or frequency being typed
    ListaEstaciones* estaciones; // the station list, or nullptr
    Escaneo escaneo;             // the scan of the band (s)
    Habla* habla;                // what the panel says (i, the typing)
};

// What an event leaves the loop to do.
enum { SEGUIR, CERRAR, TERMINAR };

void IniMando(Mando* m, ListaEstaciones* estaciones, Habla* habla);

// What the panel shows, as the speech is told it.
Mostrado LoMostrado();

// A key down and up. Escape is the loop's own.
int TeclaAbajo(Mando* m, SDLKey tecla);
void TeclaArriba(Mando* m, SDLKey tecla);

// Up (paso 1) and Down (-1): the next or the previous station of the list,
// as the desktop's media controls ask for them too.
int Estacion(Mando* m, int paso);

// A mouse button down at (x, y) of the window, and any mouse button up.
int RatonAbajo(Mando* m, int x, int y);
void RatonArriba(Mando* m);

// The buttons are drawn released again SOLTAR_MS after the release of a
// press, so that a short click is seen. The loop waits for that moment
// (MsHastaSoltar: -1 when nothing is due) and draws it (SoltarVencido),
// answering its clients meanwhile.
enum { SOLTAR_MS = 100 };
int MsHastaSoltar(const Mando* m, uint32_t ahora);
void SoltarVencido(Mando* m, uint32_t ahora);

// Drops what was typed once it has been left alone too long, at ahora.
void CaducarTecleo(Mando* m, uint32_t ahora);

// Between the steps of the search at start: returns 1 when a request to
// end (a close, a signal, Escape) is to stop it; the other events wait.
int AtenderBusqueda();

#endif
