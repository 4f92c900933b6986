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

static const Puertos serie = {AbrirNombre, CerrarSerie, LeerSerie,  EscribirSerie,
                              HaySerie,    SeguirSerie, VaciarSerie};
static const Puertos* puertos = &serie;

void ElegirPuertos(const Puertos* elegidos) {
    CloseRs232();
    puertos = elegidos != nullptr ? elegidos : &serie;
}

// The rest of the last line, when the port took only part of it.
static char resto[RESTO_CAP];
static int nresto = 0;

// Writes n bytes of texto; what the port did not take of them after a
// time-out stays in resto, unless it took none of a line begun anew.
static int EscribirLinea(const char* texto, int n, bool empezada) {
    int hechos = 0;
    const int r = puertos->escribir(hSerial, texto, n, &hechos);
    if (hechos < 0 || hechos > n)
        hechos = 0;
    nresto = 0;
    if (r == ESCRITO_TARDE && hechos < n && (hechos > 0 || empezada)) {
        const int falta = n - hechos;
        if (falta <= RESTO_CAP) {
            memcpy(resto, texto + hechos, static_cast<size_t>(falta));
            nresto = falta;
        } else {
            resto[0] = '\n';
            nresto = 1;
        }
    }
    return r;
}

int PrintSerial(const char* text) {
    if (nresto > 0) {
        char antes[RESTO_CAP];
        const int n = nresto;
        memcpy(antes, resto, static_cast<size_t>(n));
        const int r = EscribirLinea(antes, n, true);
        if (r != ESCRITO_OK)
            return r;
    }
    return EscribirLinea(text, static_cast<int>(strlen(text)), false);
}

int SalidaPendiente() {
    return nresto > 0 ? 1 : 0;
}

int SeguirSalida() {
    if (nresto == 0)
        return ESCRITO_OK;
    int hechos = 0;
    const int r = puertos->seguir(hSerial, resto, nresto, &hechos);
    if (r == ESCRITO_ERROR) {
        nresto = 0;
        return r;
    }
    if (hechos < 0 || hechos > nresto)
        hechos = 0;
    nresto -= hechos;
    memmove(resto, resto + hechos, static_cast<size_t>(nresto));
    return nresto == 0 ? ESCRITO_OK : ESCRITO_TARDE;
}

void VaciarSalida() {
    nresto = 0;
    if (hSerial != PUERTO_NINGUNO)
        puertos->vaciar(hSerial);
}

int IniRs232() {
    nresto = 0;
    hSerial = puertos->abrir(MODEMDEVICE, &errnoApertura);
    if (hSerial == PUERTO_NINGUNO)
        return -1;
    static char nombre[LEGIBLE_CAP];
    printf("YES-- %s \n", Legible(MODEMDEVICE, nombre, sizeof nombre));
    return 0;
}

int CloseRs232() {
    nresto = 0;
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
    int escritos = 0;
    return puertos->escribir(port, buffer, count, &escritos);
}

Fuente FuentePuerto(Puerto port) {
    return port == PUERTO_NINGUNO || puertos != &serie ? static_cast<Fuente>(FUENTE_NINGUNA)
                                                       : FuenteSerie(port);
}

int HayLectura(Puerto port, int ms) {
    return port == PUERTO_NINGUNO ? 1 : puertos->hay(port, ms);
}
