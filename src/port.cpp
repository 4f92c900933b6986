// What the serial port layer is on every platform: the port in use, the
// device the user named, writing a text, and the table of ports that an
// open, a read, a write or a close goes to.
#include "port.h"

#include "legible.h"
#include "serie.h"

#include <cstdio>
#include <cstring>

Puerto hSerial = PUERTO_NINGUNO;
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

static Puerto AbrirNombre(const char* nombre, int* motivo) {
    char ruta[4096];
    RutaPuerto(nombre, ruta, sizeof ruta);
    return AbrirSerie(ruta, motivo);
}

static const Puertos serie = {AbrirNombre, CerrarSerie, LeerSerie, EscribirSerie, HaySerie};
static const Puertos* puertos = &serie;

void ElegirPuertos(const Puertos* elegidos) {
    CloseRs232();
    puertos = elegidos != nullptr ? elegidos : &serie;
}

int PrintSerial(const char* text) {
    return WriteSerie(hSerial, text, static_cast<int>(strlen(text)));
}

int IniRs232() {
    hSerial = puertos->abrir(MODEMDEVICE, &errnoApertura);
    if (hSerial == PUERTO_NINGUNO)
        return -1;
    static char nombre[LEGIBLE_CAP];
    printf("YES-- %s \n", Legible(MODEMDEVICE, nombre, sizeof nombre));
    return 0;
}

int CloseRs232() {
    if (hSerial == PUERTO_NINGUNO)
        return 0;
    const int r = puertos->cerrar(hSerial);
    hSerial = PUERTO_NINGUNO;
    return r;
}

int ReadSerie(Puerto port, char* buffer, int count) {
    return puertos->leer(port, buffer, count);
}

int WriteSerie(Puerto port, const char* buffer, int count) {
    return puertos->escribir(port, buffer, count);
}

int HayLectura(Puerto port, int ms) {
    return port == PUERTO_NINGUNO ? 1 : puertos->hay(port, ms);
}
