// The program: start-up, event loop, tick and shutdown. It ties the panel
// (kelvane.h) to the radio link (enlace.h).
#include "console.h"
#include "enlace.h"
#include "kelvane.h"
#include "platform.h"
#include "reloj.h"
#include "rigctld.h"
#include "tecleo.h"
#include "ventana.h"

#include <cstdio>

int32_t tiempo1 = 2;
int32_t tiempo2 = 2;

static SDL_Event event;

// The rigctld server, and where it is to listen (nullptr: nowhere).
static ServidorRig servidor;
static const char* escuchaRig = nullptr;
static int opcionesRig = 0;

void ServirRigctld(const char* donde, int opciones) {
    escuchaRig = donde;
    opcionesRig = opciones;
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

void MiTimer() {
    tiempo1--;
    tiempo2--;
    if (portok == 1 && tiempo2 < 0) {
        tiempo2 = 2;
        LecturaEstado(PrintTextAll);
    }
    if (Reabrir())
        PrintTextAll();
    if (tiempo1 < 0) {
        tiempo1 = 20;
        PrintTextAll(); // which presents the picture
    }
}

void RepintarPantalla() {
    SDL_WM_SetCaption("Kelvane_sdl", nullptr);
    apply_surface(0, 0, background, screen);
    PaintBotones();
    PaintLuces();
    PaintEntradas();
    PaintTextos();
    PrintTextAll(); // which presents the picture
}

// Switches between window and full screen. When the mode cannot be had, the
// windowed mode is tried again; returns 0 when neither gave a surface and
// there is nothing left to draw on.
static int CambiarModo(Uint32 flags) {
    // A full screen that would show only black is no full screen: the window
    // is set again and stays (SDL 2 under sdl12-compat with no window
    // manager).
    if ((flags & SDL_FULLSCREEN) != 0 && !PantallaCompletaVisible()) {
        printf("Full screen needs a window manager here; the window stays\n");
        flags &= ~static_cast<Uint32>(SDL_FULLSCREEN);
    }
    const SDL_Surface* antes = SDL_GetVideoSurface();
    if ((flags & SDL_FULLSCREEN) != 0 && antes != nullptr && (antes->flags & SDL_FULLSCREEN) == 0)
        GuardarSitio();
    screen = AbrirPantalla(flags);
    if (screen == nullptr) {
        printf("%s\n", SDL_GetError());
        screen = AbrirPantalla(0);
        if (screen == nullptr) {
            printf("%s\n", SDL_GetError());
            return 0;
        }
        flags = 0;
    }
    // sdl12-compat keeps the pointer grabbed after full screen, so that it
    // cannot leave the window any more; a window lets it go (the original
    // SDL 1.2 does that by itself).
    if ((flags & SDL_FULLSCREEN) == 0 && SDL_WM_GrabInput(SDL_GRAB_OFF) != SDL_GRAB_OFF)
        fprintf(stderr, "kelvane: the window keeps the pointer: %s\n", SDL_GetError());
    if ((flags & SDL_FULLSCREEN) == 0)
        VolverAlSitio();
    RepintarPantalla();
    return 1;
}

// The re-initialisation as a button's action, which takes an argument.
static int Reiniciar(int) {
    EV_Init();
    return portok == 1 ? ESCRITO_OK : ESCRITO_ERROR;
}

// What each button sends: the link's call and its argument. EXIT ends the
// program instead (Pulsar).
// clang-format off
static const struct {
    int boton;
    int (*accion)(int); // what the port did, which the link has told
    int argumento;
} accionesBoton[] = {
    /* boton                accion      argumento */
    { BOTON_CANAL_MAS,      CanalPaso,  1  },
    { BOTON_CANAL_MENOS,    CanalPaso,  -1 },
    { BOTON_BUSCAR_MENOS,   Buscar,     -1 },
    { BOTON_BUSCAR_MAS,     Buscar,     1  },
    { BOTON_INIT,           Reiniciar,  0  },
    { BOTON_VOL_MAS,        Volumen,    1  },
    { BOTON_VOL_MENOS,      Volumen,    -1 },
    { -1,                   nullptr,    0  }, /* end */
};
// clang-format on

static void Accion(int boton) {
    for (int i = 0; accionesBoton[i].boton != -1; i++)
        if (accionesBoton[i].boton == boton)
            accionesBoton[i].accion(accionesBoton[i].argumento);
}

// Keys for the buttons, so that the panel works without a mouse: a key down
// is a press of its button and its release the release.
// clang-format off
static const struct {
    SDLKey tecla;
    int boton;
} teclasBoton[] = {
    /* tecla           boton */
    { SDLK_RIGHT,      BOTON_CANAL_MAS    },
    { SDLK_LEFT,       BOTON_CANAL_MENOS  },
    { SDLK_PAGEUP,     BOTON_BUSCAR_MAS   },
    { SDLK_PAGEDOWN,   BOTON_BUSCAR_MENOS },
    { SDLK_PLUS,       BOTON_VOL_MAS      },
    { SDLK_EQUALS,     BOTON_VOL_MAS      },
    { SDLK_KP_PLUS,    BOTON_VOL_MAS      },
    { SDLK_MINUS,      BOTON_VOL_MENOS    },
    { SDLK_KP_MINUS,   BOTON_VOL_MENOS    },
    { SDLK_UNKNOWN,    -1                 }, /* end */
};
// clang-format on

// The button of a key, or -1 for a key that is no button's.
static int BotonDeTecla(SDLKey tecla) {
    for (int i = 0; teclasBoton[i].boton != -1; i++)
        if (teclasBoton[i].tecla == tecla)
            return teclasBoton[i].boton;
    return -1;
}

// The digit of a key of the main row or the keypad, or -1.
static int DigitoDeTecla(SDLKey tecla) {
    if (tecla >= SDLK_0 && tecla <= SDLK_9)
        return tecla - SDLK_0;
    if (tecla >= SDLK_KP0 && tecla <= SDLK_KP9)
        return tecla - SDLK_KP0;
    return -1;
}

// The channel box follows what is typed.
static void MostrarTecleado(const Tecleo* t) {
    MostrarTecleo(HayTecleo(t) ? t->texto : nullptr);
    PrintTextAll();
}

// A key of a typed channel: a digit, Backspace or Enter. Returns 0 for any
// other key, which keeps its own meaning. Enter tunes to a number that is a
// channel; one above them is refused, and the box shows the channel again.
static int Teclear(Tecleo* t, SDLKey tecla) {
    const int d = DigitoDeTecla(tecla);
    if (d != -1) {
        TeclearDigito(t, d, SDL_GetTicks());
        MostrarTecleado(t);
        return 1;
    }
    if (tecla == SDLK_BACKSPACE) {
        if (BorrarDigito(t, SDL_GetTicks()))
            MostrarTecleado(t);
        return 1;
    }
    if (tecla == SDLK_RETURN || tecla == SDLK_KP_ENTER) {
        if (!HayTecleo(t))
            return 1;
        const int32_t n = NumeroTecleado(t);
        OlvidarTecleo(t);
        if (n >= CANAL_MIN && n <= CANAL_MAX)
            CanalA(n);
        MostrarTecleado(t);
        return 1;
    }
    return 0;
}

// A press of a button found by the hit-test or by a key: its action, the
// button drawn pressed and the value boxes redrawn. Returns 0 when the
// press ends the program.
static int Pulsar(int boton) {
    if (boton == BOTON_EXIT)
        return 0;
    if (boton != -1) {
        Accion(boton);
        PaintBoton(boton, 1);
        PrintTextAll();
    }
    return 1;
}

// The release that follows: every button drawn released again.
static void Soltar(int* recordado) {
    if (*recordado != -1) {
        SDL_Delay(100);
        PaintBotones();
        PaintLuces();
        Presentar();
    }
    *recordado = -1;
}

static int Terminar() {
    BloquearCierres();
    CerrarServidorRig(&servidor);
    Silenciar();
    SoltarPantalla();
    clean_up();
    DelayMs(1000);
    CloseRs232();
    return 0;
}

// The way out when the display is gone: nothing of SDL may be touched.
static void SinPantalla() {
    Silenciar();
    CloseRs232();
}

// Between the steps of the search: the window's events are taken in, so that
// SDL keeps the window painted, and a request to end stops the search. The
// clicks and keys wait in the queue for the loop, all but the pointer's
// moves, which the loop has no use for and which would fill the queue.
static int AtenderBusqueda() {
    SDL_PumpEvents();
    // As many as SDL 1.2's queue holds, so that an Escape behind many other
    // keys is seen too.
    SDL_Event e[128];
    while (SDL_PeepEvents(e, 128, SDL_GETEVENT, SDL_EVENTMASK(SDL_MOUSEMOTION)) > 0) {
    }
    if (SDL_PeepEvents(e, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0 || CierrePedido())
        return 1;
    const int n = SDL_PeepEvents(e, 128, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_KEYDOWN));
    const Uint8* teclas = SDL_GetKeyState(nullptr);
    bool escape = teclas != nullptr && teclas[SDLK_ESCAPE];
    for (int i = 0; i < n && !escape; i++)
        escape = e[i].key.keysym.sym == SDLK_ESCAPE;
    if (!escape)
        return 0;
    printf("K_END Programa\n");
    return 1;
}

// What Arrancar returns when the program is to run, and when it is to end
// at once the normal way, the receiver muted.
enum { ARRANQUE_SEGUIR = -1, ARRANQUE_TERMINAR = -2 };

// Start-up, from the first line to the open port. Returns ARRANQUE_SEGUIR
// or ARRANQUE_TERMINAR, else the exit status it ends with.
static int Arrancar() {
    IniServidorRig(&servidor);
    servidor.opciones = opcionesRig;
    AbrirConsola();
    VigilarCierre();
    printf("SDL_Kelvane\n");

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

    const int encontrado = SearchPort(AtenderBusqueda);
    if (encontrado == BUSQUEDA_PARADA)
        return ARRANQUE_TERMINAR;
    Conectar(encontrado);
    if (escuchaRig != nullptr)
        AbrirServidorRig(&servidor, escuchaRig, stderr);
    return ARRANQUE_SEGUIR;
}

// What an event leaves the loop to do.
enum { SEGUIR, CERRAR, TERMINAR };

// One event, with the button that the last press hit and the channel being
// typed.
static int Atender(const SDL_Event& e, int* recordado, Tecleo* tecleo) {
    // Escape counts while it is down, and by its own key-down event: a tap
    // shorter than a pass of the loop is up again before the state is read.
    const Uint8* teclas = SDL_GetKeyState(nullptr);
    if ((teclas != nullptr && teclas[SDLK_ESCAPE]) ||
        (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) {
        printf("K_END Programa\n");
        return TERMINAR;
    }
    switch (e.type) {
    case SDL_QUIT:
        return CERRAR;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_f && !CambiarModo(SDL_FULLSCREEN))
            return TERMINAR;
        if (e.key.keysym.sym == SDLK_m && !CambiarModo(0))
            return TERMINAR;
        if (e.key.keysym.sym == SDLK_t) {
            CambiarEncima();
            return SEGUIR;
        }
        if (Teclear(tecleo, e.key.keysym.sym))
            return SEGUIR;
        if (BotonDeTecla(e.key.keysym.sym) != -1) {
            *recordado = BotonDeTecla(e.key.keysym.sym);
            Pulsar(*recordado);
        }
        return SEGUIR;
    case SDL_KEYUP:
        if (BotonDeTecla(e.key.keysym.sym) != -1)
            Soltar(recordado);
        return SEGUIR;
    case SDL_MOUSEBUTTONDOWN: {
        int x = e.button.x;
        int y = e.button.y;
        PuntoEnPanel(&x, &y);
        *recordado = DetecBotones(x, y);
        return Pulsar(*recordado) ? SEGUIR : TERMINAR;
    }
    case SDL_MOUSEBUTTONUP:
        Soltar(recordado);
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
    if (fin != ARRANQUE_SEGUIR)
        return fin;

    int quit = 0;
    int recordado = -1;
    Tecleo tecleo;
    OlvidarTecleo(&tecleo);
    while (quit == 0) {
        Esperar(200);
        MiTimer();
        if (TecleoCaducado(&tecleo, SDL_GetTicks())) {
            OlvidarTecleo(&tecleo);
            MostrarTecleado(&tecleo);
        }
        while (SDL_PollEvent(&event)) {
            const int paso = Atender(event, &recordado, &tecleo);
            if (paso == TERMINAR)
                return Terminar();
            if (paso == CERRAR)
                quit = 1;
        }
        if (CierrePedido())
            quit = 1;
    }
    return Terminar();
}
