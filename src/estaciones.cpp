// The station list, its file and what the program does with it.
#include "estaciones.h"

#include "archivo.h"
#include "legible.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static const char CABECERA[] = "channel,mhz,name";

void IniEstaciones(ListaEstaciones* l, const char* ruta) {
    for (int c = 0; c < NCANALES; c++) {
        l->frecuencia[c] = -1;
        l->nombre[c][0] = '\0';
    }
    snprintf(l->ruta, sizeof l->ruta, "%s", ruta != nullptr ? ruta : "");
    l->estado = LISTA_NUEVA;
    l->cambiada = false;
    l->escrituraFallida = false;
}

static void Vaciar(ListaEstaciones* l) {
    for (int c = 0; c < NCANALES; c++) {
        l->frecuencia[c] = -1;
        l->nombre[c][0] = '\0';
    }
}

int32_t LeerMhz(const char* s) {
    const size_t enteros = strspn(s, "0123456789");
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
        size_t mas = c < 0x80             ? 0
                     : (c & 0xe0) == 0xc0 ? 1
                     : (c & 0xf0) == 0xe0 ? 2
                     : (c & 0xf8) == 0xf0 ? 3
                                          : 9;
        if (mas == 9 || (mas == 1 && c < 0xc2) || (mas == 3 && c > 0xf4))
            return false;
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

// One record of RFC 4180: its fields, from texto at *pos to its line end
// (CR LF or LF), which is passed over. Returns "" when it is one, else what
// is wrong. A quoted field may not hold a line end: a name is one line.
static std::string LeerRegistro(const char* texto, size_t n, size_t* pos,
                                std::vector<std::string>* campos) {
    campos->clear();
    std::string campo;
    size_t i = *pos;
    for (;;) {
        campo.clear();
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
            if (i < n && texto[i] != ',' && texto[i] != '\r' && texto[i] != '\n')
                return "text after a closing quote";
        } else {
            while (i < n && texto[i] != ',' && texto[i] != '\r' && texto[i] != '\n') {
                if (texto[i] == '"')
                    return "a quote inside a name that is not quoted";
                campo += texto[i++];
            }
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

// Uses one record; returns "" or what is wrong.
static std::string UsarRegistro(ListaEstaciones* l, const std::vector<std::string>& campos) {
    if (campos.size() != 3)
        return "a station has three fields, channel,mhz,name, not " + std::to_string(campos.size());
    const std::string& c = campos[0];
    if (c.empty() || c.size() > 3 || strspn(c.c_str(), "0123456789") != c.size())
        return "the channel must be a number from 0 to 210";
    const int numero = atoi(c.c_str());
    if (numero < CANAL_MIN || numero > CANAL_MAX)
        return "the channel must be a number from 0 to 210";
    const int32_t f = LeerMhz(campos[1].c_str());
    if (f == -1)
        return "the frequency must be MHz in tenths, such as 104.3";
    if (l->frecuencia[numero] != -1)
        return "channel " + std::to_string(numero) + " is listed twice";
    if (campos[2].size() > ESTACION_NOMBRE_MAX)
        return "the name is longer than " + std::to_string(ESTACION_NOMBRE_MAX) + " bytes";
    if (!NombreValido(campos[2]))
        return "the name is no UTF-8 text of one line";
    l->frecuencia[numero] = f;
    snprintf(l->nombre[numero], sizeof l->nombre[numero], "%s", campos[2].c_str());
    return "";
}

static int Rechazar(ListaEstaciones* l, FILE* avisos, const char* nombre, size_t linea,
                    const std::string& porque) {
    Vaciar(l);
    l->estado = LISTA_INTOCADA;
    l->cambiada = false;
    if (linea > 0) {
        static char legible[LEGIBLE_CAP];
        fprintf(avisos,
                "kelvane: %s:%zu: %s; the list is not used, and the file is left as it is\n",
                nombre, linea, Legible(porque.c_str(), legible, sizeof legible));
    } else {
        fprintf(avisos, "kelvane: %s: %s; the list is not used, and the file is left as it is\n",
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
            if (campos.size() != 3 || campos[0] != "channel" || campos[1] != "mhz" ||
                campos[2] != "name")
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
    return 1;
}

int LeerEstaciones(ListaEstaciones* l, FILE* avisos) {
    Vaciar(l);
    l->cambiada = false;
    static char nombre[LEGIBLE_CAP];
    Legible(l->ruta, nombre, sizeof nombre);
    int motivo = 0;
    FILE* f = AbrirArchivo(l->ruta, ARCHIVO_LEER, 0, &motivo);
    if (f == nullptr) {
        if (motivo == ENOENT) {
            l->estado = LISTA_NUEVA;
            return l->estado;
        }
        l->estado = LISTA_INTOCADA;
        if (motivo == NO_ES_ARCHIVO)
            fprintf(avisos, "kelvane: %s: not a regular file; no station list\n", nombre);
        else
            fprintf(avisos, "kelvane: %s: cannot be read: %s; no station list\n", nombre,
                    strerror(motivo));
        return l->estado;
    }
    std::vector<char> texto(ESTACIONES_BYTES_MAX + 1);
    const size_t n = fread(texto.data(), 1, texto.size(), f);
    const bool fallo = ferror(f) != 0;
    const int error = errno;
    fclose(f);
    if (fallo) {
        l->estado = LISTA_INTOCADA;
        fprintf(avisos, "kelvane: %s: cannot be read: %s; no station list\n", nombre,
                strerror(error));
    } else if (n > ESTACIONES_BYTES_MAX) {
        l->estado = LISTA_INTOCADA;
        fprintf(avisos,
                "kelvane: %s: longer than %d bytes; no station list, and the file is left as "
                "it is\n",
                nombre, ESTACIONES_BYTES_MAX);
    } else {
        LeerEstacionesDe(l, texto.data(), n, nombre, avisos);
    }
    return l->estado;
}

// A name as a CSV field: quoted when it holds a comma, a quote or a blank
// at either end, its quotes doubled.
static void Campo(std::string* out, const char* s) {
    const size_t n = strlen(s);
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

static std::string Mhz(int32_t decimas) {
    char b[16];
    snprintf(b, sizeof b, "%d.%d0", decimas / 10, decimas % 10);
    return b;
}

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
    desde = desde == std::string::npos ? fin : r.find_first_of(SEPARADORES_RUTA, desde);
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

int GuardarEstaciones(ListaEstaciones* l, FILE* avisos) {
    if (l->estado == LISTA_INTOCADA || !l->cambiada || l->ruta[0] == '\0')
        return l->estado != LISTA_INTOCADA && !l->cambiada ? 1 : 0;
    static char nombre[LEGIBLE_CAP];
    Legible(l->ruta, nombre, sizeof nombre);
    const std::string texto = Csv(l);
    const std::string temporal = std::string(l->ruta) + ".new";
    bool bien = HacerCarpeta(l->ruta) == 0;
    int motivo = bien ? 0 : errno;
    FILE* f = bien ? AbrirArchivo(temporal.c_str(), ARCHIVO_ESCRIBIR, 0, &motivo) : nullptr;
    if (f != nullptr) {
        bien = fwrite(texto.data(), 1, texto.size(), f) == texto.size();
        motivo = bien ? 0 : errno;
        if (fclose(f) != 0 && bien) {
            bien = false;
            motivo = errno;
        }
        if (bien && ReemplazarArchivo(temporal.c_str(), l->ruta) != 0) {
            bien = false;
            motivo = errno;
        }
        // A temporary file left behind is made empty by the next write, and
        // the list's own file is untouched either way.
        if (!bien && remove(temporal.c_str()) != 0)
            bien = false;
    } else {
        bien = false;
    }
    if (!bien) {
        const char* que = motivo == NO_ES_ARCHIVO ? "not a regular file" : strerror(motivo);
        if (!l->escrituraFallida)
            fprintf(avisos, "kelvane: %s: the station list cannot be written: %s\n", nombre, que);
        l->escrituraFallida = true;
        return 0;
    }
    l->cambiada = false;
    l->escrituraFallida = false;
    l->estado = LISTA_LEIDA;
    return 1;
}

int PonerEstacion(ListaEstaciones* l, int32_t canal, int32_t f) {
    if (l->estado == LISTA_INTOCADA || canal < CANAL_MIN || canal > CANAL_MAX || f <= 0 ||
        f > 9999 || l->frecuencia[canal] == f)
        return 0;
    l->frecuencia[canal] = f;
    l->cambiada = true;
    return 1;
}

int TomarDelEnlace(ListaEstaciones* l) {
    return ParLeido ? PonerEstacion(l, canal, frecuencia) : 0;
}

const int32_t* FrecuenciasLista(const ListaEstaciones* l) {
    return l->estado == LISTA_INTOCADA ? nullptr : l->frecuencia;
}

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
    return l->frecuencia[a] != l->frecuencia[b] ? l->frecuencia[a] < l->frecuencia[b] : a < b;
}

int32_t EstacionVecina(const ListaEstaciones* l, int32_t desde, int paso) {
    // desde is a channel; the station on it, or none, is where the step starts.
    const bool enLista = desde >= CANAL_MIN && desde <= CANAL_MAX && l->frecuencia[desde] != -1;
    int32_t mejor = -1;
    int32_t extremo = -1;
    for (int32_t c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        if (extremo == -1 || (paso > 0 ? Antes(l, c, extremo) : Antes(l, extremo, c)))
            extremo = c;
        if (!enLista || c == desde)
            continue;
        const bool pasa = paso > 0 ? Antes(l, desde, c) : Antes(l, c, desde);
        if (pasa && (mejor == -1 || (paso > 0 ? Antes(l, c, mejor) : Antes(l, mejor, c))))
            mejor = c;
    }
    return mejor != -1 ? mejor : extremo;
}

int32_t CanalDeFrecuencia(const ListaEstaciones* l, int32_t f) {
    for (int32_t c = 0; c < NCANALES; c++)
        if (l->frecuencia[c] == f && f != -1)
            return c;
    return -1;
}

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
    // line, fields split at ';'.
    std::string out = "# Tag name          ;  color\nKelvane             ; #c0c0c0\n\n"
                      "# Frequency ;  Name                     ; Modulation          ;  "
                      "Bandwidth; Tags\n";
    for (int c = 0; c < NCANALES; c++) {
        if (l->frecuencia[c] == -1)
            continue;
        char b[64];
        snprintf(b, sizeof b, "%12lld; ", static_cast<long long>(l->frecuencia[c]) * 100000LL);
        out += b + Sin(NombreOCanal(l, c).c_str(), ';') + "; WFM (stereo); 160000; Kelvane\n";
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
        snprintf(b, sizeof b, "%d.%d00000", l->frecuencia[c] / 10, l->frecuencia[c] % 10);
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
    if (fwrite(s.data(), 1, s.size(), out) != s.size() || fflush(out) != 0)
        return -1;
    return 0;
}
