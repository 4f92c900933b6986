// What the serial port layer is on every platform: the port in use, the
// device the user named, and writing a text.
#include "port.h"

#include <cstring>

Puerto hSerial = PUERTO_NINGUNO;
const char* MODEMDEVICE = nullptr;
int errnoApertura = 0;

// The device of --port; the port names are out of play while it is set,
// so that nothing else is ever opened.
static const char* dispositivoNombrado = nullptr;

void NombrarDispositivo(const char* device) {
    dispositivoNombrado = device;
}

const char* DispositivoNombrado() {
    return dispositivoNombrado;
}

void PrintSerial(const char* text) {
    WriteSerie(hSerial, text, static_cast<int>(strlen(text)));
}
