// The settings file: `key = value` lines, `#` comments and blank lines.
#include "ajustes.h"

#include "archivo.h"
#include "legible.h"
#include "opciones.h"
#include "rigctld.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

// The values of the keys that are texts.
static char puertoLeido[AJUSTES_LINEA_MAX + 1];
static char rigctldLeido[AJUSTES_LINEA_MAX + 1];
static char estacionesLeido[AJUSTES_LINEA_MAX + 1];

enum Linea { LINEA_BIEN, LINEA_LARGA, LINEA_NUL, LINEA_FIN };

// The file as it is read: no more than AJUSTES_BYTES_MAX of it.
struct Lector {
    FILE* f;
    unsigned long leidos;
    bool cortado; // the file went on past AJUSTES_BYTES_MAX
};

static int Siguiente(Lector* l) {
    if (l->leidos >= AJUSTES_BYTES_MAX) {
        l->cortado = l->cortado || getc(l->f) != EOF;
        return EOF;
    }
    const int c = getc(l->f);
    if (c != EOF)
        l->leidos++;
    return c;
}

// Reads one line, without its end, into buf (of AJUSTES_LINEA_MAX + 1
// bytes). A line ends at LF, at CR LF and at a CR alone, as each editor
// writes them. A line too long is cut and the rest of it skipped;
// LINEA_FIN means the file has ended, or failed (ferror), or that the line
// runs on past the part of the file that is read and is dropped.
static Linea LeerLinea(Lector* l, char* buf) {
    size_t n = 0;
    bool larga = false;
    bool nul = false;
    int c = Siguiente(l);
    if (c == EOF)
        return LINEA_FIN;
    for (; c != EOF && c != '\n' && c != '\r'; c = Siguiente(l)) {
        if (c == '\0')
            nul = true;
        if (n < AJUSTES_LINEA_MAX)
            buf[n++] = static_cast<char>(c);
        else
            larga = true;
    }
    buf[n] = '\0';
    if (c == '\r') {
        const int tras = Siguiente(l);
        if (tras != '\n' && tras != EOF) {
            if (ungetc(tras, l->f) == EOF)
                return LINEA_FIN;
            l->leidos--;
        }
    }
    // What was read of a line that failed is dropped with the rest; errno
    // still tells why for the caller.
    if ((c == EOF && ferror(l->f)) || (c == EOF && l->cortado))
        return LINEA_FIN;
    if (larga)
        return LINEA_LARGA;
    return nul ? LINEA_NUL : LINEA_BIEN;
}

