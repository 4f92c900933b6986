// The station list: the receiver's channels that carry a station, with
// their frequencies and the names the user gives them, kept from one run to
// the next in a small CSV file the user may edit:
//
//   channel,mhz,name
//   5,104.30,Radio Uno
//   12,88.70,"Jazz, Blues & ""More"""
//
// One station a line under the header, a name quoted as RFC 4180 quotes it,
// in UTF-8. Plain data and functions; it knows no window. What it learns of
// the receiver comes from the radio link (enlace.h).
#ifndef KELVANE_ESTACIONES_H
#define KELVANE_ESTACIONES_H

#include "enlace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The longest name kept, in bytes, its NUL not counted; a file is never
// larger than ESTACIONES_BYTES_MAX, which a list of every channel with a
// long name still fits in.
enum { ESTACION_NOMBRE_MAX = 127, ESTACIONES_BYTES_MAX = 65536, ESTACIONES_RUTA_MAX = 4096 };

// What the file is to the program.
enum {
    LISTA_NUEVA,    // no file yet: it is written once there is a station
    LISTA_LEIDA,    // read whole: written again when something changes
    LISTA_INTOCADA, // could not be read whole: no list, and never written
};

struct ListaEstaciones {
    // The frequency of each channel in tenths of MHz, or -1 for a channel
    // that carries no station; the rigctld server tunes by this table.
    int32_t frecuencia[NCANALES];
    char nombre[NCANALES][ESTACION_NOMBRE_MAX + 1]; // "" for no name
    char ruta[ESTACIONES_RUTA_MAX];                 // the file
    int estado;                                     // LISTA_NUEVA, LISTA_LEIDA, LISTA_INTOCADA
    bool cambiada;                                  // differs from the file
    bool escrituraFallida;                          // a failed write is told once
};

// An empty list for the file at ruta, which is not read yet.
void IniEstaciones(ListaEstaciones* l, const char* ruta);

// Reads the list's file. A file that is not there is an empty list. A file
// that cannot be read whole (a line that is no station, a file that is not
// a regular file or is past ESTACIONES_BYTES_MAX) is one line on avisos,
// "kelvane: FILE:N: what is wrong" for a line, and leaves the list empty
// and LISTA_INTOCADA. Returns the list's estado.
int LeerEstaciones(ListaEstaciones* l, FILE* avisos);

// Reads a list from the text of a file (n bytes); nombre names it in the
// messages. Returns 1 when the text is a list, else 0 with the list empty.
int LeerEstacionesDe(ListaEstaciones* l, const char* texto, size_t n, const char* nombre,
                     FILE* avisos);

// Writes the list as its file does into out, NUL-ended; returns its length,
// or 0 when it does not fit.
size_t EscribirCsv(const ListaEstaciones* l, char* out, size_t cap);

// Writes the file when the list changed and may be written: a temporary file
// beside it, then renamed over it, so that it is never seen half-written;
// its folder is made when missing. A failure is told once on avisos. Returns
// 1 when the file is as the list, 0 else.
int GuardarEstaciones(ListaEstaciones* l, FILE* avisos);

// Adds or updates the station of canal at frecuencia (tenths of MHz); its
// name stays with the channel. Returns 1 when the list changed. A list
// that is LISTA_INTOCADA takes nothing.
int PonerEstacion(ListaEstaciones* l, int32_t canal, int32_t frecuencia);

// Takes the pair the last status read brought (the link's ParLeido, canal
// and frecuencia), if any. Returns 1 when the list changed.
int TomarDelEnlace(ListaEstaciones* l);

// The table of frequencies for the rigctld server, or nullptr for no list.
const int32_t* FrecuenciasLista(const ListaEstaciones* l);

// The name of canal's station, or nullptr when it has none.
const char* NombreEstacion(const ListaEstaciones* l, int32_t canal);

// The number of stations.
int NumeroEstaciones(const ListaEstaciones* l);

// The station after (paso 1) or before (paso -1) the frequency desde, by
// frequency and wrapping round; the lowest (or highest) when desde is no
// station's. Returns its channel, or -1 for an empty list.
int32_t EstacionVecina(const ListaEstaciones* l, int32_t desde, int paso);

// The channel of the station at frecuencia (tenths of MHz), or -1; among
// several on it, the lowest channel.
int32_t CanalDeFrecuencia(const ListaEstaciones* l, int32_t frecuencia);

// Reads "104.3" or "88.70" (MHz, at most two decimals, the second 0) into
// tenths of MHz; returns -1 for anything else, or a frequency of no
// receiver's report (0, or more than four digits of tenths).
int32_t LeerMhz(const char* s);

// The export formats of --export-stations.
enum { EXPORTAR_CSV, EXPORTAR_GQRX, EXPORTAR_CHIRP };
// The format named texto ("csv", "gqrx", "chirp"), or -1.
int FormatoExportar(const char* texto);
// Writes the list to out in a format. Returns 0, or -1 when out fails.
int ExportarEstaciones(const ListaEstaciones* l, int formato, FILE* out);

#endif
