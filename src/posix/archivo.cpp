// Files by name on POSIX. The kind is looked at before the open, since the
// open of a FIFO waits for its other end, and again on the open descriptor,
// since that is what is read; the open itself never waits.
#include "archivo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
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

FILE* CrearTemporal(const char* ruta, char* nombre, size_t tam, int* motivo) {
    const int escrito = snprintf(nombre, tam, "%s.XXXXXX", ruta);
    if (escrito < 0 || static_cast<size_t>(escrito) >= tam) {
        *motivo = ENAMETOOLONG;
        return nullptr;
    }
    // mkstemp opens with O_CREAT|O_EXCL, which follows no link, not even
    // one that points nowhere.
    const int fd = mkostemp(nombre, O_CLOEXEC);
    if (fd < 0) {
        *motivo = errno;
        return nullptr;
    }
    // The file it replaces keeps its rights; a new one is the user's alone.
    struct stat st;
    if (stat(ruta, &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd, st.st_mode & 07777) != 0) {
        *motivo = errno;
        close(fd);
        unlink(nombre);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        *motivo = errno;
        close(fd);
        unlink(nombre);
        return nullptr;
    }
    *motivo = 0;
    return f;
}

int CrearNuevo(const char* ruta) {
    int fd;
    do {
        fd = open(ruta, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    return close(fd) == 0 ? 0 : -1;
}

int SeguirEnlace(const char* ruta, char* destino, size_t tam) {
    std::string r(ruta);
    // As many links as the system itself follows before it says ELOOP.
    for (int saltos = 0; saltos < 40; saltos++) {
        char leido[PATH_MAX];
        const ssize_t n = readlink(r.c_str(), leido, sizeof leido);
        if (n < 0) {
            if (errno != EINVAL && errno != ENOENT)
                return -1;
            // No link (EINVAL), or nothing there yet: the file itself.
            const int escrito = snprintf(destino, tam, "%s", r.c_str());
            if (escrito < 0 || static_cast<size_t>(escrito) >= tam) {
                errno = ENAMETOOLONG;
                return -1;
            }
            return 0;
        }
        if (static_cast<size_t>(n) >= sizeof leido) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string objetivo(leido, static_cast<size_t>(n));
        const size_t barra = r.find_last_of('/');
        // A relative target is read from the link's own folder.
        if (objetivo[0] == '/' || barra == std::string::npos) {
            r = objetivo;
        } else {
            r.resize(barra + 1);
            r += objetivo;
        }
    }
    errno = ELOOP;
    return -1;
}

intptr_t Bloquear(const char* ruta) {
    // The lock is the folder's: the file itself is replaced by each write,
    // and a lock on a file gone is no lock.
    std::string carpeta(ruta);
    const size_t barra = carpeta.find_last_of('/');
    carpeta = barra == std::string::npos ? "." : barra == 0 ? "/" : carpeta.substr(0, barra);
    const int fd = open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int r;
    do {
        r = flock(fd, LOCK_EX);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SoltarBloqueo(intptr_t bloqueo) {
    // Closing the folder lets the lock go.
    if (bloqueo >= 0)
        (void)close(static_cast<int>(bloqueo));
}
