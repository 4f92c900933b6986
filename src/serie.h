// The platform's serial ports, under the port layer (port.h): one
// implementation per platform (src/posix/port.cpp, src/win32/port.cpp).
// They are the port layer's table of ports while the demo receiver (demo.h)
// is off, and do what port.h says of that table's calls.
#ifndef KELVANE_SERIE_H
#define KELVANE_SERIE_H

#include "bucle.h"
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

// A byte's time on the line at 9600 baud, 8N1 (ten bits), in microseconds:
// bytes queued in a port beyond what a write's time-out lets out make that
// write a time-out at once.
enum { BYTE_US = 1042 };

// How long a close waits at most for the bytes still queued to leave before
// it gives the line its old settings back: a speed changed under them would
// garble them, the mute at the end first of all.
enum { CIERRE_ESPERA_MS = 1000 };

// What errnoApertura holds after AbrirSerie let go of a name that opened
// but has no line settings, a file or a device of another kind: a code of
// the system's own that no open gives (ENOTTY on POSIX, and on Windows
// ERROR_NOT_SUPPORTED, since GetCommState's own error there names no
// cause).
extern const int NO_ES_SERIE;

// Opens and sets the line of the device at ruta (RutaPuerto's; an empty one
// is a device that does not exist). Returns the port, or PUERTO_NINGUNO with
// the reason in *motivo (0 after a successful open); a device whose line
// could not be set is closed again. The line's settings as the open found
// them are kept, and CerrarSerie gives them back; a line that was never set
// is closed as it is.
Puerto AbrirSerie(const char* ruta, int* motivo);
int CerrarSerie(Puerto puerto);
int LeerSerie(Puerto puerto, char* buffer, int count);
int EscribirSerie(Puerto puerto, const char* buffer, int count, int* escritos);
int HaySerie(Puerto puerto, int ms);
int SeguirSerie(Puerto puerto, const char* buffer, int count, int* escritos);
void VaciarSerie(Puerto puerto);
// What the loop waits on for the port's bytes (a FUENTE_DESCRIPTOR): the
// descriptor itself on POSIX; on Windows an event that is set once a byte
// has come or the line failed, and stays set until a read finds nothing.
// The same while the port is open.
Fuente FuenteSerie(Puerto puerto);

#endif
