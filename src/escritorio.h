// What the desktop tells the program before its window opens: where the
// user keeps its settings and how large the screen wants the panel. Each
// platform reads its own desktop (src/posix/escritorio.cpp,
// src/win32/escritorio.cpp); the arithmetic is shared (src/escritorio.cpp).
#ifndef KELVANE_ESCRITORIO_H
#define KELVANE_ESCRITORIO_H

#include <cstddef>

// Writes the settings file's path into buf: the platform's folder for a
// user's settings, then kelvane/kelvane.conf. Returns 0 when there is no
// such folder (no home), or the path does not fit, which is told on
// standard error; there is no file to read then.
int RutaAjustes(char* buf, size_t n);

// Writes the station list's path into buf: the platform's folder for a
// user's data, then kelvane/stations.csv. Returns 0 when there is no such
// folder, or the path does not fit, which is told on standard error; there
// is no list then.
int RutaEstaciones(char* buf, size_t n);

// Writes the path of the cache of the channels the receiver reported into
// buf: the platform's folder for a user's state, then kelvane/channels.csv.
// Returns 0 as RutaEstaciones does; there is no cache then.
int RutaCanales(char* buf, size_t n);

// The scale the screen asks for, 1 to 4; 1 when it says nothing.
int EscalaPantalla();

// A screen's dots per inch as a scale: divided by 96, rounded to the nearest
// whole number with halves up (144 is 2), held to 1..4. 0 for a value that
// is no resolution (0 or less, or not a number).
int EscalaDeDpi(double dpi);

#endif
