// The serial port layer. Only src/posix/port.cpp (termios) and
// src/win32/port.cpp (COM handles) know the operating system's serial
// interface; everything else talks to the receiver through these calls,
// which reach the demo receiver (demo.h) instead once it is chosen.
#ifndef KELVANE_PORT_H
#define KELVANE_PORT_H

#include "bucle.h"

#include <cstddef>
#include <cstdint>

// An open port: a file descriptor, or a Windows HANDLE, which has room in
// the same integer. PUERTO_NINGUNO is no port (INVALID_HANDLE_VALUE is -1).
typedef intptr_t Puerto;
enum { PUERTO_NINGUNO = -1 };

extern Puerto hSerial;

// The name of the port that IniRs232 opens; the radio link (enlace.h)
// chooses it.
extern const char* MODEMDEVICE;

// Read results of ReadSerie.
enum { LEIDO_OK = 1, LEIDO_NADA = -2, LEIDO_ERROR = -1 };

// Write results of WriteSerie and PrintSerial: the port took every byte;
// the write failed (no port, a line gone); the port took only part of them,
// or none because the bytes it already holds could not leave within the
// write's time-out, a line that does not drain.
enum { ESCRITO_OK = 1, ESCRITO_ERROR = -1, ESCRITO_TARDE = -2 };

// The longest line PrintSerial finishes after a time-out (see there).
enum { RESTO_CAP = 64 };

int IniRs232();
// Closes the open port, giving its line back the settings it had before
// the open.
int CloseRs232();
int ReadSerie(Puerto port, char* buffer, int count);
// Puts into the port what it takes now, without waiting for the bytes to
// leave: the port's own buffer is the queue. A write behind more bytes than
// its time-out (serie.h) lets out at 9600 baud is a time-out at once.
int WriteSerie(Puerto port, const char* buffer, int count);
// Writes a line to the open port, as WriteSerie does. A line that the port
// took only part of is finished before the next one: the receiver reads
// whole lines, and the next command glued to half a line would be lost.
// Until the rest has gone, every line fails as that write does and is not
// written. A rest longer than RESTO_CAP is cut to a lone line end, which the
// receiver reads as one line it does not know.
int PrintSerial(const char* text);
// 1 while the rest of a line waits to be written, else 0: the loop then
// waits for the port to be writable too, and calls SeguirSalida.
int SalidaPendiente();
// Puts into the port what it takes now of the rest of a line, with no
// time-out of its own and no message: ESCRITO_OK once no rest waits (none
// did, or it has all gone), ESCRITO_TARDE while some still waits,
// ESCRITO_ERROR when the write failed, which forgets the rest.
int SeguirSalida();
// Drops what has not been sent: the rest of a line and the bytes the port
// holds. For the way out, so that the mute goes first whatever the line
// holds; the close after it waits for the mute to leave.
void VaciarSalida();
// Whether a read of port would return without waiting for the receiver,
// waiting at most ms for that: 1 when bytes are there, or when the line is
// gone or failed or no port is open (which the read then tells), else 0.
int HayLectura(Puerto port, int ms);
// What the loop waits on for the open port's bytes (serie.h's FuenteSerie),
// or FUENTE_NINGUNA for the demo receiver's ports and no port.
Fuente FuentePuerto(Puerto port);

// The ports that the calls above reach: the platform's serial ports
// (serie.h) or the demo receiver's (demo.h). abrir takes a port name and
// gives the port, or PUERTO_NINGUNO and the reason, as errnoApertura has it.
// escribir is WriteSerie's, and tells on standard output a write that timed
// out or failed; seguir puts what the port takes now, with no time-out and
// no message; both tell in *escritos how many of the bytes the port took,
// whatever their result. vaciar drops the bytes the port holds.
struct Puertos {
    Puerto (*abrir)(const char* nombre, int* motivo);
    int (*cerrar)(Puerto puerto);
    int (*leer)(Puerto puerto, char* buffer, int count);
    int (*escribir)(Puerto puerto, const char* buffer, int count, int* escritos);
    int (*hay)(Puerto puerto, int ms);
    int (*seguir)(Puerto puerto, const char* buffer, int count, int* escritos);
    void (*vaciar)(Puerto puerto);
};

// Makes puertos (kept as a pointer) the ports of every later call; nullptr
// gives the platform's serial ports back. The port open now is closed first.
void ElegirPuertos(const Puertos* puertos);

// The device behind a port name, or an empty string when it has none. On
// Linux: $KELVANE_PORT_DIR/comN when that variable is set, else the device
// the name stands for; after NombrarDispositivo the device named there is
// its own port name, given back as it is, and no other name has a device. On
// Windows the name is the device, but a COM name that the user named as
// Windows users write it (COM15, any case) is \\.\COM15: the form that
// reaches the ports above COM9 too.
void RutaPuerto(const char* name, char* path, size_t size);

// A device as this platform's users name it, for the help's --port example.
extern const char* const EJEMPLO_PUERTO;

// The one device the user named (--port), or nullptr for the port names.
// The pointer is kept, not the text.
void NombrarDispositivo(const char* device);

// The device that NombrarDispositivo gave, or nullptr.
const char* DispositivoNombrado();

// Why the last IniRs232 could not open its device or set its line, in the
// system's own code (errno on Linux, ENOENT for a device that does not
// exist, ENOTTY for one that is no serial line; GetLastError on Windows), or
// 0 after a successful open. A port whose line could not be set is closed
// again.
extern int errnoApertura;

// Whether the code errnoApertura had says that the device does not exist.
int AperturaAusente(int code);

// Tells on standard error why the port name could not be opened, given the
// code errnoApertura had; says nothing for a port that does not exist.
void ExplicarApertura(const char* name, int code);

#endif
