// The program: start-up, the loop's set-up (its wiring is atender.cpp's),
// the tick and shutdown. It ties the panel (kelvane.h) to the radio link
// (enlace.h).
#include "arranque.h"
#include "atender.h"
#include "console.h"
#include "enlace.h"
#include "estaciones.h"
#include "habla.h"
#include "kelvane.h"
#include "mpris.h"
#include "notificacion.h"
#include "platform.h"
#include "reloj.h"
#include "rigctld.h"
#include "teclas.h"
#include "ventana.h"
#include "voz.h"

#include <cstdio>

int32_t tiempo1 = 2;
int32_t tiempo2 = 2;

// The rigctld server, and where it is to listen (nullptr: nowhere).
static ServidorRig servidor;
static const char* escuchaRig = nullptr;
static int opcionesRig = 0;

void ServirRigctld(const char* donde, int opciones) {
    escuchaRig = donde;
    opcionesRig = opciones;
}

static ListaEstaciones* estaciones = nullptr;

void UsarEstaciones(ListaEstaciones* lista) {
    estaciones = lista;
}

// What the panel says, when it speaks (--speak): decir is nullptr without.
static Habla habla;
static int hablar = 0;

void Hablar(int si) {
    hablar = si;
}

// The desktop's media controls, unless the user turned them off.
static int mpris = 1;

void UsarMpris(int si) {
    mpris = si;
}

// The station's name of a channel, for the speech.
static const char* NombreDeCanal(int32_t c) {
    return estaciones != nullptr ? NombreEstacion(estaciones, c) : nullptr;
}

void Anotar() {
    if (estaciones != nullptr && TomarDelEnlace(estaciones))
        GuardarEstaciones(estaciones, stderr);
}

void Titular(bool siempre) {
    // The names are fixed for the run: the name's place tells a change.
    static const char* puesto = nullptr;
    const char* nombre = NombreDeCanal(canal);
    if (!siempre && nombre == puesto)
        return;
    puesto = nombre;
    PonerTitulo(nombre);
}

void MiTimer() {
    tiempo1--;
    tiempo2--;
    // The loop takes the line's bytes as they come: what is left here is
    // what came since, nothing as a rule.
    if (portok == 1 && tiempo2 < 0) {
        tiempo2 = 2;
        LeerLlegado(PrintTextAll);
        Anotar();
    }
    Titular(false);
    if (tiempo1 < 0) {
        tiempo1 = 20;
        PrintTextAll(); // which presents the picture
    }
    if (habla.decir != nullptr) // a silent tick costs what it always did
        HablaTick(&habla, LoMostrado(), RelojMs());
}

void RepintarPantalla() {
    Titular(true);
    apply_surface(0, 0, background, screen);
    PaintBotones();
    PaintLuces();
    PaintEntradas();
    PaintTextos();
    PrintTextAll(); // which presents the picture
}

static int Terminar(Programa* p) {
    BloquearCierres();
    DejarRig(&servidor);
    if (p != nullptr && p->fuentePuerto >= 0)
        BucleOlvidar(&p->bucle, p->fuentePuerto);
    CerrarServidorRig(&servidor);
    // The mute goes first, whatever the line still holds.
    VaciarSalida();
    Silenciar();
    if (p != nullptr && p->mpris)
        CerrarMpris(&p->bucle);
    HablaSilencio(&habla);
    SoltarPantalla();
    clean_up();
    DelayMs(1000);
    CloseRs232();
    CerrarVoz(500);
    return 0;
}

// The way out when the display is gone: nothing of SDL may be touched.
static void SinPantalla() {
    VaciarSalida();
    Silenciar();
    CloseRs232();
}

// The port box follows the search.
static void MostrarProbado(const char* puerto) {
    MostrarBusqueda(puerto);
    PrintTextAll();
}

// What Arrancar returns when the program is to run, and when it is to end
// at once the normal way, the receiver muted.
enum { ARRANQUE_SEGUIR = -1, ARRANQUE_TERMINAR = -2 };

// Start-up, from the first line to the open port, the loop set up in p
// before the search. Returns ARRANQUE_SEGUIR or ARRANQUE_TERMINAR, else the
// exit status it ends with.
static int Arrancar(Programa* p) {
    IniServidorRig(&servidor);
    if (estaciones != nullptr) {
        servidor.frecuenciaLista = FrecuenciasLista(estaciones);
        servidor.nombreLista = NombresLista(estaciones);
    }
    servidor.opciones = opcionesRig;
    AbrirConsola();
    printf("SDL_Kelvane\n");
    // Reached early, so that the service starts while the window does.
    IniHabla(&habla, hablar && AbrirVoz(stderr) == 0 ? Decir : nullptr, NombreDeCanal);

    Initextos();
    Inibotones();
    IniLuces();
    Inientradas();
    if (!init())
        return 1;
    VigilarPantalla(SinPantalla);
    if (!load_files())
        return 2;
    RepintarPantalla();
    if (MostrarPantalla() == -1)
        return 3;
    RepintarPantalla();
    ArranqueHecho();
    VigilarCierre();
    IniPrograma(p, &servidor, &habla, estaciones);
    p->mpris = mpris != 0;

    const int encontrado = BuscarEnBucle(p, MostrarProbado);
    MostrarBusqueda(nullptr);
    if (encontrado == BUSQUEDA_PARADA)
        return ARRANQUE_TERMINAR;
    Conectar(encontrado);
    PrintTextAll();
    if (encontrado == -1)
        AvisarSinReceptor();
    HablaBusqueda(&habla, encontrado >= 0 ? MODEMDEVICE : nullptr);
    if (escuchaRig != nullptr)
        AbrirServidorRig(&servidor, escuchaRig, stderr);
    return ARRANQUE_SEGUIR;
}

// The one loop lives as long as the program.
static Programa programa;

int SDL_main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    const int fin = Arrancar(&programa);
    if (fin == ARRANQUE_TERMINAR)
        return Terminar(&programa);
    if (fin != ARRANQUE_SEGUIR) {
        CerrarVoz(0);
        return fin;
    }
    CorrerPrograma(&programa);
    return Terminar(&programa);
}
