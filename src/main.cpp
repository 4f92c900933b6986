// The program: start-up, event loop, tick and shutdown. It ties the panel
// (kelvane.h) to the radio link (enlace.h).
#include "arranque.h"
#include "console.h"
#include "enlace.h"
#include "estaciones.h"
#include "habla.h"
#include "kelvane.h"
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

// The station's name of a channel, for the speech.
static const char* NombreDeCanal(int32_t c) {
    return estaciones != nullptr ? NombreEstacion(estaciones, c) : nullptr;
}

// The pair the last status read brought goes into the list, and the list
// to its file when it changed.
static void Anotar() {
    if (estaciones != nullptr && TomarDelEnlace(estaciones))
        GuardarEstaciones(estaciones, stderr);
}

// The wait in front of each tick. The server answers its clients as their
// lines come, and the tick keeps its pace; without it the program sleeps
// as it always has.
static void Esperar(int ms) {
    if (servidor.escucha == RED_NINGUNA)
        SDL_Delay(static_cast<Uint32>(ms));
    else
        ServirRig(&servidor, ms, PrintTextAll);
}

// The window's title: the name of the station on the channel shown, when
// it has one. Set again only when it changes.
static void Titular(bool siempre) {
    // The names are fixed for the run: the name's place tells a change.
    static const char* puesto = nullptr;
    const char* nombre = NombreDeCanal(canal);
    if (!siempre && nombre == puesto)
        return;
    puesto = nombre;
    PonerTitulo(nombre);
}

// The wait in front of each tick, with the buttons drawn released again on
// time within it.
static void EsperarTick(Mando* m, int ms) {
    const Uint32 fin = SDL_GetTicks() + static_cast<Uint32>(ms);
    for (;;) {
        const Uint32 ahora = SDL_GetTicks();
        SoltarVencido(m, ahora);
        const int32_t resto = static_cast<int32_t>(fin - ahora);
        if (resto <= 0)
            return;
        const int suelta = MsHastaSoltar(m, ahora);
        Esperar(suelta >= 0 && suelta < resto ? suelta : resto);
    }
}

// The clients answered between the window's events too: a burst of
// clicks, each waiting for its line, holds none of them up.
static void AtenderClientes() {
    if (servidor.escucha != RED_NINGUNA)
        ServirRig(&servidor, 0, PrintTextAll);
}

void MiTimer() {
    tiempo1--;
    tiempo2--;
    if (portok == 1 && tiempo2 < 0) {
        tiempo2 = 2;
        LecturaEstado(PrintTextAll);
        Anotar();
    }
    if (Reabrir())
        PrintTextAll();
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

static int Terminar() {
    BloquearCierres();
    CerrarServidorRig(&servidor);
    // The mute goes first, whatever the line still holds.
    VaciarSalida();
    Silenciar();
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

// Start-up, from the first line to the open port. Returns ARRANQUE_SEGUIR
// or ARRANQUE_TERMINAR, else the exit status it ends with.
static int Arrancar() {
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

    const int encontrado = SearchPort(AtenderBusqueda, MostrarProbado);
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

// What follows a scan, however it ended (parado: by the user, or the
// receiver gone): what it found kept, the server tuning again.
static void AcabarEscaneo(const Escaneo* e, int parado) {
    HablaFinBarrido(&habla, parado, e->encontradas);
    HablaTrasBarrido(&habla, LoMostrado(), RelojMs());
    servidor.ocupado = false;
    GuardarEstaciones(estaciones, stderr);
    PrintTextAll();
    Titular(false);
}

// A pass of the loop while the band is scanned: each answer is read as it
// comes, and the rigctld server refuses to tune meanwhile.
static void Escanear(Escaneo* e) {
    servidor.ocupado = true;
    Esperar(ESCANEO_PASO_MS);
    const int parado = portok != 1;
    if (parado)
        CancelarEscaneo(e, "the receiver is gone", stdout);
    else
        LecturaEstado(PrintTextAll, 1);
    const int antes = e->encontradas;
    const int sigue = PasoEscaneo(e, estaciones, SDL_GetTicks(), stdout);
    if (e->encontradas > antes)
        HablaEstacion(&habla, e->encontradas);
    if (!sigue)
        AcabarEscaneo(e, parado);
}

// One event. Escape counts while it is down, and by its own key-down
// event: a tap shorter than a pass of the loop is up again before the
// state is read.
// While the band is scanned any other key or click stops the scan and
// does nothing else.
static int Atender(const SDL_Event& e, Mando* mando) {
    const Uint8* teclas = SDL_GetKeyState(nullptr);
    if ((teclas != nullptr && teclas[SDLK_ESCAPE]) ||
        (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) {
        printf("K_END Programa\n");
        return TERMINAR;
    }
    if (mando->escaneo.fase != ESCANEO_NO &&
        (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN)) {
        CancelarEscaneo(&mando->escaneo, e.type == SDL_KEYDOWN ? "a key" : "a click", stdout);
        AcabarEscaneo(&mando->escaneo, 1);
        return SEGUIR;
    }
    switch (e.type) {
    case SDL_QUIT:
        return CERRAR;
    case SDL_KEYDOWN:
        return TeclaAbajo(mando, e.key.keysym.sym);
    case SDL_KEYUP:
        TeclaArriba(mando, e.key.keysym.sym);
        return SEGUIR;
    case SDL_MOUSEBUTTONDOWN:
        return RatonAbajo(mando, e.button.x, e.button.y);
    case SDL_MOUSEBUTTONUP:
        RatonArriba(mando);
        return SEGUIR;
    default:
        return SEGUIR;
    }
}

int SDL_main(int argc, char* argv[]) {
    (void)argc;
    (void)argv;
    const int fin = Arrancar();
    if (fin == ARRANQUE_TERMINAR)
        return Terminar();
    if (fin != ARRANQUE_SEGUIR) {
        CerrarVoz(0);
        return fin;
    }

    int quit = 0;
    Mando mando;
    SDL_Event event;
    IniMando(&mando, estaciones, &habla);
    while (quit == 0) {
        if (mando.escaneo.fase != ESCANEO_NO) {
            Escanear(&mando.escaneo);
        } else {
            EsperarTick(&mando, 200);
            MiTimer();
        }
        CaducarTecleo(&mando, SDL_GetTicks());
        SoltarVencido(&mando, SDL_GetTicks());
        while (SDL_PollEvent(&event)) {
            const int paso = Atender(event, &mando);
            if (paso == TERMINAR)
                return Terminar();
            if (paso == CERRAR)
                quit = 1;
            AtenderClientes();
        }
        if (CierrePedido())
            quit = 1;
    }
    return Terminar();
}
