// Files that the program opens by a name it was given (the settings file,
// the demo's log), opened so that no kind of file can hold the start-up: a
// FIFO with nobody at the other end, a device that never ends or never
// answers. One implementation per platform (src/posix/archivo.cpp,
// src/win32/archivo.cpp).
#ifndef KELVANE_ARCHIVO_H
#define KELVANE_ARCHIVO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// How AbrirArchivo opens its file.
enum { ARCHIVO_LEER, ARCHIVO_ESCRIBIR };

// Opens ruta without waiting: to read (binary) or to write (binary, made
// empty, created when missing). Only a regular file is opened, and, when
// terminal is 1, a terminal too. Returns the stream, or nullptr with the
// system's code in *motivo (errno on every platform), NO_ES_ARCHIVO for a
// file of another kind.
FILE* AbrirArchivo(const char* ruta, int modo, int terminal, int* motivo);

// *motivo of AbrirArchivo for what opened, or would have, but is no regular
// file (nor a terminal, where one was allowed): a code of the system's own
// that an open of a file never gives.
extern const int NO_ES_ARCHIVO;

// The characters that part the folders of a path on the platform.
extern const char* const SEPARADORES_RUTA;

// Makes the folder ruta, for the user alone where the platform has such
// rights. Returns 0 when it is there afterwards, else -1 with errno.
int CrearCarpeta(const char* ruta);

// Puts the file de in place of a, in one step, a replaced whole or not at
// all. Returns 0, or -1 with errno.
int ReemplazarArchivo(const char* de, const char* a);

// A new file beside ruta, named after it, open to write: made only where
// no name was, so that no file or link planted there is ever written
// through. Its name goes into nombre (tam bytes). Returns the stream, or
// nullptr with errno's code in *motivo.
FILE* CrearTemporal(const char* ruta, char* nombre, size_t tam, int* motivo);

// Makes the file ruta where no name was, empty. Returns 0, or -1 with errno
// (EEXIST where something is there, a link too).
int CrearNuevo(const char* ruta);

// The file that ruta names once every link on the way is followed, into
// destino (tam bytes): ruta itself when it is no link, and the link's
// target when that is not there yet. Returns 0, or -1 with errno.
int SeguirEnlace(const char* ruta, char* destino, size_t tam);

// Holds every writer of the file ruta that takes this lock too (another
// panel's) until SoltarBloqueo; waits for the one holding it. Returns the
// lock, or -1 when it cannot be had, which leaves the write unguarded.
intptr_t Bloquear(const char* ruta);
void SoltarBloqueo(intptr_t bloqueo);

#endif
