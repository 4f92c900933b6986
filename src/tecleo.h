// A channel number typed on the keyboard, or with a point a frequency in
// MHz: the digits as they come, until Enter takes the number or it is left
// alone too long. Plain data and the
// arithmetic on it; the loop owns one and feeds it the keys and the clock.
#ifndef KELVANE_TECLEO_H
#define KELVANE_TECLEO_H

#include <cstdint>

// Four digits show whole in the channel box, and a number of four is
// already above every channel: a fifth digit changes nothing that matters.
// A frequency has a point and at most two decimals ("104.30").
enum { TECLEO_DIGITOS = 4, TECLEO_DECIMALES = 2, TECLEO_ESPERA_MS = 3000 };
enum { TECLEO_CAP = TECLEO_DIGITOS + 1 + TECLEO_DECIMALES + 1 };

struct Tecleo {
    char texto[TECLEO_CAP]; // the digits typed, without leading zeros; "" for none
    uint32_t ultimo;        // the clock (ms) at the last digit or Backspace
};

// Nothing typed.
void OlvidarTecleo(Tecleo* t);

// Adds the digit d (0 to 9) typed at ahora. A zero before any other digit
// stays alone ("0", not "00"); a digit past TECLEO_DIGITOS is let go.
void TeclearDigito(Tecleo* t, int d, uint32_t ahora);

// Adds the point of a frequency typed at ahora; a first point alone is
// "0.". A second point is let go.
void TeclearPunto(Tecleo* t, uint32_t ahora);

// 1 while what is typed has a point: a frequency, not a channel.
int EsFrecuencia(const Tecleo* t);

// Takes back the last digit typed, at ahora. Returns 0 when nothing was
// typed, so that Backspace then does nothing.
int BorrarDigito(Tecleo* t, uint32_t ahora);

// 1 while digits are typed.
int HayTecleo(const Tecleo* t);

// 1 when the digits typed have been left alone TECLEO_ESPERA_MS or more at
// ahora (the clock may wrap).
int TecleoCaducado(const Tecleo* t, uint32_t ahora);

// The number typed, or -1 when nothing is or it is a frequency.
int32_t NumeroTecleado(const Tecleo* t);

#endif
