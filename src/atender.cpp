// The program's loop: its sources, its timers and what each does. The
// window's events are handled as they come, the line's bytes are taken as
// they arrive and each line parsed at once, and the clients are answered
// between the events and before each wait.
#include "atender.h"

#include "demo.h"
#include "enlace.h"
#include "kelvane.h"
#include "platform.h"
#include "reloj.h"

#include <cstdio>

// The search's waits take no data: the program being searched for.
static Programa* enBusqueda = nullptr;

// What follows a scan, however it ended (parado: by the user, or the
// receiver gone): what it found kept, the server tuning again.
static void AcabarEscaneo(Programa* p, int parado) {
    const Escaneo* e = &p->mando.escaneo;
    HablaFinBarrido(p->habla, parado, e->encontradas);
    HablaTrasBarrido(p->habla, LoMostrado(), RelojMs());
    p->servidor->ocupado = false;
    GuardarEstaciones(p->estaciones, stderr);
    PrintTextAll();
    Titular(false);
}

// A step of the scan, after each read of the line and at its limits: it
// sleeps until the receiver's answer or the time it gives that.
static void PasoDelEscaneo(Programa* p) {
    Escaneo* e = &p->mando.escaneo;
    if (e->fase == ESCANEO_NO)
        return;
    const int parado = portok != 1;
    if (parado)
        CancelarEscaneo(e, "the receiver is gone", stdout);
    const int antes = e->encontradas;
    const int sigue = PasoEscaneo(e, p->estaciones, SDL_GetTicks(), stdout);
    if (e->encontradas > antes)
        HablaEstacion(p->habla, e->encontradas);
    if (!sigue)
        AcabarEscaneo(p, parado);
}

// A step at a limit follows a read too: the pair of the last read is no
// answer to the seek sent since.
static void LeerPuerto(Programa* p);

static int AlEscaneo(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    LeerPuerto(p);
    if (p->mando.escaneo.fase != ESCANEO_NO)
        return MsEscaneo(&p->mando.escaneo, SDL_GetTicks());
    p->escaneo = 0;
    return BUCLE_NO_MAS;
}

// The rest of a line the port took only part of goes as the port takes
// it, before anything the line brought is acted on; asked whatever the
// wait found, since a Windows port's source tells its reads alone.
static void AlListoPuerto(void* datos, int) {
    Programa* p = static_cast<Programa*>(datos);
    if (SalidaPendiente() != 0)
        (void)SeguirSalida();
    LeerPuerto(p);
}

// The demo receiver's line is no descriptor: it is read when its next byte
// is due.
static int AlDemo(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    if (hSerial != PUERTO_DEMO) {
        p->demo = 0;
        return BUCLE_NO_MAS;
    }
    LeerPuerto(p);
    const int ms = DemoProximoMs();
    return ms < 0 ? TICK_MS : ms;
}

// The loop waits on the port open now, and on no other: a closed port's
// number may be a socket's next.
static void SeguirPuerto(Programa* p) {
    // The port's own source: its descriptor, or on Windows an event of its own.
    const Fuente fuente =
        hSerial >= 0 ? FuentePuerto(hSerial) : static_cast<Fuente>(FUENTE_NINGUNA);
    if (p->fuentePuerto != fuente) {
        if (p->fuentePuerto >= 0)
            BucleOlvidar(&p->bucle, p->fuentePuerto);
        p->fuentePuerto = FUENTE_NINGUNA;
        if (fuente >= 0) {
            if (BucleVigilar(&p->bucle, fuente, FUENTE_DESCRIPTOR, BUCLE_LEER, AlListoPuerto, p) ==
                0)
                p->fuentePuerto = fuente;
            else
                fprintf(stderr, "kelvane: no room in the loop for the line\n");
        }
    }
    int mascara = BUCLE_LEER;
    // Output waiting for the line to take it: the port's writability too.
    if (SalidaPendiente() != 0)
        mascara |= BUCLE_ESCRIBIR;
    if (p->fuentePuerto >= 0)
        BucleCambiar(&p->bucle, p->fuentePuerto, mascara);
}

static void LeerPuerto(Programa* p) {
    LeerLlegado(PrintTextAll);
    if (p->mando.escaneo.fase != ESCANEO_NO)
        PasoDelEscaneo(p);
    else
        Anotar();
    SeguirPuerto(p);
}

// A lost line tried again, once a second at most, on the same name.
static int AlReabrir(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    p->reabrir = 0;
    if (Reabrir())
        PrintTextAll();
    SeguirPuerto(p);
    return BUCLE_NO_MAS;
}

// The tick: what it shows, the speech's pace.
// A scan follows the receiver on its own meanwhile.
static int AlTick(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    if (p->mando.escaneo.fase == ESCANEO_NO)
        MiTimer();
    SeguirPuerto(p);
    return TICK_MS;
}

static int AlSoltar(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    SoltarVencido(&p->mando, SDL_GetTicks());
    const int falta = MsHastaSoltar(&p->mando, SDL_GetTicks());
    if (falta >= 0)
        return falta < 1 ? 1 : falta;
    p->soltar = 0;
    return BUCLE_NO_MAS;
}

