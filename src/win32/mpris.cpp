// Windows has no MPRIS, and its media-transport controls are another
// matter: no player, and nothing said.
#include "mpris.h"

int AbrirMpris(Bucle*, const OrdenesMpris*) {
    return 0;
}

void PasoMpris(Bucle*, const EstadoMpris*) {}

void CerrarMpris(Bucle*) {}
