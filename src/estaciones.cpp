// The station list, its file and what the program does with it.
#include "estaciones.h"

#include "archivo.h"
#include "legible.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Holds one frequency and one name per receiver channel, loads and saves them as CSV, fills them
// from the receiver's reports or a band scan, and answers lookups and exports. Loading goes from
// the file's bytes through a record parser to a check of each field, and one bad line rejects the
// whole list. A rejected or unreadable list is marked LISTA_INTOCADA, which stops later changes
// and saves, so the user's file is not overwritten. The scan is a state machine stepped with the
// current time; it works on the link's shared canal, frecuencia and ParLeido, which the status
// read must have refreshed before each step.
static const char CABECERA[] = "channel,mhz,name";

// What the rigctld server tunes by, after any change of the list or the
// cache: the receiver's report in this run wins over both.
static void Conocer(ListaEstaciones* l) {
    for (int c = 0; c < NCANALES; c++) {
        l->conocida[c] = l->oido[c] || l->frecuencia[c] == -1 ? l->canal[c] : l->frecuencia[c];
        l->nombreRig[c] = l->frecuencia[c] != -1 ? l->nombre[c] : "";
    }
}

// The list as its file was last seen.
static void Recordar(ListaEstaciones* l) {
    memcpy(l->frecuenciaLeida, l->frecuencia, sizeof l->frecuencia);
    memcpy(l->nombreLeido, l->nombre, sizeof l->nombre);
}

static void Vaciar(ListaEstaciones* l) {
    for (int c = 0; c < NCANALES; c++) {
        l->frecuencia[c] = -1;
        l->nombre[c][0] = '\0';
    }
    Recordar(l);
    Conocer(l);
}

void IniEstaciones(ListaEstaciones* l, const char* ruta) {
    for (int c = 0; c < NCANALES; c++) {
        l->canal[c] = -1;
        l->oido[c] = false;
    }
    Vaciar(l);
    snprintf(l->ruta, sizeof l->ruta, "%s", ruta != nullptr ? ruta : "");
    l->aparte[0] = '\0';
    l->rutaCanales[0] = '\0';
    l->estado = LISTA_NUEVA;
    l->cambiada = false;
    l->escrituraFallida = false;
    l->canalesCambiados = false;
    l->canalesFallidos = false;
}

// Reads MHz into tenths without floating point: "104.3" and "104.30" both give 1043. Returns -1
// for anything finer than a tenth ("104.35"), for zero, for a missing digit on either side of the
// point and for trailing text.
int32_t LeerMhz(const char* s) {
    const size_t enteros = strspn(s, "0123456789");
    // At most three whole digits keeps the result at or below 9999, the same ceiling PonerEstacion
    // applies.
    if (enteros == 0 || enteros > 3)
        return -1;
    int32_t v = 0;
    for (size_t i = 0; i < enteros; i++)
        v = v * 10 + (s[i] - '0');
    v *= 10;
    const char* resto = s + enteros;
    if (*resto == '.') {
        resto++;
        const size_t decimales = strspn(resto, "0123456789");
        // A second decimal is accepted only as 0, because Mhz writes two decimals and its output
        // must read back.
        if (decimales == 0 || decimales > 2 || (decimales == 2 && resto[1] != '0'))
            return -1;
        v += resto[0] - '0';
        resto += decimales;
    }
    if (*resto != '\0' || v == 0)
        return -1;
    return v;
}

// Whether s is UTF-8 with no control character in it.
static bool NombreValido(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        // How many continuation bytes the lead byte announces; 9 stands for a byte that cannot
        // start a character, such as a stray continuation byte.
        size_t mas = c < 0x80             ? 0
                     : (c & 0xe0) == 0xc0 ? 1
                     : (c & 0xf0) == 0xe0 ? 2
                     : (c & 0xf8) == 0xf0 ? 3
                                          : 9;
        // 0xC0 and 0xC1 could only start overlong two-byte forms, and a lead byte above 0xF4 would
        // pass U+10FFFF.
        if (mas == 9 || (mas == 1 && c < 0xc2) || (mas == 3 && c > 0xf4))
            return false;
        // A character cut off at the end of the name is refused here, before the reads of s[i + k]
        // below.
        if (i + mas >= s.size())
            return false;
        for (size_t k = 1; k <= mas; k++)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        const unsigned char d = mas > 0 ? static_cast<unsigned char>(s[i + 1]) : 0;
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d > 0x9f) || (c == 0xf0 && d < 0x90) ||
            (c == 0xf4 && d > 0x8f))
            return false;
        i += mas + 1;
    }
    return true;
}

static bool Blanco(char c) {
    return c == ' ' || c == '\t';
}

