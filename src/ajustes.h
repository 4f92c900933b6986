// The settings file: what a user wants every time without typing it, as
// `key = value` lines. The program only reads it; the user writes it.
//
//   # the receiver's adapter, whatever USB port it is in
//   port = /dev/serial/by-id/usb-FTDI_FT232R_A50285BI-if00-port0
//   scale = 2
//   rigctld = 4532
//   on_top = yes
//   speak = yes
//   mpris = no
//   stations = /home/ana/radio/stations.csv
//   rigctld_vfo = yes
//   rigctld_access = read
//
// A line that cannot be used is told on the given stream as
// "kelvane: PATH:LINE: what is wrong" and passed over; nothing in the file
// stops the program.
#ifndef KELVANE_AJUSTES_H
#define KELVANE_AJUSTES_H

#include <cstdio>

struct Opciones;

// What the file asked for; nullptr and 0 for what it does not say.
struct Ajustes {
    const char* puerto;  // as --port takes it; lives as long as the program
    int escala;          // as --scale takes it, 1 to 4
    const char* rigctld; // as --rigctld takes it; lives as long as the program
    int encima;          // 1: the window kept above the others (on_top = yes)
    // RIG_OPCION_VFO for rigctld_vfo = yes, RIG_OPCION_LECTURA for
    // rigctld_access = read (rigctl.h)
    int rigctldOpciones;
    int hablar;             // 1: the panel speaks (speak = yes)
    int sinMpris;           // 1: no media controls (mpris = no)
    const char* estaciones; // as --stations takes it; lives as long as the program
};

// The longest line the file may have, its line feed not counted: far more
// than any device path needs.
enum { AJUSTES_LINEA_MAX = 1023 };

// The most of the file that is read: a settings file is a few lines, and a
// huge one (a link to a disk image, a log) would only hold the start-up.
enum { AJUSTES_BYTES_MAX = 65536 };

// Reads the file at ruta into *a, telling each line it cannot use and a file
// it cannot read on avisos. A file that is not there is no settings at all,
// and no message. A later line for the same key wins over an earlier one.
// Only a regular file is read; anything else (a FIFO, a device) is one line
// on avisos and no settings.
void LeerAjustes(const char* ruta, Ajustes* a, FILE* avisos);

// The same on an open stream, whose name in the messages is nombre.
void LeerAjustesDe(FILE* f, const char* nombre, Ajustes* a, FILE* avisos);

// The command line wins: what it gave stays, what it left open the file
// fills in. op->escala 0 stays 0 when the file has none either; the window
// is kept on top, the panel speaks, and the media controls are off, when the
// file asks for it.
void CompletarOpciones(Opciones* op, const Ajustes* a);

#endif
