// Files that the program opens by a name it was given (the settings file,
// the demo's log), opened so that no kind of file can hold the start-up: a
// FIFO with nobody at the other end, a device that never ends or never
// answers. One implementation per platform (src/posix/archivo.cpp,
// src/win32/archivo.cpp).
#ifndef KELVANE_ARCHIVO_H
#define KELVANE_ARCHIVO_H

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

#endif