// One record of RFC 4180: its fields, from texto at *pos to its line end
// (CR LF or LF), which is passed over. Returns "" when it is one, else what
// is wrong. A quoted field may not hold a line end: a name is one line.
// Blanks around a field are an editor's, and no part of it; a quoted name
// keeps its own.
static std::string LeerRegistro(const char* texto, size_t n, size_t* pos,
                                std::vector<std::string>* campos) {
    campos->clear();
    std::string campo;
    size_t i = *pos;
    for (;;) {
        campo.clear();
        while (i < n && Blanco(texto[i]))
            i++;
        if (i < n && texto[i] == '"') {
            i++;
            for (;;) {
                if (i >= n)
                    return "a quoted name has no closing quote";
                if (texto[i] == '"' && i + 1 < n && texto[i + 1] == '"') {
                    campo += '"';
                    i += 2;
                } else if (texto[i] == '"') {
                    i++;
                    break;
                } else if (texto[i] == '\n' || texto[i] == '\r') {
                    return "a quoted name has no closing quote on its line";
                } else {
                    campo += texto[i++];
                }
            }
            while (i < n && Blanco(texto[i]))
                i++;
            if (i < n && texto[i] != ',' && texto[i] != '\r' && texto[i] != '\n')
                return "text after a closing quote";
        } else {
            while (i < n && texto[i] != ',' && texto[i] != '\r' && texto[i] != '\n') {
                if (texto[i] == '"')
                    return "a quote inside a name that is not quoted";
                campo += texto[i++];
            }
            while (!campo.empty() && Blanco(campo.back()))
                campo.pop_back();
        }
        campos->push_back(campo);
        if (i < n && texto[i] == ',') {
            i++;
            continue;
        }
        break;
    }
    if (i < n && texto[i] == '\r') {
        if (i + 1 >= n || texto[i + 1] != '\n')
            return "a CR that ends no line";
        i++;
    }
    if (i < n)
        i++; // the LF
    *pos = i;
    return "";
}

// A field as a message quotes it: its first bytes, each one readable.
static std::string Citar(const std::string& campo) {
    static char legible[LEGIBLE_CAP];
    return std::string("\"") + Legible(campo.substr(0, 24).c_str(), legible, sizeof legible) +
           (campo.size() > 24 ? "...\"" : "\"");
}

// The channel of a field, or -1.
static int LeerCanal(const std::string& c) {
    if (c.empty() || c.size() > 3 || strspn(c.c_str(), "0123456789") != c.size())
        return -1;
    const int numero = atoi(c.c_str());
    return numero < CANAL_MIN || numero > CANAL_MAX ? -1 : numero;
}

// The frequency of the mhz field, in tenths of MHz; "" or what is wrong.
static std::string LeerFrecuencia(const std::string& campo, int32_t* f) {
    *f = LeerMhz(campo.c_str());
    if (*f == -1)
        return "the mhz field, " + Citar(campo) + ", must be MHz in tenths, such as 104.3";
    if (*f < BANDA_MIN || *f > BANDA_MAX)
        return "the mhz field, " + campo + ", is outside the band of 64 to 108.5 MHz";
    return "";
}

// Uses one record; returns "" or what is wrong.
static std::string UsarRegistro(ListaEstaciones* l, const std::vector<std::string>& campos) {
    if (campos.size() != 2 && campos.size() != 3)
        return "a station has the fields channel,mhz,name (the name may be left out), not " +
               std::to_string(campos.size());
    const int numero = LeerCanal(campos[0]);
    if (numero == -1)
        return "the channel field, " + Citar(campos[0]) + ", must be a number from 0 to 210";
    int32_t f = 0;
    std::string mal = LeerFrecuencia(campos[1], &f);
    if (!mal.empty())
        return mal;
    if (l->frecuencia[numero] != -1)
        return "channel " + std::to_string(numero) + " is listed twice";
    const std::string nombre = campos.size() == 3 ? campos[2] : "";
    if (nombre.size() > ESTACION_NOMBRE_MAX)
        return "the name field is longer than " + std::to_string(ESTACION_NOMBRE_MAX) + " bytes";
    if (!NombreValido(nombre))
        return "the name field is no UTF-8 text of one line";
    l->frecuencia[numero] = f;
    snprintf(l->nombre[numero], sizeof l->nombre[numero], "%s", nombre.c_str());
    return "";
}

// Whether the fields are the header, whatever its case: channel,mhz,name
// or channel,mhz.
static bool EsCabecera(const std::vector<std::string>& campos) {
    static const char* const nombres[] = {"channel", "mhz", "name"};
    const size_t n = sizeof nombres / sizeof nombres[0];
    if (campos.size() != n - 1 && campos.size() != n)
        return false;
    for (size_t i = 0; i < campos.size() && i < n; i++)
        if (campos[i].size() != strlen(nombres[i]) ||
            !std::equal(campos[i].begin(), campos[i].end(), nombres[i],
                        [](char a, char b) { return tolower(static_cast<unsigned char>(a)) == b; }))
            return false;
    return true;
}

static int Rechazar(ListaEstaciones* l, FILE* avisos, const char* nombre, size_t linea,
                    const std::string& porque) {
    Vaciar(l);
    l->estado = LISTA_INTOCADA;
    l->cambiada = false;
    if (linea > 0) {
        static char legible[LEGIBLE_CAP];
        fprintf(avisos,
                "kelvane: %s:%zu: %s; its stations are not used, and the file is left as it is\n",
                nombre, linea, Legible(porque.c_str(), legible, sizeof legible));
    } else {
        fprintf(avisos,
                "kelvane: %s: %s; its stations are not used, and the file is left as it is\n",
                nombre, porque.c_str());
    }
    return 0;
}

