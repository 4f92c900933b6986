// The desktop's media controls: the panel on the session bus as an MPRIS
// player (the Media Player Remote Interfacing interface of freedesktop.org), so
// that the desktop's media widgets, the keyboard's media keys and a phone
// through KDE Connect change the station and mute the receiver. The bus is
// one more file event and timer of the program's one loop, and nothing
// waits on it. One implementation per platform: src/posix/mpris.cpp on
// sd-bus, src/win32/mpris.cpp, which has no bus and does nothing.
#ifndef KELVANE_MPRIS_H
#define KELVANE_MPRIS_H

#include "bucle.h"

#include <cstdint>

// PlaybackStatus: no receiver, muted until a volume key, the line up.
enum { MPRIS_PARADO, MPRIS_PAUSA, MPRIS_SONANDO };

// What the player tells the bus.
struct EstadoMpris {
    int32_t canal;
    int32_t frecuencia; // in tenths of MHz, 1043 for 104.3
    const char* nombre; // the station's name, or nullptr
    int estado;         // MPRIS_PARADO, MPRIS_PAUSA or MPRIS_SONANDO
    // false while a channel is sent and its frequency not yet reported:
    // the metadata told stays the last settled one meanwhile
    bool asentado;
};

// What the bus's clients ask of the program, each with datos.
struct OrdenesMpris {
    void (*estacion)(void* datos, int paso); // Next (1) and Previous (-1)
    void (*silenciar)(void* datos);          // Pause and Stop
    void (*salir)(void* datos);              // Quit
    void (*elevar)(void* datos);             // Raise
    void* datos;
};

// Joins the session bus, where there is one, and asks for the player's
// name (org.mpris.MediaPlayer2.kelvane, else that with .instanceN after
// it), with the bus's descriptor in b. Returns 1 when the bus is there,
// 0 when there is none, and then nothing is said. o lives as long as the
// program.
int AbrirMpris(Bucle* b, const OrdenesMpris* o);

// Before each wait of the loop: what the bus brought, a change of e told
// to the bus's clients, and what the loop is to wait for the bus.
void PasoMpris(Bucle* b, const EstadoMpris* e);

// Leaves the bus, what was written to it sent first.
void CerrarMpris(Bucle* b);

#endif
