// Windows shows its window without waiting for a window manager: there is
// no start-up to guard here.
#include "arranque.h"

void VigilarArranque() {}

void ArranqueHecho() {}

int SinDisplay() {
    return 0;
}
