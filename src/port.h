// The serial port layer. Only port_posix.cpp knows the operating system's terminal
// interface; everything else talks to the receiver through these calls.
#ifndef KELVANE_PORT_H
#define KELVANE_PORT_H

#include <cstddef>

// An open port is a file descriptor; PUERTO_NINGUNO is no port.
typedef int Puerto;
enum { PUERTO_NINGUNO = -1 };

extern Puerto hSerial;

// Read results of ReadSerie.
enum { LEIDO_OK = 1, LEIDO_NADA = -2, LEIDO_ERROR = -1 };

int IniRs232();
int CloseRs232();
int ReadSerie(Puerto port, char* buffer, int count);
int WriteSerie(Puerto port, const char* buffer, int count);
void PrintSerial(const char* text);
void DelayMs(int ms);

// The device behind a port name: $KELVANE_PORT_DIR/comN when that variable is
// set, else the Linux device the name stands for. Writes an empty string when
// the name has no device. After NombrarDispositivo the device named there is
// its own port name, given back as it is, and no other name has a device.
void RutaPuerto(const char* name, char* path, size_t size);

// The one device the user named (--port), or nullptr for the port names.
// The pointer is kept, not the text.
void NombrarDispositivo(const char* device);

// Why the last IniRs232 could not open its device: the errno of the failed
// open (ENOENT for a device that does not exist), or 0 after a successful one.
extern int errnoApertura;

#endif
