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

#include "archivo.h"
#include "legible.h"

#include <cstdio>
#include <cstring>
#include <vector>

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
    // The demo's channels are no receiver's.
    static char canales[ESTACIONES_RUTA_MAX];
    if (!op->demo && RutaCanales(canales, sizeof canales))
        UsarCanales(&estaciones, canales, stderr);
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

// --import-stations: another program's list merged into the station list,
// and written.
static int Importar(const char* formato, const char* archivo) {
    static char nombre[LEGIBLE_CAP];
    Legible(archivo, nombre, sizeof nombre);
    int motivo = 0;
    FILE* f = AbrirArchivo(archivo, ARCHIVO_LEER, 0, &motivo);
    if (f == nullptr) {
        fprintf(stderr, "kelvane: %s: %s; nothing imported\n", nombre,
                motivo == NO_ES_ARCHIVO ? "not a regular file" : strerror(motivo));
        return 1;
    }
    std::vector<char> texto(ESTACIONES_BYTES_MAX + 1);
    const size_t n = fread(texto.data(), 1, texto.size(), f);
    const bool fallo = ferror(f) != 0;
    fclose(f);
    if (fallo || n > ESTACIONES_BYTES_MAX) {
        fprintf(stderr, "kelvane: %s: %s; nothing imported\n", nombre,
                fallo ? "cannot be read" : "longer than 65536 bytes");
        return 1;
    }
    const int tomadas =
        ImportarEstaciones(&estaciones, FormatoExportar(formato), texto.data(), n, nombre, stderr);
    if (tomadas < 0)
        return 1;
    if (estaciones.ruta[0] == '\0' || GuardarEstaciones(&estaciones, stderr) != 1)
        return 1;
    printf("Imported %d stations from %s\n", tomadas, nombre);
    return 0;
}

int main(int argc, char* argv[]) {
    GuardarArranque(argc, argv);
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
    if (op.importar != nullptr)
        return Importar(op.importar, op.importarDe);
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
