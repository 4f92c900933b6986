// Files by name on POSIX. The kind is looked at before the open, since the
// open of a FIFO waits for its other end, and again on the open descriptor,
// since that is what is read; the open itself never waits.
#include "archivo.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// An exec format error: what no open of a file says.
const int NO_ES_ARCHIVO = ENOEXEC;

static bool Admitido(const struct stat& st, int terminal) {
    return S_ISREG(st.st_mode) || (terminal == 1 && S_ISCHR(st.st_mode));
}

FILE* AbrirArchivo(const char* ruta, int modo, int terminal, int* motivo) {
    struct stat st;
    if (stat(ruta, &st) == 0 && !Admitido(st, terminal)) {
        // A folder has a reason of its own, which says it best.
        *motivo = S_ISDIR(st.st_mode) ? EISDIR : NO_ES_ARCHIVO;
        return nullptr;
    }
    const int flags = modo == ARCHIVO_LEER ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    int fd;
    do {
        fd = open(ruta, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *motivo = errno;
        return nullptr;
    }
    // The name may have been changed under us between the two looks.
    bool bien = fstat(fd, &st) == 0 && Admitido(st, terminal);
    if (bien && S_ISCHR(st.st_mode))
        bien = isatty(fd) == 1;
    // Lines to a terminal wait for it as everywhere else.
    const int fl = bien ? fcntl(fd, F_GETFL) : -1;
    if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1)
        bien = false;
    FILE* f = bien ? fdopen(fd, modo == ARCHIVO_LEER ? "rb" : "wb") : nullptr;
    if (f == nullptr) {
        *motivo = bien ? errno : NO_ES_ARCHIVO;
        close(fd);
        return nullptr;
    }
    *motivo = 0;
    return f;
}

const char* const SEPARADORES_RUTA = "/";

int CrearCarpeta(const char* ruta) {
    if (mkdir(ruta, 0700) == 0)
        return 0;
    const int motivo = errno;
    struct stat st;
    if (motivo == EEXIST && stat(ruta, &st) == 0 && S_ISDIR(st.st_mode))
        return 0;
    errno = motivo;
    return -1;
}

int ReemplazarArchivo(const char* de, const char* a) {
    return rename(de, a) == 0 ? 0 : -1;
}
