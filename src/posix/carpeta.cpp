// The program's folder on Linux, from the kernel's link to the running file:
// the real file, whatever link or PATH entry it was started through.
#include "carpeta.h"

#include <unistd.h>

int CarpetaPrograma(char* ruta, size_t tam) {
    if (tam == 0)
        return 0;
    ruta[0] = '\0';
    const ssize_t n = readlink("/proc/self/exe", ruta, tam);
    // A path that filled the buffer may have been cut short.
    if (n <= 0 || static_cast<size_t>(n) >= tam) {
        ruta[0] = '\0';
        return 0;
    }
    ssize_t fin = n;
    while (fin > 0 && ruta[fin - 1] != '/')
        fin--;
    ruta[fin] = '\0';
    return fin > 0 ? 1 : 0;
}
