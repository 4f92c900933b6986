// The process entry on every platform. SDL 1.2 on Linux has no start-up code
// that calls SDL_main, so this does, and ends the process with its result.
// The command line is read first: help, version and a wrong usage end here,
// before any window or port is touched. On Windows SDL's headers rename main
// to SDL_main so that SDL's start-up library (SDLmain) can be the entry; this
// file is the entry there too, so it takes the name back, and the console
// step of SDL_main does what else SDLmain would have done.
#include "ajustes.h"
#include "arranque.h"
#include "enlace.h"
#include "escritorio.h"
#include "estaciones.h"
#include "kelvane.h"
#include "opciones.h"
#include "ventana.h"

#include <cstdio>

#undef main

// What the command line left open, from the settings file, before the
// window opens.
static void Completar(Opciones* op) {
    static char ruta[4096];
    Ajustes ajustes = {};
    if (RutaAjustes(ruta, sizeof ruta))
        LeerAjustes(ruta, &ajustes, stderr);
    CompletarOpciones(op, &ajustes);
}

// The station list, from the file named or else the data folder's; with
// no folder the list lives for this run only.
static ListaEstaciones estaciones;

static void CargarEstaciones(const Opciones* op) {
    static char ruta[ESTACIONES_RUTA_MAX];
    if (op->estaciones != nullptr)
        snprintf(ruta, sizeof ruta, "%s", op->estaciones);
    else if (!RutaEstaciones(ruta, sizeof ruta))
        ruta[0] = '\0';
    IniEstaciones(&estaciones, ruta);
    if (ruta[0] != '\0')
        LeerEstaciones(&estaciones, stderr);
}

// --export-stations: the list on standard output, or one line when there
// is none.
static int Exportar(const char* formato) {
    if (NumeroEstaciones(&estaciones) == 0) {
        if (estaciones.estado != LISTA_INTOCADA)
            fprintf(stderr, "kelvane: no stations yet; 's' in the panel scans the band for them\n");
        return 1;
    }
    if (ExportarEstaciones(&estaciones, FormatoExportar(formato), stdout) != 0) {
        fprintf(stderr, "kelvane: the station list could not be written out\n");
        return 1;
    }
    return 0;
}

int main(int argc, char* argv[]) {
    Opciones op;
    int fin = LeerOpciones(argc, argv, &op);
    if (fin != -1)
        return fin;
    // The screen's scale is asked of the display too, which may not answer.
    VigilarArranque();
    Completar(&op);
    CargarEstaciones(&op);
    if (op.exportar != nullptr)
        return Exportar(op.exportar);
    if (op.escala == 0)
        op.escala = EscalaPantalla();
    IniEnlace();
    if (op.puerto != nullptr)
        UsarDispositivo(op.puerto);
    // Last, so that the demo wins over every port named before it.
    if (op.demo)
        UsarDemo();
    FijarEscala(op.escala);
    ServirRigctld(op.rigctld, op.rigctldOpciones);
    FijarEncima(op.encima);
    Hablar(op.hablar);
    UsarMpris(op.sinMpris ? 0 : 1);
    UsarEstaciones(&estaciones);
    return SDL_main(argc, argv);
}