static int MsTecleo(const Tecleo* t, uint32_t ahora) {
    const int32_t falta = TECLEO_ESPERA_MS - static_cast<int32_t>(ahora - t->ultimo);
    return falta < 1 ? 1 : falta;
}

static int AlTecleo(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    CaducarTecleo(&p->mando, SDL_GetTicks());
    if (HayTecleo(&p->mando.tecleo))
        return MsTecleo(&p->mando.tecleo, SDL_GetTicks());
    p->tecleo = 0;
    return BUCLE_NO_MAS;
}

// The timers that an event may call for.
static void Programar(Programa* p) {
    Mando* m = &p->mando;
    const uint32_t ahora = SDL_GetTicks();
    if (p->soltar == 0 && MsHastaSoltar(m, ahora) >= 0)
        p->soltar = BucleTemporizador(&p->bucle, MsHastaSoltar(m, ahora), AlSoltar, p);
    if (p->tecleo == 0 && HayTecleo(&m->tecleo))
        p->tecleo = BucleTemporizador(&p->bucle, MsTecleo(&m->tecleo, ahora), AlTecleo, p);
    if (m->escaneo.fase != ESCANEO_NO)
        p->servidor->ocupado = true;
}

// Sets a timer anew for ms (none for ms below 0).
static void Volver(Programa* p, int* id, int ms, AlVencer alVencer) {
    if (*id != 0)
        BucleCancelar(&p->bucle, *id);
    *id = ms >= 0 ? BucleTemporizador(&p->bucle, ms, alVencer, p) : 0;
    if (*id < 0)
        *id = 0;
}

// The timers whose time whatever ran last may have moved: the demo
// receiver's next byte (a command written to it brings an answer), the
// reopen of a line lost or closed, and the scan's limits (a seek sent, a
// pair of the channel it started from).
static void Reprogramar(Programa* p) {
    Volver(p, &p->demo, hSerial == PUERTO_DEMO ? DemoProximoMs() : -1, AlDemo);
    Volver(p, &p->reabrir, MsHastaReabrir(), AlReabrir);
    const Escaneo* e = &p->mando.escaneo;
    Volver(p, &p->escaneo, e->fase != ESCANEO_NO ? MsEscaneo(e, SDL_GetTicks()) : -1, AlEscaneo);
}

// One event. Escape by its own key-down event. While the band is scanned
// any other key or click stops the scan and does nothing else.
static int Atender(Programa* p, const SDL_Event& e) {
    Mando* m = &p->mando;
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
        printf("K_END Programa\n");
        return TERMINAR;
    }
    if (m->escaneo.fase != ESCANEO_NO && (e.type == SDL_KEYDOWN || e.type == SDL_MOUSEBUTTONDOWN)) {
        CancelarEscaneo(&m->escaneo, e.type == SDL_KEYDOWN ? "a key" : "a click", stdout);
        AcabarEscaneo(p, 1);
        return SEGUIR;
    }
    switch (e.type) {
    case SDL_QUIT:
        return CERRAR;
    case SDL_KEYDOWN:
        return TeclaAbajo(m, e.key.keysym.sym);
    case SDL_KEYUP:
        TeclaArriba(m, e.key.keysym.sym);
        return SEGUIR;
    case SDL_MOUSEBUTTONDOWN:
        return RatonAbajo(m, e.button.x, e.button.y);
    case SDL_MOUSEBUTTONUP:
        RatonArriba(m);
        return SEGUIR;
    default:
        return SEGUIR;
    }
}

// Every event SDL has, each as it comes, the clients answered between
// them so that a burst of clicks, each waiting for its line, holds none of
// them up. After the close the events behind it are still handled; after
// Escape nothing is.
static void Drenar(Programa* p) {
    if (p->buscando) {
        if (AtenderBusqueda())
            p->fin = CERRAR;
        return;
    }
    SDL_Event e;
    while (p->fin != TERMINAR && SDL_PollEvent(&e)) {
        const int paso = Atender(p, e);
        if (paso != SEGUIR)
            p->fin = paso;
        PasoRig(p->servidor);
        SeguirPuerto(p);
    }
    Programar(p);
}

static void AlListoVentana(void* datos, int) {
    Drenar(static_cast<Programa*>(datos));
}

static void AlListoCierre(void* datos, int) {
    Programa* p = static_cast<Programa*>(datos);
    VaciarCierre();
    if (CierrePedido() && p->fin == SEGUIR)
        p->fin = CERRAR;
}

// What the desktop's media controls are told: what the panel shows, once
// the receiver has settled it.
static EstadoMpris LoDelMpris(const Programa* p) {
    const int estado = portok != 1 ? MPRIS_PARADO : Silenciado ? MPRIS_PAUSA : MPRIS_SONANDO;
    const char* nombre = p->estaciones != nullptr ? NombreEstacion(p->estaciones, canal) : nullptr;
    return EstadoMpris{canal, frecuencia, nombre, estado, CanalEnviado == 0};
}

