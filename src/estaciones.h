// The station list: the receiver's channels that carry a station, with
// their frequencies and the names the user gives them, kept from one run to
// the next in a small CSV file the user may edit:
//
//   channel,mhz,name
//   5,104.30,Radio Uno
//   12,88.70,"Jazz, Blues & ""More"""
//
// One station a line under the header, a name quoted as RFC 4180 quotes it,
// in UTF-8; blanks around a field are no part of it, and the name may be
// left out. The stations are what a scan found and what the listener
// keeps; a channel the receiver merely reported is no station, and goes to
// a cache of its own (channels.csv), which only the rigctld server reads.
// Plain data and functions; it knows no window. What it learns of the
// receiver comes from the radio link (enlace.h).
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
    LISTA_INTOCADA, // could not be read whole: left as it is, and this
                    // run's stations written beside it (aparte)
};

// The band a frequency of the file may be in, in tenths of MHz.
enum { BANDA_MIN = 640, BANDA_MAX = 1085 };

struct ListaEstaciones {
    // The frequency of each channel's station in tenths of MHz, or -1 for
    // a channel that carries none.
    int32_t frecuencia[NCANALES];
    char nombre[NCANALES][ESTACION_NOMBRE_MAX + 1]; // "" for no name
    // The stations as the file held them when it was last read or written,
    // against which what others wrote since is told from what this run did.
    int32_t frecuenciaLeida[NCANALES];
    char nombreLeido[NCANALES][ESTACION_NOMBRE_MAX + 1];
    char ruta[ESTACIONES_RUTA_MAX];   // the file
    char aparte[ESTACIONES_RUTA_MAX]; // FILE.new-N, once a list that cannot be read has one
    int estado;                       // LISTA_NUEVA, LISTA_LEIDA, LISTA_INTOCADA
    bool cambiada;                    // differs from the file
    bool escrituraFallida;            // a failed write is told once

    // The cache of the channels the receiver reported: each one's
    // frequency, or -1, and whether this run heard it.
    int32_t canal[NCANALES];
    bool oido[NCANALES];
    char rutaCanales[ESTACIONES_RUTA_MAX]; // "" for none
    bool canalesCambiados;
    bool canalesFallidos; // a failed write of the cache is told once
    // What the rigctld server tunes by: this run's report of a channel, else
    // its station's frequency, else the cache's; -1 for a channel unknown.
    int32_t conocida[NCANALES];
    const char* nombreRig[NCANALES]; // and each one's station name, or ""
};

// An empty list for the file at ruta, which is not read yet.
void IniEstaciones(ListaEstaciones* l, const char* ruta);

// Reads the list's file. A file that is not there is an empty list. A file
// that cannot be read whole (a line that is no station, a file that is not
// a regular file or is past ESTACIONES_BYTES_MAX) is one line on avisos,
// "kelvane: FILE:N: what is wrong" for a line, and leaves the list empty
// and LISTA_INTOCADA: the file is never written, and the stations this run
// finds go to FILE.new-N beside it. Returns the list's estado.
int LeerEstaciones(ListaEstaciones* l, FILE* avisos);

// Reads a list from the text of a file (n bytes); nombre names it in the
// messages. Returns 1 when the text is a list, else 0 with the list empty.
int LeerEstacionesDe(ListaEstaciones* l, const char* texto, size_t n, const char* nombre,
                     FILE* avisos);

// Writes the list as its file does into out, NUL-ended; returns its length,
// or 0 when it does not fit.
size_t EscribirCsv(const ListaEstaciones* l, char* out, size_t cap);

// Writes the file when the list changed: under the lock of every panel's
// writes, the file is read again and what another panel or an editor wrote
// since is merged in (a name written in the file wins; a frequency this run
// learnt wins), then a new file beside it (made where no name was) is
// renamed over it, so that it is never seen half-written; a file that is a
// link is written at the link's target. Its folder is made when missing. A
// file that cannot be read is left as it is, and the list goes to
// FILE.new-N, the first N free, which one line on avisos names. The cache
// of channels is written too when it changed. A failure is told once on
// avisos. Returns 1 when the file is as the list, 0 else.
int GuardarEstaciones(ListaEstaciones* l, FILE* avisos);

// Adds or updates the station of canal at frecuencia (tenths of MHz), as
// a scan finds it or the listener keeps it; its name stays with the
// channel. Returns 1 when the list changed.
int PonerEstacion(ListaEstaciones* l, int32_t canal, int32_t frecuencia);

// Takes the pair the last status read brought (the link's ParLeido, canal
// and frecuencia), if any, into the cache of channels: no station is made
// of it, but a station on that channel takes the frequency reported.
// Returns 1 when the list or the cache changed.
int TomarDelEnlace(ListaEstaciones* l);

// Reads the cache of channels at ruta ("" for none) into the list's; a
// cache that cannot be read is one line on avisos, and is written anew.
void UsarCanales(ListaEstaciones* l, const char* ruta, FILE* avisos);

// The table of frequencies for the rigctld server (conocida), by channel.
const int32_t* FrecuenciasLista(const ListaEstaciones* l);

// The name the rigctld server gives each channel (its station's, or ""),
// beside FrecuenciasLista.
const char* const* NombresLista(const ListaEstaciones* l);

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

// Merges another program's list, the text of a file in a format (n bytes,
// nombre naming it), into the list: each entry becomes the station of the
// channel known at its frequency (FrecuenciasLista), with the entry's name
// when it has one. An entry on no channel known, or that is no entry, is
// one line on avisos, "kelvane: FILE:N: why; left out", and is left out.
// Returns the number of entries taken, or -1 when the text is no list of
// that format at all (told on avisos too).
int ImportarEstaciones(ListaEstaciones* l, int formato, const char* texto, size_t n,
                       const char* nombre, FILE* avisos);

#endif
