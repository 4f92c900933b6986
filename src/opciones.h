// The command line. Read in the entry before anything else happens, so that
// --help, --version and a wrong usage touch neither the window nor a port.
#ifndef KELVANE_OPCIONES_H
#define KELVANE_OPCIONES_H

// What the command line asked for; what it leaves open the settings file or
// the screen may decide.
struct Opciones {
    const char* puerto;     // the one device to use, or nullptr for the port names
    int demo;               // 1: the demo receiver instead of any port
    int escala;             // the window is this many times the panel, 1 to 4; 0: not given
    const char* rigctld;    // [ADDR:]PORT of the rigctld server, or nullptr for none
    int encima;             // 1: the window kept above the others (the settings file's on_top)
    int rigctldOpciones;    // how it answers: RIG_OPCION_VFO, RIG_OPCION_LECTURA (rigctl.h)
    int hablar;             // 1: the panel speaks (--speak, the settings file's speak)
    int sinMpris;           // 1: no media controls (--no-mpris, the settings file's mpris = no)
    const char* estaciones; // the station list's file, or nullptr for the data folder's
    const char* exportar;   // --export-stations FORMAT, or nullptr to run the panel
    const char* importar;   // --import-stations FORMAT FILE: the format, or nullptr
    const char* importarDe; // and the file
};

enum { ESCALA_MIN = 1, ESCALA_MAX = 4 };

// Exit status of a wrong usage (EX_USAGE of sysexits.h, which not every
// platform has): 1 to 3 already tell a failed start.
enum { SALIDA_USO = 64 };

// Reads argv into *op. Returns -1 when the program is to run, else the exit
// status to end with at once: 0 after the help or the version, SALIDA_USO
// after a wrong usage, which is told on standard error.
int LeerOpciones(int argc, char* argv[], Opciones* op);

// A scale as --scale takes it: a whole number from ESCALA_MIN to ESCALA_MAX
// in digits only. Returns it, or -1 for anything else.
int LeerEscala(const char* s);

#endif
