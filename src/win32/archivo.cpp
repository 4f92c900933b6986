// Files by name on Windows, where no open of a file waits; what is opened
// is held to the kinds the caller takes all the same.
#include "archivo.h"

#include <cerrno>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// An exec format error: what no open of a file says.
const int NO_ES_ARCHIVO = ENOEXEC;

FILE* AbrirArchivo(const char* ruta, int modo, int terminal, int* motivo) {
    FILE* f = fopen(ruta, modo == ARCHIVO_LEER ? "rb" : "wb");
    if (f == nullptr) {
        *motivo = errno;
        return nullptr;
    }
    struct _stat st;
    const int fd = _fileno(f);
    const bool bien = _fstat(fd, &st) == 0 &&
                      ((st.st_mode & _S_IFMT) == _S_IFREG || (terminal == 1 && _isatty(fd)));
    if (!bien) {
        fclose(f);
        *motivo = NO_ES_ARCHIVO;
        return nullptr;
    }
    *motivo = 0;
    return f;
}

const char* const SEPARADORES_RUTA = "\\/";

int CrearCarpeta(const char* ruta) {
    if (_mkdir(ruta) == 0)
        return 0;
    const int motivo = errno;
    struct _stat st;
    if (motivo == EEXIST && _stat(ruta, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR)
        return 0;
    errno = motivo;
    return -1;
}

// rename of the C library will not put a file over another on Windows.
int ReemplazarArchivo(const char* de, const char* a) {
    if (MoveFileExA(de, a, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return -1;
}

// The code of errno's for a failed call of the system's.
static int Motivo() {
    const DWORD e = GetLastError();
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST
           : e == ERROR_ACCESS_DENIED                          ? EACCES
           : e == ERROR_PATH_NOT_FOUND                         ? ENOENT
                                                               : EIO;
}

FILE* CrearTemporal(const char* ruta, char* nombre, size_t tam, int* motivo) {
    // CREATE_NEW makes the file only where no name is, as O_EXCL does.
    for (unsigned intento = 0; intento < 100; intento++) {
        const unsigned marca = static_cast<unsigned>(GetTickCount()) ^
                               (static_cast<unsigned>(GetCurrentProcessId()) << 8) ^
                               (intento * 2654435761u);
        const int escrito = snprintf(nombre, tam, "%s.%08x", ruta, marca);
        if (escrito < 0 || static_cast<size_t>(escrito) >= tam) {
            *motivo = ENAMETOOLONG;
            return nullptr;
        }
        HANDLE h = CreateFileA(nombre, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            *motivo = Motivo();
            return nullptr;
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileA(nombre);
            *motivo = EIO;
            return nullptr;
        }
        FILE* f = _fdopen(fd, "wb");
        if (f == nullptr) {
            _close(fd);
            DeleteFileA(nombre);
            *motivo = EIO;
            return nullptr;
        }
        *motivo = 0;
        return f;
    }
    *motivo = EEXIST;
    return nullptr;
}

int CrearNuevo(const char* ruta) {
    HANDLE h =
        CreateFileA(ruta, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = Motivo();
        return -1;
    }
    CloseHandle(h);
    return 0;
}

int SeguirEnlace(const char* ruta, char* destino, size_t tam) {
    // A file's link on Windows is opened through by the system's own calls.
    const int escrito = snprintf(destino, tam, "%s", ruta);
    if (escrito < 0 || static_cast<size_t>(escrito) >= tam) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

intptr_t Bloquear(const char* ruta) {
    // A file beside the list holds the lock: a folder takes none.
    char nombre[4096];
    const int escrito = snprintf(nombre, sizeof nombre, "%s.lock", ruta);
    if (escrito < 0 || static_cast<size_t>(escrito) >= sizeof nombre)
        return -1;
    HANDLE h = CreateFileA(nombre, GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED o;
    memset(&o, 0, sizeof o);
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &o)) {
        CloseHandle(h);
        return -1;
    }
    return reinterpret_cast<intptr_t>(h);
}

void SoltarBloqueo(intptr_t bloqueo) {
    if (bloqueo == -1)
        return;
    // Closing the handle lets the lock go.
    HANDLE h = reinterpret_cast<HANDLE>(bloqueo); // NOLINT(performance-no-int-to-ptr)
    (void)CloseHandle(h);
}
