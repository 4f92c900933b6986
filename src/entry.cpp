// The process entry. SDL 1.2 on Linux has no start-up code that calls
// SDL_main, so this does, and ends the process with its result. The command
// line is read first: help, version and a wrong usage end here, before any
// window or port is touched.
#include "kelvane.h"
#include "opciones.h"
#include "ventana.h"

int main(int argc, char* argv[]) {
    Opciones op;
    int fin = LeerOpciones(argc, argv, &op);
    if (fin != -1)
        return fin;
    if (op.puerto != nullptr)
        UsarDispositivo(op.puerto);
    FijarEscala(op.escala);
    return SDL_main(argc, argv);
}
