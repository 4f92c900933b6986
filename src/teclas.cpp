// The keys and the clicks: the key table, the buttons' actions and the
// channel or frequency being typed.
#include "teclas.h"

#include "enlace.h"
#include "estaciones.h"
#include "kelvane.h"
#include "platform.h"
#include "reloj.h"
#include "ventana.h"

#include <cstdio>
#include <cstring>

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
    if (AbrirPantalla(flags) == nullptr) {
        printf("%s\n", SDL_GetError());
        if (AbrirPantalla(0) == nullptr) {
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

// A press of a button found by the hit-test or by a key: its action, the
// button drawn pressed and the value boxes redrawn. Returns TERMINAR when
// the press ends the program.
static int Pulsar(int boton) {
    if (boton == BOTON_EXIT)
        return TERMINAR;
    if (boton == -1)
        return SEGUIR;
    for (int i = 0; accionesBoton[i].boton != -1; i++)
        if (accionesBoton[i].boton == boton)
            accionesBoton[i].accion(accionesBoton[i].argumento);
    PaintBoton(boton, 1);
    PrintTextAll();
    return SEGUIR;
}

// Every button drawn released again.
static void Redibujar(Mando* m) {
    m->soltando = 0;
    PaintBotones();
    PaintLuces();
    Presentar();
}

// The release that follows a press: the redraw is due SOLTAR_MS later.
static void Soltar(Mando* m) {
    if (m->recordado != -1) {
        m->soltando = 1;
        m->soltarEn = SDL_GetTicks() + SOLTAR_MS;
    }
    m->recordado = -1;
}

// A press: the release before it is drawn first, as it would have been.
static int Pulso(Mando* m, int boton) {
    if (m->soltando != 0)
        Redibujar(m);
    m->recordado = boton;
    return Pulsar(boton);
}

int MsHastaSoltar(const Mando* m, uint32_t ahora) {
    if (m->soltando == 0)
        return -1;
    const int32_t falta = static_cast<int32_t>(m->soltarEn - ahora);
    return falta < 0 ? 0 : falta;
}

void SoltarVencido(Mando* m, uint32_t ahora) {
    if (MsHastaSoltar(m, ahora) == 0)
        Redibujar(m);
}

// The channel box follows what is typed.
static void MostrarTecleado(const Tecleo* t) {
    MostrarTecleo(HayTecleo(t) ? t->texto : nullptr);
    PrintTextAll();
}

// What each kind of key does; argumento is the row's.
static int Modo(Mando*, int completa) {
    return CambiarModo(completa ? SDL_FULLSCREEN : 0) ? SEGUIR : TERMINAR;
}

static int Encima(Mando*, int) {
    CambiarEncima();
    return SEGUIR;
}

static int Boton(Mando* m, int boton) {
    return Pulso(m, boton) == TERMINAR ? TERMINAR : SEGUIR;
}

// Up and Down: the next station of the list by frequency, as the channel
// buttons tune ("ncanal=N"). A row of the key table, whose rows all take a
// Mando they may change.
// cppcheck-suppress constParameterCallback
int Estacion(Mando* m, int paso) {
    const int32_t c = m->estaciones != nullptr ? EstacionVecina(m->estaciones, canal, paso) : -1;
    if (c == -1) {
        printf("No stations in the list yet; s scans the band for them\n");
        return SEGUIR;
    }
    CanalA(c);
    PrintTextAll();
    return SEGUIR;
}

// s: the scan of the band, which the loop runs from here on.
static int Escanear(Mando* m, int) {
    if (portok != 1 || m->estaciones == nullptr) {
        printf("Scan stopped: no receiver\n");
        return SEGUIR;
    }
    EmpezarEscaneo(&m->escaneo, SDL_GetTicks());
    PrintTextAll();
    return SEGUIR;
}

static int Digito(Mando* m, int d) {
    TeclearDigito(&m->tecleo, d, SDL_GetTicks());
    MostrarTecleado(&m->tecleo);
    return SEGUIR;
}

static int Punto(Mando* m, int) {
    TeclearPunto(&m->tecleo, SDL_GetTicks());
    MostrarTecleado(&m->tecleo);
    return SEGUIR;
}

static int Borrar(Mando* m, int) {
    if (BorrarDigito(&m->tecleo, SDL_GetTicks()))
        MostrarTecleado(&m->tecleo);
    return SEGUIR;
}

// Enter tunes to a number that is a channel, or to the station of a
// frequency typed with a point; a number above the channels, or a
// frequency the list lacks, sends nothing, and the box shows the channel
// again.
static int Intro(Mando* m, int) {
    Tecleo* t = &m->tecleo;
    if (!HayTecleo(t))
        return SEGUIR;
    if (EsFrecuencia(t)) {
        const int32_t f = LeerMhz(t->texto);
        const int32_t c =
            f != -1 && m->estaciones != nullptr ? CanalDeFrecuencia(m->estaciones, f) : -1;
        if (c != -1)
            CanalA(c);
        else
            printf("No station at %s MHz in the list; s scans the band for its stations\n",
                   t->texto);
    } else {
        const int32_t n = NumeroTecleado(t);
        if (n >= CANAL_MIN && n <= CANAL_MAX)
            CanalA(n);
    }
    OlvidarTecleo(t);
    MostrarTecleado(t);
    return SEGUIR;
}

// i: the state said on demand. A row of the key table, as Estacion.
// cppcheck-suppress constParameterCallback
static int Informar(Mando* m, int) {
    HablaEstado(m->habla, LoMostrado());
    return SEGUIR;
}

// Every key of the panel. A button's key down is a press of its button and
// its key up the release.
// clang-format off
static const struct {
    SDLKey tecla;
    int (*accion)(Mando* m, int argumento);
    int argumento;
} teclas[] = {
    /* tecla           accion     argumento */
    { SDLK_f,          Modo,      1                  },
    { SDLK_m,          Modo,      0                  },
    { SDLK_t,          Encima,    0                  },
    { SDLK_s,          Escanear,  0                  },
    { SDLK_i,          Informar,  0                  },
    { SDLK_UP,         Estacion,  1                  },
    { SDLK_DOWN,       Estacion,  -1                 },
    { SDLK_0,          Digito,    0                  },
    { SDLK_1,          Digito,    1                  },
    { SDLK_2,          Digito,    2                  },
    { SDLK_3,          Digito,    3                  },
    { SDLK_4,          Digito,    4                  },
    { SDLK_5,          Digito,    5                  },
    { SDLK_6,          Digito,    6                  },
    { SDLK_7,          Digito,    7                  },
    { SDLK_8,          Digito,    8                  },
    { SDLK_9,          Digito,    9                  },
    { SDLK_KP0,        Digito,    0                  },
    { SDLK_KP1,        Digito,    1                  },
    { SDLK_KP2,        Digito,    2                  },
    { SDLK_KP3,        Digito,    3                  },
    { SDLK_KP4,        Digito,    4                  },
    { SDLK_KP5,        Digito,    5                  },
    { SDLK_KP6,        Digito,    6                  },
    { SDLK_KP7,        Digito,    7                  },
    { SDLK_KP8,        Digito,    8                  },
    { SDLK_KP9,        Digito,    9                  },
    { SDLK_PERIOD,     Punto,     0                  },
    { SDLK_KP_PERIOD,  Punto,     0                  },
    { SDLK_RETURN,     Intro,     0                  },
    { SDLK_KP_ENTER,   Intro,     0                  },
    { SDLK_BACKSPACE,  Borrar,    0                  },
    { SDLK_RIGHT,      Boton,     BOTON_CANAL_MAS    },
    { SDLK_LEFT,       Boton,     BOTON_CANAL_MENOS  },
    { SDLK_PAGEUP,     Boton,     BOTON_BUSCAR_MAS   },
    { SDLK_PAGEDOWN,   Boton,     BOTON_BUSCAR_MENOS },
    { SDLK_PLUS,       Boton,     BOTON_VOL_MAS      },
    { SDLK_EQUALS,     Boton,     BOTON_VOL_MAS      },
    { SDLK_KP_PLUS,    Boton,     BOTON_VOL_MAS      },
    { SDLK_MINUS,      Boton,     BOTON_VOL_MENOS    },
    { SDLK_KP_MINUS,   Boton,     BOTON_VOL_MENOS    },
    { SDLK_UNKNOWN,    nullptr,   0                  }, /* end */
};
// clang-format on

void IniMando(Mando* m, ListaEstaciones* estaciones, Habla* habla) {
    m->recordado = -1;
    m->soltando = 0;
    m->soltarEn = 0;
    IniEscaneo(&m->escaneo);
    OlvidarTecleo(&m->tecleo);
    m->estaciones = estaciones;
    m->habla = habla;
}

Mostrado LoMostrado() {
    const bool enRango = canal >= CANAL_MIN && canal <= CANAL_MAX;
    return Mostrado{canal, frecuencia, enRango && frecuenciaCanal[canal] == frecuencia,
                    LineaPerdida == LINEA_PERDIDA, portok == 1 ? MODEMDEVICE : nullptr};
}

// A key of a typed channel or frequency is said as it changes what is typed.
int TeclaAbajo(Mando* m, SDLKey tecla) {
    for (int i = 0; teclas[i].accion != nullptr; i++) {
        if (teclas[i].tecla != tecla)
            continue;
        const Tecleo antes = m->tecleo;
        const int paso = teclas[i].accion(m, teclas[i].argumento);
        if (strcmp(antes.texto, m->tecleo.texto) != 0)
            HablaTecleo(m->habla, antes.texto, m->tecleo.texto, canal, RelojMs());
        return paso;
    }
    return SEGUIR;
}

void TeclaArriba(Mando* m, SDLKey tecla) {
    for (int i = 0; teclas[i].accion != nullptr; i++)
        if (teclas[i].tecla == tecla && teclas[i].accion == Boton)
            Soltar(m);
}

int RatonAbajo(Mando* m, int x, int y) {
    PuntoEnPanel(&x, &y);
    return Pulso(m, DetecBotones(x, y));
}

void RatonArriba(Mando* m) {
    Soltar(m);
}

void CaducarTecleo(Mando* m, uint32_t ahora) {
    if (TecleoCaducado(&m->tecleo, ahora)) {
        OlvidarTecleo(&m->tecleo);
        MostrarTecleado(&m->tecleo);
    }
}

// Between the steps of the search: the window's events are taken in, so that
// SDL keeps the window painted, and a request to end stops the search. The
// clicks and keys wait in the queue for the loop, all but the pointer's
// moves, which the loop has no use for and which would fill the queue.
int AtenderBusqueda() {
    SDL_PumpEvents();
    // As many as SDL 1.2's queue holds, so that an Escape behind many other
    // keys is seen too.
    SDL_Event e[128];
    while (SDL_PeepEvents(e, 128, SDL_GETEVENT, SDL_EVENTMASK(SDL_MOUSEMOTION)) > 0) {
    }
    if (SDL_PeepEvents(e, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0 || CierrePedido())
        return 1;
    const int n = SDL_PeepEvents(e, 128, SDL_PEEKEVENT, SDL_EVENTMASK(SDL_KEYDOWN));
    const Uint8* pulsadas = SDL_GetKeyState(nullptr);
    bool escape = pulsadas != nullptr && pulsadas[SDLK_ESCAPE];
    for (int i = 0; i < n && !escape; i++)
        escape = e[i].key.keysym.sym == SDLK_ESCAPE;
    if (!escape)
        return 0;
    printf("K_END Programa\n");
    return 1;
}
