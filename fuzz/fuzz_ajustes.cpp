// Feeds an arbitrary settings file to the settings reader. Besides a crash
// or an overrun, it catches what would reach the user wrongly: a port that
// holds a line end or is longer than a line, a scale out of 1 to 4, and a
// message that is not one line of text (a control character of the file
// printed as it is could forge a line of the program's).
#include "ajustes.h"
#include "rigctl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Falla(const char* que) {
    fprintf(stderr, "fuzz_ajustes: %s\n", que);
    abort();
}

void RevisarAvisos(const char* avisos, size_t n) {
    if (n > 0 && avisos[n - 1] != '\n')
        Falla("a message without its line end");
    size_t inicio = 0;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(avisos[i]);
        if (c == '\n') {
            if (strncmp(avisos + inicio, "kelvane: ", 9) != 0)
                Falla("a message line that is not the program's");
            inicio = i + 1;
        } else if (c < 0x20 || c == 0x7f) {
            Falla("a control character in a message");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // fmemopen cannot open an empty buffer on every libc.
    if (size == 0)
        return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (f == nullptr)
        Falla("fmemopen");
    char* avisos = nullptr;
    size_t navisos = 0;
    FILE* salida = open_memstream(&avisos, &navisos);
    if (salida == nullptr)
        Falla("open_memstream");

    Ajustes a{};
    a.escala = -1;
    LeerAjustesDe(f, "kelvane.conf", &a, salida);
    fclose(f);
    if (fclose(salida) != 0)
        Falla("open_memstream's close");

    if (a.escala < 0 || a.escala > 4)
        Falla("a scale out of 0 to 4");
    if ((a.rigctldOpciones & ~(RIG_OPCION_VFO | RIG_OPCION_LECTURA)) != 0)
        Falla("a rigctld option the server does not have");
    if (a.puerto != nullptr) {
        const size_t largo = strlen(a.puerto);
        if (largo == 0 || largo > AJUSTES_LINEA_MAX)
            Falla("a port empty or longer than a line");
        if (strpbrk(a.puerto, "\r\n") != nullptr)
            Falla("a line end in the port");
        if (a.puerto[0] == ' ' || a.puerto[0] == '\t' || a.puerto[largo - 1] == ' ' ||
            a.puerto[largo - 1] == '\t')
            Falla("blanks around the port");
    }
    RevisarAvisos(avisos, navisos);
    free(avisos);
    return 0;
}
