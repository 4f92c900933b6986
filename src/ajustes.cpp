// The settings file: `key = value` lines, `#` comments and blank lines.
#include "ajustes.h"

#include "archivo.h"
#include "legible.h"
#include "opciones.h"
#include "rigctld.h"

#include <cerrno>
#include <cstring>

// The port's value. The radio link keeps the pointer it is given for the
// rest of the program, so the value is kept here, not on a stack.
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
    const bool esPuerto = strcmp(clave, "port") == 0;
    const bool esEscala = strcmp(clave, "scale") == 0;
    const bool esEncima = strcmp(clave, "on_top") == 0;
    const bool esRigctld = strcmp(clave, "rigctld") == 0;
    const bool esHablar = strcmp(clave, "speak") == 0;
    const bool esMpris = strcmp(clave, "mpris") == 0;
    const bool esEstaciones = strcmp(clave, "stations") == 0;
    const bool esVfo = strcmp(clave, "rigctld_vfo") == 0;
    const bool esAcceso = strcmp(clave, "rigctld_access") == 0;
    if (!esPuerto && !esEscala && !esEncima && !esRigctld && !esHablar && !esEstaciones && !esVfo &&
        !esAcceso && !esMpris) {
        snprintf(porque, n, "unknown key '%s'", Legible(clave, legible, sizeof legible));
        return 0;
    }
    if (*valor == '\0') {
        snprintf(porque, n, "missing value for '%s'", Legible(clave, legible, sizeof legible));
        return 0;
    }
    if (esPuerto) {
        // The value is a part of a line of at most AJUSTES_LINEA_MAX bytes.
        snprintf(puertoLeido, sizeof puertoLeido, "%s", valor);
        a->puerto = puertoLeido;
        return 1;
    }
    if (esEstaciones) {
        snprintf(estacionesLeido, sizeof estacionesLeido, "%s", valor);
        a->estaciones = estacionesLeido;
        return 1;
    }
    if (esEncima || esHablar || esMpris) {
        if (strcmp(valor, "yes") != 0 && strcmp(valor, "no") != 0) {
            snprintf(porque, n, "%s must be yes or no, not '%s'", clave,
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        const int si = strcmp(valor, "yes") == 0 ? 1 : 0;
        if (esMpris)
            a->sinMpris = 1 - si;
        else
            (esEncima ? a->encima : a->hablar) = si;
        return 1;
    }
    if (esVfo || esAcceso) {
        const char* si = esVfo ? "yes" : "read";
        const char* no = esVfo ? "no" : "write";
        if (strcmp(valor, si) != 0 && strcmp(valor, no) != 0) {
            snprintf(porque, n, "%s must be %s or %s, not '%s'", clave, si, no,
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        const int bit = esVfo ? RIG_OPCION_VFO : RIG_OPCION_LECTURA;
        a->rigctldOpciones =
            strcmp(valor, si) == 0 ? a->rigctldOpciones | bit : a->rigctldOpciones & ~bit;
        return 1;
    }
    if (esRigctld) {
        EscuchaRig e;
        if (LeerEscuchaRig(valor, &e) != 0) {
            snprintf(porque, n, "rigctld takes [ADDRESS:]PORT, PORT 1 to 65535, not '%s'",
                     Legible(valor, legible, sizeof legible));
            return 0;
        }
        snprintf(rigctldLeido, sizeof rigctldLeido, "%s", valor);
        a->rigctld = rigctldLeido;
        return 1;
    }
    const int escala = LeerEscala(valor);
    if (escala == -1) {
        snprintf(porque, n, "the scale must be a whole number from 1 to 4, not '%s'",
                 Legible(valor, legible, sizeof legible));
        return 0;
    }
    a->escala = escala;
    return 1;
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
