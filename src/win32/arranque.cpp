// Windows shows its window without waiting for a window manager: there is
// no start-up to guard here.
#include "arranque.h"

// Nothing here starts the program again, so no count ever comes.
void GuardarArranque(int, char*[]) {}

void VigilarArranque() {}

void PidiendoVentana() {}

void VentanaPedida() {}

void ArranqueHecho() {}

int SinDisplay() {
    return 0;
}
