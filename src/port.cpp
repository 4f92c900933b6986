// What the serial port layer is on every platform: the port in use, the
// device the user named, writing a text, and which port an open, a read, a
// write or a close goes to: the demo receiver's (demo.h) or the platform's
// serial port (serie.h).
#include "port.h"

#include "demo.h"
#include "serie.h"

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

int IniRs232() {
    // While the demo is on its receiver is the only port there is, whatever
    // names or devices the user has given.
    if (DemoActivo())
        return DemoAbrir();
    return AbrirSerie();
}

int CloseRs232() {
    return hSerial == PUERTO_DEMO ? DemoCerrar() : CerrarSerie();
}

int ReadSerie(Puerto port, char* buffer, int count) {
    return port == PUERTO_DEMO ? DemoLeer(buffer, count) : LeerSerie(port, buffer, count);
}

int WriteSerie(Puerto port, const char* buffer, int count) {
    return port == PUERTO_DEMO ? DemoEscribir(buffer, count) : EscribirSerie(port, buffer, count);
}
