// The platform's serial ports, under the port layer (port.h): one
// implementation per platform (src/posix/port.cpp, src/win32/port.cpp).
// IniRs232, CloseRs232, ReadSerie and WriteSerie (src/port.cpp) hand every
// port but the demo receiver (demo.h) to these, which do what port.h says
// of them.
#ifndef KELVANE_SERIE_H
#define KELVANE_SERIE_H

#include "port.h"

// Time-outs, in milliseconds, that every port keeps, as a Windows port with
// these settings has them: a read of n bytes waits at most n * multiplier +
// constant in all and at most the interval between two bytes; a write gives
// up after the same kind of sum. The demo receiver's line keeps them too.
enum {
    LECTURA_INTERVALO_MS = 20,
    LECTURA_MULTIPLICADOR_MS = 2,
    LECTURA_CONSTANTE_MS = 50,
    ESCRITURA_MULTIPLICADOR_MS = 2,
    ESCRITURA_CONSTANTE_MS = 50,
};

int AbrirSerie();
int CerrarSerie();
int LeerSerie(Puerto port, char* buffer, int count);
int EscribirSerie(Puerto port, const char* buffer, int count);

#endif