int LeerEstacionesDe(ListaEstaciones* l, const char* texto, size_t n, const char* nombre,
                     FILE* avisos) {
    Vaciar(l);
    if (memchr(texto, '\0', n) != nullptr) {
        const char* nul = static_cast<const char*>(memchr(texto, '\0', n));
        size_t linea = 1;
        for (const char* p = texto; p < nul; p++)
            linea += *p == '\n' ? 1 : 0;
        return Rechazar(l, avisos, nombre, linea, "a NUL byte in the line");
    }
    size_t pos = 0;
    // Notepad starts a UTF-8 file with a byte order mark.
    if (n >= 3 && memcmp(texto, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    std::vector<std::string> campos;
    size_t linea = 0;
    bool cabecera = false;
    while (pos < n) {
        linea++;
        const std::string mal = LeerRegistro(texto, n, &pos, &campos);
        if (!mal.empty())
            return Rechazar(l, avisos, nombre, linea, mal);
        // A blank line says nothing.
        if (campos.size() == 1 && campos[0].empty())
            continue;
        if (!cabecera) {
            if (!EsCabecera(campos))
                return Rechazar(l, avisos, nombre, linea,
                                std::string("the first line must be the header ") + CABECERA);
            cabecera = true;
            continue;
        }
        const std::string porque = UsarRegistro(l, campos);
        if (!porque.empty())
            return Rechazar(l, avisos, nombre, linea, porque);
    }
    l->estado = LISTA_LEIDA;
    l->cambiada = false;
    Recordar(l);
    Conocer(l);
    return 1;
}

// The text of the file at ruta, whole, into texto. Returns 0, else what
// is wrong with errno's code in *motivo (ENOENT for no file).
static std::string LeerTexto(const char* ruta, std::vector<char>* texto, int* motivo) {
    FILE* f = AbrirArchivo(ruta, ARCHIVO_LEER, 0, motivo);
    if (f == nullptr)
        return *motivo == NO_ES_ARCHIVO ? "not a regular file"
                                        : std::string("cannot be read: ") + strerror(*motivo);
    texto->assign(ESTACIONES_BYTES_MAX + 1, '\0');
    const size_t n = fread(texto->data(), 1, texto->size(), f);
    const bool fallo = ferror(f) != 0;
    *motivo = errno;
    fclose(f);
    if (fallo)
        return std::string("cannot be read: ") + strerror(*motivo);
    *motivo = 0;
    if (n > ESTACIONES_BYTES_MAX)
        return "longer than " + std::to_string(ESTACIONES_BYTES_MAX) + " bytes";
    texto->resize(n);
    return "";
}

int LeerEstaciones(ListaEstaciones* l, FILE* avisos) {
    Vaciar(l);
    l->cambiada = false;
    static char nombre[LEGIBLE_CAP];
    Legible(l->ruta, nombre, sizeof nombre);
    std::vector<char> texto;
    int motivo = 0;
    const std::string mal = LeerTexto(l->ruta, &texto, &motivo);
    if (mal.empty()) {
        LeerEstacionesDe(l, texto.data(), texto.size(), nombre, avisos);
        return l->estado;
    }
    if (motivo == ENOENT) {
        l->estado = LISTA_NUEVA;
        return l->estado;
    }
    l->estado = LISTA_INTOCADA;
    if (mal.compare(0, 7, "longer ") == 0)
        fprintf(avisos, "kelvane: %s: %s; no station list, and the file is left as it is\n", nombre,
                mal.c_str());
    else
        fprintf(avisos, "kelvane: %s: %s; no station list\n", nombre, mal.c_str());
    return l->estado;
}

// A name as a CSV field: quoted when it holds a comma, a quote or a blank
// at either end, its quotes doubled.
static void Campo(std::string* out, const char* s) {
    const size_t n = strlen(s);
    // Quotes must force quoting because LeerRegistro rejects one in an unquoted field. The test of
    // n keeps s[n - 1] from being read for an empty name.
    const bool comillas =
        strpbrk(s, ",\"") != nullptr || (n > 0 && (s[0] == ' ' || s[n - 1] == ' '));
    if (!comillas) {
        *out += s;
        return;
    }
    *out += '"';
    for (const char* p = s; *p != '\0'; p++) {
        if (*p == '"')
            *out += '"';
        *out += *p;
    }
    *out += '"';
}

// Two decimals from tenths, the second one always 0: 1043 becomes "104.30", which LeerMhz turns
// back into 1043.
static std::string Mhz(int32_t decimas) {
    char b[16];
    snprintf(b, sizeof b, "%d.%d0", decimas / 10, decimas % 10);
    return b;
}

// Stations come out in channel order with CR LF line ends; with no station the result is the
// header alone.
static std::string Csv(const ListaEstaciones* l) {
    std::string out = std::string(CABECERA) + "\r\n";
    for (int c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        out += std::to_string(c) + "," + Mhz(l->frecuencia[c]) + ",";
        Campo(&out, l->nombre[c]);
        out += "\r\n";
    }
    return out;
}

// Copies the CSV only when it fits with its terminating NUL. 0 always means it did not fit, since
// even an empty list has its header, and out is then an empty string if there is room for one.
size_t EscribirCsv(const ListaEstaciones* l, char* out, size_t cap) {
    const std::string s = Csv(l);
    if (cap == 0 || s.size() >= cap) {
        if (cap > 0)
            out[0] = '\0';
        return 0;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return s.size();
}

// The folder of ruta, made when missing with those above it that are
// missing too (a new system has no data folder yet), but never a folder
// right under the root: a data folder named there that is not there is a
// mistake, not one to make.
static int HacerCarpeta(const char* ruta) {
    const std::string r(ruta);
    const size_t fin = r.find_last_of(SEPARADORES_RUTA);
    if (fin == std::string::npos || fin == 0)
        return 0;
    size_t desde = r.find_first_not_of(SEPARADORES_RUTA);
    // Moves from the start of the first folder's name to the separator that ends it, the first
    // place where the path can be cut.
    desde = desde == std::string::npos ? fin : r.find_first_of(SEPARADORES_RUTA, desde);
    // Each step cuts the path at the next separator, up to the last one. For "/a/b/c/list.csv",
    // "/a" is skipped, then "/a/b" and "/a/b/c" are made, parents before children.
    for (size_t at = desde; at != std::string::npos && at <= fin;
         at = at == fin ? std::string::npos : r.find_first_of(SEPARADORES_RUTA, at + 1)) {
        if (at == desde) {
            // The first folder: looked at, never made.
            continue;
        }
        if (CrearCarpeta(r.substr(0, at).c_str()) != 0)
            return -1;
    }
    return 0;
}

// Writes texto at destino in one step: a new file beside it, renamed over
// it. Returns 0, or errno's code.
static int Escribir(const char* destino, const std::string& texto) {
    if (HacerCarpeta(destino) != 0)
        return errno;
    char temporal[ESTACIONES_RUTA_MAX + 16];
    int motivo = 0;
    FILE* f = CrearTemporal(destino, temporal, sizeof temporal, &motivo);
    if (f == nullptr)
        return motivo;
    bool bien = fwrite(texto.data(), 1, texto.size(), f) == texto.size();
    motivo = bien ? 0 : errno;
    if (fclose(f) != 0 && bien) {
        bien = false;
        motivo = errno;
    }
    if (bien && ReemplazarArchivo(temporal, destino) != 0) {
        bien = false;
        motivo = errno;
    }
    // The list's own file is untouched either way.
    if (!bien)
        (void)remove(temporal);
    return bien ? 0 : motivo;
}

// What another panel or an editor wrote since the file was last seen
// (otra) merged into the list: a station they added, moved or took away is
// as they left it unless this run found it elsewhere, and a name they gave
// wins over this run's.
static void Fusionar(ListaEstaciones* l, const ListaEstaciones* otra) {
    for (int c = 0; c < NCANALES; c++) {
        const bool suya = otra->frecuencia[c] != l->frecuenciaLeida[c];
        const bool mia = l->frecuencia[c] != l->frecuenciaLeida[c];
        if (suya && !mia)
            l->frecuencia[c] = otra->frecuencia[c];
        if (strcmp(otra->nombre[c], l->nombreLeido[c]) != 0)
            memcpy(l->nombre[c], otra->nombre[c], sizeof l->nombre[c]);
        if (l->frecuencia[c] == -1)
            l->nombre[c][0] = '\0';
    }
}

// The file this run's stations go to while the list's own cannot be read:
// FILE.new-N, the first N free, made where no name was. Returns 0, or
// errno's code.
static int Aparte(ListaEstaciones* l, const char* destino, FILE* avisos) {
    if (l->aparte[0] != '\0')
        return 0;
    for (int n = 1; n < 1000; n++) {
        char ruta[ESTACIONES_RUTA_MAX];
        const int escrito = snprintf(ruta, sizeof ruta, "%s.new-%d", destino, n);
        if (escrito < 0 || static_cast<size_t>(escrito) >= sizeof ruta)
            return ENAMETOOLONG;
        if (CrearNuevo(ruta) == 0) {
            memcpy(l->aparte, ruta, sizeof ruta);
            static char a[LEGIBLE_CAP];
            static char b[LEGIBLE_CAP];
            fprintf(avisos,
                    "kelvane: %s: this run's stations are written here, since %s cannot be read\n",
                    Legible(ruta, a, sizeof a), Legible(l->ruta, b, sizeof b));
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

static void GuardarCanales(ListaEstaciones* l, FILE* avisos);

int GuardarEstaciones(ListaEstaciones* l, FILE* avisos) {
    GuardarCanales(l, avisos);
    if (!l->cambiada || l->ruta[0] == '\0')
        return !l->cambiada ? 1 : 0;
    static char nombre[LEGIBLE_CAP];
    Legible(l->ruta, nombre, sizeof nombre);
    char destino[ESTACIONES_RUTA_MAX];
    int motivo = SeguirEnlace(l->ruta, destino, sizeof destino) == 0 ? 0 : errno;
    // The folder first: the lock is taken there.
    if (motivo == 0 && HacerCarpeta(destino) != 0)
        motivo = errno;
    const intptr_t bloqueo = motivo == 0 ? Bloquear(destino) : -1;
    if (motivo == 0 && l->estado != LISTA_INTOCADA) {
        std::vector<char> texto;
        int porque = 0;
        const std::string mal = LeerTexto(destino, &texto, &porque);
        auto otra = std::make_unique<ListaEstaciones>();
        IniEstaciones(otra.get(), l->ruta);
        if (mal.empty() &&
            LeerEstacionesDe(otra.get(), texto.data(), texto.size(), nombre, avisos) == 1) {
            Fusionar(l, otra.get());
        } else if (porque != ENOENT) {
            // Broken since it was read: what it holds now is the editor's,
            // and stays as it is.
            if (!mal.empty())
                fprintf(avisos, "kelvane: %s: %s\n", nombre, mal.c_str());
            l->estado = LISTA_INTOCADA;
        }
    }
    if (motivo == 0 && l->estado == LISTA_INTOCADA)
        motivo = Aparte(l, destino, avisos);
    if (motivo == 0)
        motivo = Escribir(l->estado == LISTA_INTOCADA ? l->aparte : destino, Csv(l));
    SoltarBloqueo(bloqueo);
    Conocer(l);
    if (motivo != 0) {
        const char* que = motivo == NO_ES_ARCHIVO ? "not a regular file" : strerror(motivo);
        if (!l->escrituraFallida)
            fprintf(avisos, "kelvane: %s: the station list cannot be written: %s\n", nombre, que);
        l->escrituraFallida = true;
        return 0;
    }
    Recordar(l);
    l->cambiada = false;
    l->escrituraFallida = false;
    if (l->estado == LISTA_NUEVA)
        l->estado = LISTA_LEIDA;
    return 1;
}

int PonerEstacion(ListaEstaciones* l, int32_t canal, int32_t f) {
    if (canal < CANAL_MIN || canal > CANAL_MAX || f <= 0 || f > 9999 || l->frecuencia[canal] == f)
        return 0;
    l->frecuencia[canal] = f;
    l->cambiada = true;
    Conocer(l);
    return 1;
}

int TomarDelEnlace(ListaEstaciones* l) {
    if (!ParLeido || canal < CANAL_MIN || canal > CANAL_MAX || frecuencia <= 0 || frecuencia > 9999)
        return 0;
    l->oido[canal] = true;
    int cambio = 0;
    if (l->canal[canal] != frecuencia) {
        l->canal[canal] = frecuencia;
        l->canalesCambiados = l->rutaCanales[0] != '\0';
        cambio = 1;
    }
    // A station the receiver now reports elsewhere is there.
    if (l->frecuencia[canal] != -1 && l->frecuencia[canal] != frecuencia)
        cambio |= PonerEstacion(l, canal, frecuencia);
    Conocer(l);
    return cambio;
}

static const char CABECERA_CANALES[] = "channel,mhz";

static std::string CsvCanales(const ListaEstaciones* l) {
    std::string out = std::string(CABECERA_CANALES) + "\r\n";
    for (int c = 0; c < NCANALES; c++)
        if (l->canal[c] != -1)
            out += std::to_string(c) + "," + Mhz(l->canal[c]) + "\r\n";
    return out;
}

// The cache's text into canal (-1 where it says nothing). Returns "" or
// what is wrong, with its line in *linea.
static std::string LeerCanales(const std::vector<char>& texto, int32_t* canal, size_t* linea) {
    for (int c = 0; c < NCANALES; c++)
        canal[c] = -1;
    std::vector<std::string> campos;
    size_t pos = 0;
    *linea = 0;
    bool cabecera = false;
    while (pos < texto.size()) {
        ++*linea;
        std::string mal = LeerRegistro(texto.data(), texto.size(), &pos, &campos);
        if (!mal.empty())
            return mal;
        if (campos.size() == 1 && campos[0].empty())
            continue;
        if (!cabecera) {
            if (!EsCabecera(campos))
                return std::string("the first line must be the header ") + CABECERA_CANALES;
            cabecera = true;
            continue;
        }
        if (campos.size() != 2)
            return "a channel has the fields channel,mhz, not " + std::to_string(campos.size());
        const int numero = LeerCanal(campos[0]);
        if (numero == -1)
            return "the channel field, " + Citar(campos[0]) + ", must be a number from 0 to 210";
        int32_t f = 0;
        mal = LeerFrecuencia(campos[1], &f);
        if (!mal.empty())
            return mal;
        canal[numero] = f;
    }
    return "";
}

void UsarCanales(ListaEstaciones* l, const char* ruta, FILE* avisos) {
    snprintf(l->rutaCanales, sizeof l->rutaCanales, "%s", ruta != nullptr ? ruta : "");
    if (l->rutaCanales[0] == '\0')
        return;
    std::vector<char> texto;
    int motivo = 0;
    std::string mal = LeerTexto(l->rutaCanales, &texto, &motivo);
    if (motivo == ENOENT)
        return;
    size_t linea = 0;
    int32_t leido[NCANALES] = {};
    if (mal.empty())
        mal = LeerCanales(texto, leido, &linea);
    static char nombre[LEGIBLE_CAP];
    Legible(l->rutaCanales, nombre, sizeof nombre);
    if (!mal.empty()) {
        static char legible[LEGIBLE_CAP];
        const std::string donde = linea > 0 ? ":" + std::to_string(linea) : "";
        fprintf(avisos, "kelvane: %s%s: %s; the channels heard are learnt anew\n", nombre,
                donde.c_str(), Legible(mal.c_str(), legible, sizeof legible));
        // Only this program writes the cache: a broken one is replaced.
        l->canalesCambiados = true;
        return;
    }
    for (int c = 0; c < NCANALES; c++)
        if (!l->oido[c])
            l->canal[c] = leido[c];
    Conocer(l);
}

// The cache to its file, another panel's channels kept where this run has
// heard nothing of them.
static void GuardarCanales(ListaEstaciones* l, FILE* avisos) {
    if (!l->canalesCambiados || l->rutaCanales[0] == '\0')
        return;
    char destino[ESTACIONES_RUTA_MAX];
    int motivo = SeguirEnlace(l->rutaCanales, destino, sizeof destino) == 0 ? 0 : errno;
    // The folder first: the lock is taken there.
    if (motivo == 0 && HacerCarpeta(destino) != 0)
        motivo = errno;
    const intptr_t bloqueo = motivo == 0 ? Bloquear(destino) : -1;
    if (motivo == 0) {
        std::vector<char> texto;
        int porque = 0;
        size_t linea = 0;
        int32_t leido[NCANALES] = {};
        if (LeerTexto(destino, &texto, &porque).empty() &&
            LeerCanales(texto, leido, &linea).empty())
            for (int c = 0; c < NCANALES; c++)
                if (!l->oido[c] && leido[c] != -1)
                    l->canal[c] = leido[c];
        motivo = Escribir(destino, CsvCanales(l));
    }
    SoltarBloqueo(bloqueo);
    Conocer(l);
    if (motivo != 0) {
        if (!l->canalesFallidos) {
            static char nombre[LEGIBLE_CAP];
            fprintf(avisos, "kelvane: %s: the channels heard cannot be written: %s\n",
                    Legible(l->rutaCanales, nombre, sizeof nombre), strerror(motivo));
        }
        l->canalesFallidos = true;
        return;
    }
    l->canalesCambiados = false;
    l->canalesFallidos = false;
}

const int32_t* FrecuenciasLista(const ListaEstaciones* l) {
    return l->conocida;
}

const char* const* NombresLista(const ListaEstaciones* l) {
    return l->nombreRig;
}

// Null covers a channel out of range, one without a station and a station without a name. The
// pointer leads into the list, so a reload changes what it shows.
const char* NombreEstacion(const ListaEstaciones* l, int32_t canal) {
    if (canal < CANAL_MIN || canal > CANAL_MAX || l->frecuencia[canal] == -1 ||
        l->nombre[canal][0] == '\0')
        return nullptr;
    return l->nombre[canal];
}

int NumeroEstaciones(const ListaEstaciones* l) {
    int n = 0;
    for (int c = 0; c < NCANALES; c++)
        n += l->frecuencia[c] != -1 ? 1 : 0;
    return n;
}

// Whether station a comes before station b: by frequency, then channel.
static bool Antes(const ListaEstaciones* l, int32_t a, int32_t b) {
    // Breaking ties by channel gives stations on the same frequency a fixed order, so stepping
    // reaches each of them instead of skipping one.
    return l->frecuencia[a] != l->frecuencia[b] ? l->frecuencia[a] < l->frecuencia[b] : a < b;
}

// Finds the next station by frequency in one pass, without sorting, and wraps at the ends. With
// channel 9 at 98.0, 5 at 101.1 and 20 at 104.3, a step up from 5 gives 20 and from 20 gives 9. A
// lone station is its own neighbour, and an empty list gives -1.
int32_t EstacionVecina(const ListaEstaciones* l, int32_t desde, int paso) {
    // desde is a channel; the station on it, or none, is where the step starts.
    const bool enLista = desde >= CANAL_MIN && desde <= CANAL_MAX && l->frecuencia[desde] != -1;
    int32_t mejor = -1;
    int32_t extremo = -1;
    for (int32_t c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        // extremo is the lowest station for a step up and the highest for a step down: the answer
        // when nothing lies beyond desde, or when desde is not in the list.
        if (extremo == -1 || (paso > 0 ? Antes(l, c, extremo) : Antes(l, extremo, c)))
            extremo = c;
        if (!enLista || c == desde)
            continue;
        const bool pasa = paso > 0 ? Antes(l, desde, c) : Antes(l, c, desde);
        // Of the stations past desde, the nearest one wins.
        if (pasa && (mejor == -1 || (paso > 0 ? Antes(l, c, mejor) : Antes(l, mejor, c))))
            mejor = c;
    }
    return mejor != -1 ? mejor : extremo;
}

int32_t CanalDeFrecuencia(const ListaEstaciones* l, int32_t f) {
    // The lowest channel wins when several share the frequency. The test against -1 keeps an
    // unknown frequency from matching a channel without a station.
    for (int32_t c = 0; c < NCANALES; c++)
        if (l->frecuencia[c] == f && f != -1)
            return c;
    return -1;
}

// Matches the exact lower-case word; -1 for anything else, which ExportarEstaciones would write as
// CSV.
int FormatoExportar(const char* texto) {
    if (strcmp(texto, "csv") == 0)
        return EXPORTAR_CSV;
    if (strcmp(texto, "gqrx") == 0)
        return EXPORTAR_GQRX;
    if (strcmp(texto, "chirp") == 0)
        return EXPORTAR_CHIRP;
    return -1;
}

// A name where a field ends at sep: sep and line ends become blanks.
static std::string Sin(const char* s, char sep) {
    std::string out;
    for (const char* p = s; *p != '\0'; p++)
        out += *p == sep ? ' ' : *p;
    return out;
}

// The name a station goes by where it has none of its own.
static std::string NombreOCanal(const ListaEstaciones* l, int c) {
    return l->nombre[c][0] != '\0' ? l->nombre[c] : "Channel " + std::to_string(c);
}

static std::string Gqrx(const ListaEstaciones* l) {
    // gqrx's bookmarks file: the tags, a blank line, then one bookmark a
    // line, fields split at ';'. The passband is the one the rigctld
    // server tells (m).
    std::string out = "# Tag name          ;  color\nKelvane             ; #c0c0c0\n\n"
                      "# Frequency ;  Name                     ; Modulation          ;  "
                      "Bandwidth; Tags\n";
    for (int c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        char b[64];
        snprintf(b, sizeof b, "%12lld; ", static_cast<long long>(l->frecuencia[c]) * 100000LL);
        out += b + Sin(NombreOCanal(l, c).c_str(), ';') + "; WFM (stereo); 230000; Kelvane\n";
    }
    return out;
}

static std::string Chirp(const ListaEstaciones* l) {
    // CHIRP's generic CSV: a memory a line, numbered from 0, receive only
    // (Duplex off). The power is required by newer CHIRPs though nothing
    // is sent: the common 5 W.
    std::string out = "Location,Name,Frequency,Duplex,Offset,Tone,rToneFreq,cToneFreq,"
                      "DtcsCode,DtcsPolarity,RxDtcsCode,CrossMode,Mode,TStep,Skip,Power,"
                      "Comment,URCALL,RPT1CALL,RPT2CALL,DVCODE\r\n";
    int n = 0;
    for (int c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        char b[64];
        // Six decimals from tenths: 1043 becomes "104.300000".
        snprintf(b, sizeof b, "%d.%d00000", l->frecuencia[c] / 10, l->frecuencia[c] % 10);
        // The location counts the stations written, without gaps, and is not the channel; the
        // channel goes into the comment field instead.
        out += std::to_string(n++) + ",";
        Campo(&out, NombreOCanal(l, c).c_str());
        out += std::string(",") + b +
               ",off,0.000000,,88.5,88.5,023,NN,023,Tone->Tone,WFM,100.00,,5.0W,";
        Campo(&out, ("Kelvane channel " + std::to_string(c)).c_str());
        out += ",,,,\r\n";
    }
    return out;
}

int ExportarEstaciones(const ListaEstaciones* l, int formato, FILE* out) {
    const std::string s = formato == EXPORTAR_GQRX    ? Gqrx(l)
                          : formato == EXPORTAR_CHIRP ? Chirp(l)
                                                      : Csv(l);
    // The flush brings out errors that buffering would hide until exit; on -1, part of the text
    // may already be written.
    if (fwrite(s.data(), 1, s.size(), out) != s.size() || fflush(out) != 0)
        return -1;
    return 0;
}

// One entry of a list to import: its frequency in Hz and its name.
struct Entrada {
    size_t linea;
    double hz;
    std::string nombre;
    std::string mal; // what is wrong with it, or ""
};

// A field of MHz (csv, chirp) as Hz, or -1.
static double HzDeMhz(const std::string& campo) {
    char* fin = nullptr;
    const double mhz = strtod(campo.c_str(), &fin);
    if (campo.empty() || fin == nullptr || *fin != '\0' || !(mhz > 0) || mhz > 10000)
        return -1;
    return mhz * 1e6;
}

static size_t Columna(const std::vector<std::string>& cabecera, const char* nombre) {
    for (size_t i = 0; i < cabecera.size(); i++)
        if (cabecera[i] == nombre)
            return i;
    return std::string::npos;
}

// The entries of a CSV file: ours (channel,mhz,name) or CHIRP's generic
// one (Location,Name,Frequency,...), told by their header.
static std::string EntradasCsv(const char* texto, size_t n, bool chirp,
                               std::vector<Entrada>* entradas) {
    std::vector<std::string> campos;
    size_t pos = n >= 3 && memcmp(texto, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    size_t linea = 0;
    size_t colNombre = std::string::npos;
    size_t colMhz = std::string::npos;
    bool cabecera = false;
    while (pos < n) {
        linea++;
        const std::string mal = LeerRegistro(texto, n, &pos, &campos);
        if (!mal.empty()) {
            entradas->push_back({linea, -1, "", mal});
            continue;
        }
        if (campos.size() == 1 && campos[0].empty())
            continue;
        if (!cabecera) {
            if (chirp) {
                colNombre = Columna(campos, "Name");
                colMhz = Columna(campos, "Frequency");
            } else if (EsCabecera(campos)) {
                colMhz = 1;
                colNombre = campos.size() == 3 ? 2 : std::string::npos;
            }
            if (colMhz == std::string::npos)
                return chirp ? "the first line is no header of CHIRP's, with Name and Frequency"
                             : std::string("the first line must be the header ") + CABECERA;
            cabecera = true;
            continue;
        }
        Entrada e = {linea, -1, "", ""};
        if (colMhz >= campos.size()) {
            e.mal = "the line has no frequency field";
        } else {
            e.hz = HzDeMhz(campos[colMhz]);
            if (e.hz < 0)
                e.mal = "the frequency field, " + Citar(campos[colMhz]) + ", is no MHz";
        }
        if (colNombre != std::string::npos && colNombre < campos.size())
            e.nombre = campos[colNombre];
        entradas->push_back(e);
    }
    return cabecera ? "" : "the file is empty";
}

// gqrx's bookmarks: the tags, a blank line, then "Hz; name; modulation;
// bandwidth; tags" a line, '#' starting a comment line.
static std::string EntradasGqrx(const char* texto, size_t n, std::vector<Entrada>* entradas) {
    size_t linea = 0;
    bool enTags = true;
    size_t i = 0;
    while (i < n) {
        const char* fin = static_cast<const char*>(memchr(texto + i, '\n', n - i));
        const size_t largo = fin != nullptr ? static_cast<size_t>(fin - (texto + i)) : n - i;
        std::string l(texto + i, largo);
        i += largo + 1;
        linea++;
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        const size_t primero = l.find_first_not_of(" \t");
        if (primero == std::string::npos) {
            enTags = false;
            continue;
        }
        if (l[primero] == '#' || enTags)
            continue;
        std::vector<std::string> campos;
        size_t desde = 0;
        for (;;) {
            const size_t punto = l.find(';', desde);
            std::string c = l.substr(desde, punto == std::string::npos ? punto : punto - desde);
            c.erase(0, c.find_first_not_of(" \t"));
            c.erase(c.find_last_not_of(" \t") + 1);
            campos.push_back(c);
            if (punto == std::string::npos)
                break;
            desde = punto + 1;
        }
        Entrada e = {linea, -1, campos.size() >= 2 ? campos[1] : "", ""};
        char* resto = nullptr;
        const double hz = strtod(campos[0].c_str(), &resto);
        if (campos.size() < 2 || campos[0].empty() || *resto != '\0' || !(hz > 0))
            e.mal = "the frequency field, " + Citar(campos[0]) + ", is no Hz";
        else
            e.hz = hz;
        entradas->push_back(e);
    }
    return "";
}

int ImportarEstaciones(ListaEstaciones* l, int formato, const char* texto, size_t n,
                       const char* nombre, FILE* avisos) {
    std::vector<Entrada> entradas;
    const std::string mal = formato == EXPORTAR_GQRX
                                ? EntradasGqrx(texto, n, &entradas)
                                : EntradasCsv(texto, n, formato == EXPORTAR_CHIRP, &entradas);
    if (!mal.empty()) {
        fprintf(avisos, "kelvane: %s: %s; nothing imported\n", nombre, mal.c_str());
        return -1;
    }
    int tomadas = 0;
    static char legible[LEGIBLE_CAP];
    for (const Entrada& e : entradas) {
        std::string porque = e.mal;
        // The export writes "Channel N" where a station has no name.
        const bool sinNombre = e.nombre.empty() || e.nombre.rfind("Channel ", 0) == 0;
        if (porque.empty() && !sinNombre && e.nombre.size() > ESTACION_NOMBRE_MAX)
            porque = "the name is longer than " + std::to_string(ESTACION_NOMBRE_MAX) + " bytes";
        if (porque.empty() && !sinNombre && !NombreValido(e.nombre))
            porque = "the name is no UTF-8 text of one line";
        const int32_t decimas = e.hz < 0 ? -1 : static_cast<int32_t>((e.hz + 50000) / 100000);
        int32_t c = -1;
        for (int32_t k = 0; porque.empty() && k < NCANALES && c == -1; k++)
            c = l->conocida[k] == decimas ? k : -1;
        if (porque.empty() && c == -1) {
            char mhz[32];
            snprintf(mhz, sizeof mhz, "%d.%d0 MHz", decimas / 10, decimas % 10);
            porque = std::string(mhz) + " is on no channel the receiver has reported";
        }
        if (!porque.empty()) {
            fprintf(avisos, "kelvane: %s:%zu: %s; left out\n", nombre, e.linea,
                    Legible(porque.c_str(), legible, sizeof legible));
            continue;
        }
        PonerEstacion(l, c, decimas);
        if (!sinNombre && strcmp(l->nombre[c], e.nombre.c_str()) != 0) {
            snprintf(l->nombre[c], sizeof l->nombre[c], "%s", e.nombre.c_str());
            l->cambiada = true;
        }
        tomadas++;
    }
    Conocer(l);
    return tomadas;
}
