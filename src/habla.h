// What the panel says aloud, and when: the words for each change, the pace
// at which values are said, and nothing of how they are spoken. Plain data
// and a clock given by the caller, so that tests drive it without a voice,
// a window or a port. The loop owns one Habla and gives it what the panel
// shows; each text to be said goes to decir.
#ifndef KELVANE_HABLA_H
#define KELVANE_HABLA_H

#include <cstdint>

// How a text is to be said: a value cuts off an older value still being
// spoken (a newer channel makes the older one worthless); a notice (the
// search's outcome, the line, the end) waits its turn and is not cut off.
enum { HABLA_VALOR = 0, HABLA_AVISO = 1 };

// A change is said once nothing has changed for HABLA_CALMA_MS. A channel
// whose frequency has not come yet is waited for up to HABLA_FRECUENCIA_MS
// after the last change, and then said without one.
enum { HABLA_CALMA_MS = 400, HABLA_FRECUENCIA_MS = 1000, HABLA_CAP = 160 };

// What the panel shows, as the tick sees it.
struct Mostrado {
    int32_t canal;
    int32_t frecuencia;     // tenths of MHz; 0 or less: none reported
    int frecuenciaDelCanal; // 1 when frecuencia is known to be canal's
    int lineaPerdida;       // 1 while the line to the receiver is lost
    const char* puerto;     // the port in use, or nullptr with no receiver
};

struct Habla {
    void (*decir)(const char* texto, int como); // nullptr: nothing is said
    // The station's name of a channel, or nullptr; the function may be nullptr.
    const char* (*nombre)(int32_t canal);
    Mostrado visto;  // as the last tick saw it
    int hayVisto;    // 0 until the first tick
    uint32_t cambio; // the clock (ms) at the last change
    int pendiente;   // 1 while a change waits to be said
    int canalNuevo;  // 1 while the changed channel's frequency has not come
};

// Nothing seen yet; decir and nombre as given.
void IniHabla(Habla* h, void (*decir)(const char*, int), const char* (*nombre)(int32_t));

// The tick: says a change that has settled, a lost line and its return.
void HablaTick(Habla* h, const Mostrado& m, uint32_t ahora);

// The channel being typed went from antes to despues (digits, "" for none)
// by one key; canal is the channel after it. Echoes the digits, says a
// number above the channels refused, and says again a channel typed that
// was already the one tuned.
void HablaTecleo(Habla* h, const char* antes, const char* despues, int32_t canal, uint32_t ahora);

// The state on demand: channel and frequency and port, or "no receiver".
void HablaEstado(const Habla* h, const Mostrado& m);

// The search's outcome: the port found, or nullptr for none.
void HablaBusqueda(const Habla* h, const char* puerto);

// The scan: a station found, numbered from 1, and its end, stopped by the
// user or not, with the number of stations found.
void HablaEstacion(const Habla* h, int n);
void HablaFinBarrido(const Habla* h, int parado, int halladas);
// After a scan, which the ticks did not follow: m, as the panel shows it
// now, is a channel tuned back to, whose frequency is still to come (the
// last one shown is the last station's).
void HablaTrasBarrido(Habla* h, const Mostrado& m, uint32_t ahora);

// The receiver muted as the program ends.
void HablaSilencio(const Habla* h);

// The words for a channel and its frequency: "channel 12, 88.7 megahertz",
// the station's name first when there is one, without the frequency when
// frecuencia is 0 or less. Into buf of size n; returns buf.
char* HablaValores(char* buf, int n, const char* nombre, int32_t canal, int32_t frecuencia);

// The port as it is said: its last part ("ttyUSB0", "COM3").
const char* HablaPuerto(const char* puerto);

#endif
