// Files by name on Windows, where no open of a file waits; what is opened
// is held to the kinds the caller takes all the same.
#include "archivo.h"

#include <cerrno>
#include <direct.h>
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
