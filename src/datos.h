// Where the program's pictures and font are found: the working folder
// first, then the folder of the program's own file, then the data folder of
// an installation (the program's folder and KELVANE_DATOS, a path relative
// to it that the build sets).
#ifndef KELVANE_DATOS_H
#define KELVANE_DATOS_H

#include <cstddef>

// Writes into ruta the path of the file nombre in the first of those
// folders that has it, and returns 1. When none has it, or a path does not
// fit, ruta is nombre itself and the result 0: opening it fails as in the
// working folder.
int RutaDato(const char* nombre, char* ruta, size_t tam);

// For an asset that could not be loaded, after the program's own line: says
// on standard error where it was looked for (or, for a file that is there
// but did not load, the file and the reason), and shows the line and that
// to a user who has no console to read them on (AvisarArranque).
void FaltaDato(const char* nombre, const char* linea, const char* motivo);

#endif
