// The folder of the program's own file, which the platform knows
// (src/posix/carpeta.cpp, src/win32/carpeta.cpp).
#ifndef KELVANE_CARPETA_H
#define KELVANE_CARPETA_H

#include <cstddef>

// Writes the folder of the running program into ruta, with its separator at
// the end, as a path that fopen and SDL take. Returns 1, or 0 when the
// platform cannot tell or the path does not fit; ruta is then empty.
int CarpetaPrograma(char* ruta, size_t tam);

#endif
