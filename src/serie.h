// The platform's serial ports, under the port layer (port.h): one
// implementation per platform (src/posix/port.cpp, src/win32/port.cpp).
// IniRs232, CloseRs232, ReadSerie and WriteSerie (src/port.cpp) hand every
// port but the demo receiver (demo.h) to these, which do what port.h says
// of them.
#ifndef KELVANE_SERIE_H
#define KELVANE_SERIE_H

#include "port.h"

int AbrirSerie();
int CerrarSerie();
int LeerSerie(Puerto port, char* buffer, int count);
int EscribirSerie(Puerto port, const char* buffer, int count);

#endif
