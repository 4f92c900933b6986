// The process entry on every platform. SDL 1.2 on Linux has no start-up code
// that calls SDL_main, so this does, and ends the process with its result.
// The command line is read first: help, version and a wrong usage end here,
// before any window or port is touched. On Windows SDL's headers rename main
// to SDL_main so that SDL's start-up library (SDLmain) can be the entry; this
// file is the entry there too, so it takes the name back, and the console
// step of SDL_main does what else SDLmain would have done.
#include "ajustes.h"
#include "enlace.h"
#include "escritorio.h"
#include "kelvane.h"
#include "opciones.h"
#include "ventana.h"

#include <cstdio>

#undef main

// What the command line left open, from the settings file, and then the
// scale from the screen; both before the window opens.
static void Completar(Opciones* op) {
    static char ruta[4096];
    Ajustes ajustes = {nullptr, 0, nullptr, 0, 0};
    if (RutaAjustes(ruta, sizeof ruta))
        LeerAjustes(ruta, &ajustes, stderr);
    CompletarOpciones(op, &ajustes);
    if (op->escala == 0)
        op->escala = EscalaPantalla();
}

int main(int argc, char* argv[]) {
    Opciones op;
    int fin = LeerOpciones(argc, argv, &op);
    if (fin != -1)
        return fin;
    Completar(&op);
    IniEnlace();
    if (op.puerto != nullptr)
        UsarDispositivo(op.puerto);
    // Last, so that the demo wins over every port named before it.
    if (op.demo)
        UsarDemo();
    FijarEscala(op.escala);
    ServirRigctld(op.rigctld, op.rigctldOpciones);
    FijarEncima(op.encima);
    return SDL_main(argc, argv);
}