static bool EsBlanco(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// s without the blanks at either end, cut in place.
static char* Recortar(char* s) {
    while (EsBlanco(*s))
        s++;
    size_t n = strlen(s);
    while (n > 0 && EsBlanco(s[n - 1]))
        s[--n] = '\0';
    return s;
}

// How a key's value is read.
enum Forma {
    TEXTO,   // kept as it is written
    ESCUCHA, // kept, once --rigctld would take it
    SI_NO,   // one of two words: the first sets bit in the number, the other clears it
    NO_SI,   // the same the other way round: the first clears it
    ESCALA,  // a scale, as --scale takes it
};

// Every key of the file, and where its value goes: a text into texto, kept
// in guardado (the radio link keeps the pointer it is given for the rest of
// the program, so not on a stack), or a number into numero.
struct Clave {
    const char* nombre;
    Forma forma;
    const char* Ajustes::* texto;
    char* guardado;
    int Ajustes::* numero;
    int bit;
    const char* si;
    const char* no;
};
// clang-format off
static const Clave claves[] = {
    /* nombre           forma    texto                 guardado         numero                     bit                 si       no      */
    { "port",           TEXTO,   &Ajustes::puerto,     puertoLeido,     nullptr,                   0,                  nullptr, nullptr },
    { "scale",          ESCALA,  nullptr,              nullptr,         &Ajustes::escala,          0,                  nullptr, nullptr },
    { "on_top",         SI_NO,   nullptr,              nullptr,         &Ajustes::encima,          1,                  "yes",   "no"    },
    { "rigctld",        ESCUCHA, &Ajustes::rigctld,    rigctldLeido,    nullptr,                   0,                  nullptr, nullptr },
    { "speak",          SI_NO,   nullptr,              nullptr,         &Ajustes::hablar,          1,                  "yes",   "no"    },
    { "stations",       TEXTO,   &Ajustes::estaciones, estacionesLeido, nullptr,                   0,                  nullptr, nullptr },
    { "rigctld_vfo",    SI_NO,   nullptr,              nullptr,         &Ajustes::rigctldOpciones, RIG_OPCION_VFO,     "yes",   "no"    },
    { "rigctld_access", SI_NO,   nullptr,              nullptr,         &Ajustes::rigctldOpciones, RIG_OPCION_LECTURA, "read",  "write" },
    { "mpris",          NO_SI,   nullptr,              nullptr,         &Ajustes::sinMpris,        1,                  "yes",   "no"    },
};
// clang-format on

// Uses one line. Returns 1 when it was used or says nothing, 0 when it
// cannot be used, with what is wrong in porque.
static int UsarLinea(char* linea, Ajustes* a, char* porque, size_t n) {
    static char legible[LEGIBLE_CAP];
    char* s = Recortar(linea);
    if (*s == '\0' || *s == '#')
        return 1;
    char* igual = strchr(s, '=');
    if (igual == nullptr) {
        snprintf(porque, n, "not a 'key = value' line");
        return 0;
    }
    *igual = '\0';
    const char* clave = Recortar(s);
    const char* valor = Recortar(igual + 1);
    if (*clave == '\0') {
        snprintf(porque, n, "no key before '='");
        return 0;
    }
    const Clave* k = nullptr;
    for (const Clave& c : claves)
        if (strcmp(c.nombre, clave) == 0)
            k = &c;
    if (k == nullptr) {
        snprintf(porque, n, "unknown key '%s'", Legible(clave, legible, sizeof legible));
        return 0;
    }
    if (*valor == '\0') {
        snprintf(porque, n, "missing value for '%s'", Legible(clave, legible, sizeof legible));
        return 0;
    }
    EscuchaRig e;
    int escala = 0;
    switch (k->forma) {
    case ESCUCHA:
        if (LeerEscuchaRig(valor, &e) != 0) {
            snprintf(porque, n, "%s takes [ADDRESS:]PORT, PORT 1 to 65535, not '%s'", k->nombre,
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        // The value is a part of a line of at most AJUSTES_LINEA_MAX bytes.
        snprintf(k->guardado, AJUSTES_LINEA_MAX + 1, "%s", valor);
        a->*k->texto = k->guardado;
        return 1;
    case TEXTO:
        snprintf(k->guardado, AJUSTES_LINEA_MAX + 1, "%s", valor);
        a->*k->texto = k->guardado;
        return 1;
    case SI_NO:
    case NO_SI:
        if (strcmp(valor, k->si) != 0 && strcmp(valor, k->no) != 0) {
            snprintf(porque, n, "%s must be %s or %s, not '%s'", k->nombre, k->si, k->no,
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        a->*k->numero = (strcmp(valor, k->si) == 0) == (k->forma == SI_NO)
                            ? a->*k->numero | k->bit
                            : a->*k->numero & ~k->bit;
        return 1;
    case ESCALA:
        escala = LeerEscala(valor);
        if (escala == -1) {
            snprintf(porque, n, "the scale must be a whole number from 1 to 4, not '%s'",
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        a->*k->numero = escala;
        return 1;
    }
    return 0;
}

void LeerAjustes(const char* ruta, Ajustes* a, FILE* avisos) {
    *a = Ajustes{};
    static char nombre[LEGIBLE_CAP];
    Legible(ruta, nombre, sizeof nombre);
    int motivo = 0;
    FILE* f = AbrirArchivo(ruta, ARCHIVO_LEER, 0, &motivo);
    if (f == nullptr) {
        if (motivo == NO_ES_ARCHIVO)
            fprintf(avisos, "kelvane: %s: not a regular file; skipped\n", nombre);
        else if (motivo != ENOENT)
            fprintf(avisos, "kelvane: %s: cannot be read: %s\n", nombre, strerror(motivo));
        return;
    }
    LeerAjustesDe(f, nombre, a, avisos);
    fclose(f);
}

void LeerAjustesDe(FILE* f, const char* nombre, Ajustes* a, FILE* avisos) {
    *a = Ajustes{};
    Lector l = {f, 0, false};
    char linea[AJUSTES_LINEA_MAX + 1] = {};
    char porque[AJUSTES_LINEA_MAX + 80];
    Linea leida;
    for (unsigned long numero = 1; (leida = LeerLinea(&l, linea)) != LINEA_FIN; numero++) {
        char* s = linea;
        // Notepad starts a UTF-8 file with a byte order mark.
        if (numero == 1 && strncmp(s, "\xEF\xBB\xBF", 3) == 0)
            s += 3;
        int bien = 0;
        if (leida == LINEA_LARGA)
            snprintf(porque, sizeof porque, "the line is longer than %d characters",
                     AJUSTES_LINEA_MAX);
        else if (leida == LINEA_NUL)
            snprintf(porque, sizeof porque, "a NUL byte in the line");
        else
            bien = UsarLinea(s, a, porque, sizeof porque);
        if (!bien)
            fprintf(avisos, "kelvane: %s:%lu: %s\n", nombre, numero, porque);
    }
    // A folder opens on some systems and fails on the first read.
    if (ferror(f))
        fprintf(avisos, "kelvane: %s: cannot be read: %s\n", nombre, strerror(errno));
    else if (l.cortado)
        fprintf(avisos, "kelvane: %s: longer than %d bytes; the rest is not read\n", nombre,
                AJUSTES_BYTES_MAX);
}

void CompletarOpciones(Opciones* op, const Ajustes* a) {
    if (op->puerto == nullptr)
        op->puerto = a->puerto;
    if (op->escala == 0)
        op->escala = a->escala;
    if (op->rigctld == nullptr)
        op->rigctld = a->rigctld;
    op->rigctldOpciones |= a->rigctldOpciones;
    if (a->encima == 1)
        op->encima = 1;
    if (a->hablar == 1)
        op->hablar = 1;
    if (a->sinMpris == 1)
        op->sinMpris = 1;
    if (op->estaciones == nullptr)
        op->estaciones = a->estaciones;
}
