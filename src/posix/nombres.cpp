// The port names on Linux: which device each name stands for, and what to
// tell the user about one that did not open.
#include "legible.h"
#include "serie.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

// Linux devices for the port names: USB adapters first, since that is what a
// receiver is plugged into today, then the motherboard's own UARTs.
// clang-format off
static const struct {
    const char* nombre; /* port name, lower case, without \\.\ */
    const char* ruta;   /* device */
} dispositivos[] = {
    /* nombre   ruta */
    { "com1",   "/dev/ttyUSB0" },
    { "com2",   "/dev/ttyUSB1" },
    { "com3",   "/dev/ttyUSB2" },
    { "com4",   "/dev/ttyUSB3" },
    { "com5",   "/dev/ttyACM0" },
    { "com6",   "/dev/ttyACM1" },
    { "com7",   "/dev/ttyACM2" },
    { "com8",   "/dev/ttyACM3" },
    { "com9",   "/dev/ttyS0"   },
    { "com10",  "/dev/ttyS1"   },
    { "com11",  "/dev/ttyS2"   },
    { "com12",  "/dev/ttyS3"   },
    { nullptr,  nullptr        },
};
// clang-format on

const char* const EJEMPLO_PUERTO = "/dev/serial/by-id/usb-...";

void RutaPuerto(const char* name, char* path, size_t size) {
    if (size == 0)
        return;
    path[0] = '\0';
    // A device named on the command line leaves KELVANE_PORT_DIR and the
    // table above out of play, so that nothing else is ever opened.
    const char* nombrado = DispositivoNombrado();
    if (nombrado != nullptr) {
        if (strcmp(name, nombrado) == 0) {
            int r = snprintf(path, size, "%s", name);
            if (r < 0 || static_cast<size_t>(r) >= size)
                path[0] = '\0';
        }
        return;
    }
    if (strncmp(name, "\\\\.\\", 4) == 0)
        name += 4;

    char corto[16];
    size_t n = 0;
    for (; name[n] != '\0'; n++) {
        if (n + 1 >= sizeof corto)
            return; // no port has a name this long
        corto[n] = static_cast<char>(tolower(static_cast<unsigned char>(name[n])));
    }
    corto[n] = '\0';

    const char* dir = getenv("KELVANE_PORT_DIR");
    if (dir != nullptr) {
        int r = snprintf(path, size, "%s/%s", dir, corto);
        if (r < 0 || static_cast<size_t>(r) >= size)
            path[0] = '\0';
        return;
    }
    for (int i = 0; dispositivos[i].nombre != nullptr; i++) {
        if (strcmp(dispositivos[i].nombre, corto) == 0) {
            snprintf(path, size, "%s", dispositivos[i].ruta);
            return;
        }
    }
}

// What kind of file the path is, as the start of a message.
static const char* QueEs(const char* ruta) {
    struct stat st;
    if (stat(ruta, &st) != 0)
        return "";
    if (S_ISREG(st.st_mode))
        return "a regular file, ";
    if (S_ISFIFO(st.st_mode))
        return "a FIFO, ";
    if (S_ISSOCK(st.st_mode))
        return "a socket, ";
    if (S_ISCHR(st.st_mode))
        return "a character device, ";
    if (S_ISBLK(st.st_mode))
        return "a block device, ";
    return "";
}

int AperturaAusente(int code) {
    return code == ENOENT || code == ENOTDIR;
}

void ExplicarApertura(const char* name, int code) {
    char ruta[4096];
    RutaPuerto(name, ruta, sizeof ruta);
    // A device the user named is its own port name, and one that does not
    // exist is worth a word too, since the user expected it there.
    const bool nombrado = strcmp(name, ruta) == 0;
    if (code == 0 || (!nombrado && AperturaAusente(code)))
        return;
    static char nombre[LEGIBLE_CAP];
    static char cual[2 * LEGIBLE_CAP + 4];
    Legible(name, nombre, sizeof nombre);
    if (nombrado) {
        snprintf(cual, sizeof cual, "%s", nombre);
    } else {
        static char dispositivo[LEGIBLE_CAP];
        snprintf(cual, sizeof cual, "%s (%s)", nombre,
                 Legible(ruta, dispositivo, sizeof dispositivo));
    }
    if (code == NO_ES_SERIE)
        fprintf(stderr, "kelvane: %s: %snot a serial line\n", cual, QueEs(ruta));
    else if (code == EACCES || code == EPERM)
        fprintf(stderr,
                "kelvane: %s: permission denied; join the dialout group "
                "(sudo usermod -aG dialout $USER) and log in again\n",
                cual);
    else if (code == EWOULDBLOCK || code == EBUSY)
        fprintf(stderr, "kelvane: %s: held by another program\n", cual);
    else
        fprintf(stderr, "kelvane: %s: %s\n", cual, strerror(code));
}
