// The scan of the band, a step the loop drives: plain data, the link's
// calls for the receiver and the station list for what it finds. No SDL.
#ifndef KELVANE_ESCANEO_H
#define KELVANE_ESCANEO_H

#include "enlace.h"
#include "estaciones.h"

#include <cstdint>
#include <cstdio>

// The scan of the band: the channel it starts on remembered, "ncanal=0",
// then "buscar+" again and again; where each seek stops is a station. It
// ends when a seek lands on a station found already (the receiver has come
// round), after ESCANEO_BUSQUEDAS seeks, or when a seek brings no report
// within ESCANEO_ESPERA_MS; then it tunes back. Each step drives the
// receiver through the link's calls and reads the link's values.
// A receiver's own status pair may come between a seek sent and its
// report: a pair of the channel the seek started from is the seek's only
// when nothing else follows within ESCANEO_GRACIA_MS (a band of a single
// station).
enum { ESCANEO_BUSQUEDAS = 211, ESCANEO_ESPERA_MS = 10000 };
enum { ESCANEO_GRACIA_MS = 1000 };
enum { ESCANEO_NO, ESCANEO_A_CERO, ESCANEO_BUSCANDO };
struct Escaneo {
    int fase;        // ESCANEO_NO while no scan runs
    int32_t inicio;  // the channel to tune back to
    int busquedas;   // seeks sent
    uint32_t desde;  // the clock (ms) at the last command
    int encontradas; // stations found
    int32_t de;      // the channel the seek under way started from
    bool mismo;      // a pair of that channel came, at mismoDesde
    uint32_t mismoDesde;
    int32_t mismaFrecuencia;
    bool hallado[NCANALES];
};

// No scan.
void IniEscaneo(Escaneo* e);
// Starts a scan at ahora.
void EmpezarEscaneo(Escaneo* e, uint32_t ahora);
// One step after each read of the line and at each limit (MsEscaneo),
// at ahora: a station found goes into the
// list and gets its line on out ("Station 3: channel 12, 88.70 MHz"); the
// end tunes back and prints "Scan: N stations" or "Scan stopped: WHY".
// Returns 1 while the scan runs, 0 once it has ended.
int PasoEscaneo(Escaneo* e, ListaEstaciones* l, uint32_t ahora, FILE* out);
// Ends a scan before its time, tuned back, with why on out.
void CancelarEscaneo(Escaneo* e, const char* porque, FILE* out);

// Milliseconds from ahora until the scan's next limit, when a step is due
// though the receiver has said nothing: the seek's ESCANEO_ESPERA_MS, or
// the ESCANEO_GRACIA_MS of a pair of the channel the seek started from.
// At least 1.
int MsEscaneo(const Escaneo* e, uint32_t ahora);

#endif