// Next and Previous are Up and Down; during a scan they stop it, as a key
// does, and do nothing else.
static void MprisEstacion(void* datos, int paso) {
    Programa* p = static_cast<Programa*>(datos);
    if (p->mando.escaneo.fase != ESCANEO_NO) {
        CancelarEscaneo(&p->mando.escaneo, "the media controls", stdout);
        AcabarEscaneo(p, 1);
        return;
    }
    Estacion(&p->mando, paso);
}

static void MprisSilenciar(void*) {
    Silenciar();
}

// Quit is the window's close: the normal way out, muted.
static void MprisSalir(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    if (p->fin == SEGUIR)
        p->fin = CERRAR;
}

static void MprisElevar(void*) {
    TraerAlFrente();
}

// Before each wait: nothing that SDL or Xlib has read already is left
// waiting, and the clients' lines are taken.
static int AntesDeEsperar(void* datos) {
    Programa* p = static_cast<Programa*>(datos);
    // What the clients asked as the wait ended is answered before the
    // window is looked at, which costs a few calls to the display.
    if (!p->buscando)
        PasoRig(p->servidor);
    Drenar(p);
    int listo = p->fin != SEGUIR || CierrePedido() ? 1 : 0;
    if (!p->buscando) {
        listo |= PasoRig(p->servidor);
        SeguirPuerto(p);
        Reprogramar(p);
        if (p->mpris) {
            const EstadoMpris e = LoDelMpris(p);
            PasoMpris(&p->bucle, &e);
        }
    }
    return listo || VentanaPendiente() ? 1 : 0;
}

void IniPrograma(Programa* p, ServidorRig* s, Habla* h, ListaEstaciones* l) {
    IniBucle(&p->bucle, RelojMs);
    IniMando(&p->mando, l, h);
    p->servidor = s;
    p->habla = h;
    p->estaciones = l;
    p->fin = SEGUIR;
    p->buscando = false;
    p->fuentePuerto = FUENTE_NINGUNA;
    p->mpris = false;
    p->ordenes = OrdenesMpris{MprisEstacion, MprisSilenciar, MprisSalir, MprisElevar, p};
    p->demo = 0;
    p->soltar = 0;
    p->tecleo = 0;
    p->escaneo = 0;
    p->reabrir = 0;
    p->bucle.antesDeEsperar = AntesDeEsperar;
    p->bucle.datosAntes = p;
    if (BucleVigilar(&p->bucle, FuenteVentana(), FUENTE_VENTANA, BUCLE_LEER, AlListoVentana, p) !=
            0 ||
        (FuenteCierre() != FUENTE_NINGUNA &&
         BucleVigilar(&p->bucle, FuenteCierre(), FUENTE_DESCRIPTOR, BUCLE_LEER, AlListoCierre, p) !=
             0))
        fprintf(stderr, "kelvane: no room in the loop for the window\n");
}

// One wait of the search, at most ms. Returns 1 when it is to stop.
static int EsperarBusqueda(int ms) {
    Programa* p = enBusqueda;
    if (AtenderBusqueda())
        return 1;
    if (ms > 0 && BuclePaso(&p->bucle, ms) < 0)
        DelayMs(ms < BUSQUEDA_PASO_MS ? ms : BUSQUEDA_PASO_MS);
    return p->fin != SEGUIR || AtenderBusqueda() ? 1 : 0;
}

int BuscarEnBucle(Programa* p, void (*probando)(const char* puerto)) {
    enBusqueda = p;
    p->buscando = true;
    const int r = SearchPort(AtenderBusqueda, probando, EsperarBusqueda);
    p->buscando = false;
    enBusqueda = nullptr;
    return r;
}

int CorrerPrograma(Programa* p) {
    if (p->servidor->escucha != RED_NINGUNA &&
        VigilarRig(p->servidor, &p->bucle, PrintTextAll) != 0)
        fprintf(stderr, "kelvane: rigctld: no room in the loop for its clients\n");
    // The speech's pace starts from what the panel shows before the first
    // report, which is now read as soon as it comes.
    if (p->habla->decir != nullptr)
        HablaTick(p->habla, LoMostrado(), RelojMs());
    SeguirPuerto(p);
    if (p->mpris)
        p->mpris = AbrirMpris(&p->bucle, &p->ordenes) == 1;
    if (BucleTemporizador(&p->bucle, TICK_MS, AlTick, p) < 0)
        fprintf(stderr, "kelvane: no room in the loop for the tick\n");
    while (p->fin == SEGUIR) {
        // A program that cannot wait any more cannot serve anything: it
        // ends the normal way, the receiver muted.
        if (BuclePaso(&p->bucle, -1) < 0) {
            fprintf(stderr, "kelvane: waiting on the window and the line failed; ending\n");
            p->fin = CERRAR;
        }
        if (CierrePedido() && p->fin == SEGUIR)
            p->fin = CERRAR;
    }
    return p->fin;
}
