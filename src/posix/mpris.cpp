// The MPRIS player on sd-bus. The connection's descriptor and its time-out
// are a file event and a timer of the program's loop; sd_bus_process runs
// when either is due and before each wait, so that nothing the library has
// read already is left for later. Every call to the bus daemon is
// asynchronous, the name's request included: a daemon that is slow to
// answer holds up nothing.
#include "mpris.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

static const char kRuta[] = "/org/mpris/MediaPlayer2";
static const char kRaiz[] = "org.mpris.MediaPlayer2";
static const char kReproductor[] = "org.mpris.MediaPlayer2.Player";
static const char kNombre[] = "org.mpris.MediaPlayer2.kelvane";
// What the bus daemon answers a RequestName with.
enum { NOMBRE_PRIMERO = 1, NOMBRE_EXISTE = 3, NOMBRE_YA_SUYO = 4 };

// The module's own state: one connection for the program's one player.
static struct {
    sd_bus* bus;
    Fuente fuente;
    int mascara;
    int temporizador;
    Bucle* bucle;
    const OrdenesMpris* ordenes;
    EstadoMpris dicho; // what the clients were told last
    bool instancia;    // the name with .instanceN is asked for
    char nombre[64];
} mpris = {
    nullptr, FUENTE_NINGUNA, 0, 0, nullptr, nullptr, {-1, -1, nullptr, MPRIS_PARADO, true}, false,
    {0}};

static int Orden(sd_bus_message* m, void (*orden)(void*)) {
    if (orden != nullptr)
        orden(mpris.ordenes->datos);
    return sd_bus_reply_method_return(m, "");
}

static int AlRaise(sd_bus_message* m, void*, sd_bus_error*) {
    return Orden(m, mpris.ordenes->elevar);
}

static int AlQuit(sd_bus_message* m, void*, sd_bus_error*) {
    return Orden(m, mpris.ordenes->salir);
}

static int AlPausar(sd_bus_message* m, void*, sd_bus_error*) {
    return Orden(m, mpris.ordenes->silenciar);
}

// Play, PlayPause, Seek, SetPosition and OpenUri: the receiver tells no
// volume to go back to (the volume keys bring the sound back), and a
// station has no position. CanPlay is true all the same: the desktop's
// clients pass over a player that cannot play (playerctl skips it for
// every command but status), and the media controls would be gone.
static int AlNada(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "");
}

static int AlPaso(sd_bus_message* m, int paso) {
    mpris.ordenes->estacion(mpris.ordenes->datos, paso);
    return sd_bus_reply_method_return(m, "");
}

static int AlNext(sd_bus_message* m, void*, sd_bus_error*) {
    return AlPaso(m, 1);
}

static int AlPrevious(sd_bus_message* m, void*, sd_bus_error*) {
    return AlPaso(m, -1);
}

static int LeerSi(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                  sd_bus_error*) {
    const int si = 1;
    return sd_bus_message_append_basic(r, 'b', &si);
}

static int LeerNo(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                  sd_bus_error*) {
    const int no = 0;
    return sd_bus_message_append_basic(r, 'b', &no);
}

static int LeerTexto(sd_bus*, const char*, const char*, const char* propiedad, sd_bus_message* r,
                     void*, sd_bus_error*) {
    return sd_bus_message_append_basic(r, 's',
                                       strcmp(propiedad, "Identity") == 0 ? "Kelvane" : "kelvane");
}

static int LeerVacio(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                     sd_bus_error*) {
    return sd_bus_message_append_strv(r, nullptr);
}

static int LeerUno(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                   sd_bus_error*) {
    const double uno = 1.0;
    return sd_bus_message_append_basic(r, 'd', &uno);
}

static int LeerPosicion(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                        sd_bus_error*) {
    const int64_t cero = 0;
    return sd_bus_message_append_basic(r, 'x', &cero);
}

static const char* TextoEstado(int estado) {
    return estado == MPRIS_SONANDO ? "Playing" : estado == MPRIS_PAUSA ? "Paused" : "Stopped";
}

static int LeerEstado(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                      sd_bus_error*) {
    return sd_bus_message_append_basic(r, 's', TextoEstado(mpris.dicho.estado));
}

// One entry of the metadata's a{sv}.
static int Entrada(sd_bus_message* r, const char* clave, char tipo, const void* valor) {
    const char firma[2] = {tipo, '\0'};
    int e = sd_bus_message_open_container(r, 'e', "sv");
    if (e >= 0)
        e = sd_bus_message_append_basic(r, 's', clave);
    if (e >= 0)
        e = sd_bus_message_open_container(r, 'v', firma);
    if (e >= 0)
        e = sd_bus_message_append_basic(r, tipo, valor);
    if (e >= 0)
        e = sd_bus_message_close_container(r);
    if (e >= 0)
        e = sd_bus_message_close_container(r);
    return e;
}

static int LeerMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* r, void*,
                        sd_bus_error*) {
    const EstadoMpris* d = &mpris.dicho;
    char pista[64];
    if (d->canal >= 0)
        snprintf(pista, sizeof pista, "/org/kelvane/channel/%" PRId32, d->canal);
    else // no channel reported yet
        snprintf(pista, sizeof pista, "/org/mpris/MediaPlayer2/TrackList/NoTrack");
    char mhz[32];
    snprintf(mhz, sizeof mhz, "%" PRId32 ".%" PRId32 " MHz", d->frecuencia / 10,
             d->frecuencia % 10);
    const int32_t canal = d->canal;
    const double megahercios = d->frecuencia / 10.0;
    int e = sd_bus_message_open_container(r, 'a', "{sv}");
    if (e >= 0)
        e = Entrada(r, "mpris:trackid", 'o', pista);
    if (e >= 0)
        e = Entrada(r, "xesam:title", 's', d->nombre != nullptr ? d->nombre : mhz);
    if (e >= 0)
        e = Entrada(r, "xesam:album", 's', "Kelvane");
    if (e >= 0)
        e = Entrada(r, "kelvane:channel", 'i', &canal);
    if (e >= 0)
        e = Entrada(r, "kelvane:mhz", 'd', &megahercios);
    if (e >= 0)
        e = sd_bus_message_close_container(r);
    return e;
}

// The row of a fixed property and of one that changes.
#define FIJA(nombre, tipo, leer)                                                                   \
    SD_BUS_PROPERTY(nombre, tipo, leer, 0, SD_BUS_VTABLE_PROPERTY_CONST)
#define CAMBIA(nombre, tipo, leer)                                                                 \
    SD_BUS_PROPERTY(nombre, tipo, leer, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE)

// clang-format off
static const sd_bus_vtable raiz[] = {
    SD_BUS_VTABLE_START(0),
    /*               name                   in     out        handler */
    SD_BUS_METHOD(   "Raise",               "",    "",        AlRaise,   0),
    SD_BUS_METHOD(   "Quit",                "",    "",        AlQuit,    0),
    /*               name                   type   get */
    FIJA(            "CanQuit",             "b",   LeerSi),
    FIJA(            "CanRaise",            "b",   LeerSi),
    FIJA(            "HasTrackList",        "b",   LeerNo),
    FIJA(            "Identity",            "s",   LeerTexto),
    FIJA(            "DesktopEntry",        "s",   LeerTexto),
    FIJA(            "SupportedUriSchemes", "as",  LeerVacio),
    FIJA(            "SupportedMimeTypes",  "as",  LeerVacio),
    SD_BUS_VTABLE_END,
};

static const sd_bus_vtable reproductor[] = {
    SD_BUS_VTABLE_START(0),
    /*               name                   in     out        handler */
    SD_BUS_METHOD(   "Next",                "",    "",        AlNext,      0),
    SD_BUS_METHOD(   "Previous",            "",    "",        AlPrevious,  0),
    SD_BUS_METHOD(   "Pause",               "",    "",        AlPausar,    0),
    SD_BUS_METHOD(   "Stop",                "",    "",        AlPausar,    0),
    SD_BUS_METHOD(   "Play",                "",    "",        AlNada,      0),
    SD_BUS_METHOD(   "PlayPause",           "",    "",        AlNada,      0),
    SD_BUS_METHOD(   "Seek",                "x",   "",        AlNada,      0),
    SD_BUS_METHOD(   "SetPosition",         "ox",  "",        AlNada,      0),
    SD_BUS_METHOD(   "OpenUri",             "s",   "",        AlNada,      0),
    /*               name                   type   get */
    CAMBIA(          "PlaybackStatus",      "s",   LeerEstado),
    CAMBIA(          "Metadata",            "a{sv}", LeerMetadata),
    FIJA(            "Rate",                "d",   LeerUno),
    FIJA(            "MinimumRate",         "d",   LeerUno),
    FIJA(            "MaximumRate",         "d",   LeerUno),
    SD_BUS_PROPERTY( "Position",            "x",   LeerPosicion, 0, 0),
    FIJA(            "CanGoNext",           "b",   LeerSi),
    FIJA(            "CanGoPrevious",       "b",   LeerSi),
    FIJA(            "CanPlay",             "b",   LeerSi),
    FIJA(            "CanPause",            "b",   LeerSi),
    FIJA(            "CanSeek",             "b",   LeerNo),
    FIJA(            "CanControl",          "b",   LeerSi),
    SD_BUS_VTABLE_END,
};
// clang-format on

static void Cerrar(Bucle* b) {
    if (mpris.fuente != FUENTE_NINGUNA)
        BucleOlvidar(b, mpris.fuente);
    if (mpris.temporizador > 0)
        BucleCancelar(b, mpris.temporizador);
    mpris.fuente = FUENTE_NINGUNA;
    mpris.temporizador = 0;
    if (mpris.bus != nullptr)
        mpris.bus = sd_bus_flush_close_unref(mpris.bus);
}

static int PedirNombre();

// The daemon's answer to the name's request: a name taken already is
// asked for again with .instanceN after it, N the process's.
static int AlNombre(sd_bus_message* m, void*, sd_bus_error*) {
    const sd_bus_error* error = sd_bus_message_get_error(m);
    if (error != nullptr) {
        fprintf(stderr, "kelvane: mpris: the bus refused the name %s: %s\n", mpris.nombre,
                error->message != nullptr ? error->message : error->name);
        return 0;
    }
    uint32_t respuesta = 0;
    if (sd_bus_message_read_basic(m, 'u', &respuesta) < 0) {
        fprintf(stderr, "kelvane: mpris: the bus's answer to the name %s cannot be read\n",
                mpris.nombre);
        return 0;
    }
    if (respuesta == NOMBRE_EXISTE && !mpris.instancia) {
        mpris.instancia = true;
        if (PedirNombre() < 0)
            fprintf(stderr, "kelvane: mpris: the name %s cannot be asked for\n", mpris.nombre);
    } else if (respuesta != NOMBRE_PRIMERO && respuesta != NOMBRE_YA_SUYO) {
        fprintf(stderr, "kelvane: mpris: the name %s is taken\n", mpris.nombre);
    }
    return 0;
}

static int PedirNombre() {
    if (mpris.instancia)
        snprintf(mpris.nombre, sizeof mpris.nombre, "%s.instance%ld", kNombre,
                 static_cast<long>(getpid()));
    else
        snprintf(mpris.nombre, sizeof mpris.nombre, "%s", kNombre);
    return sd_bus_request_name_async(mpris.bus, nullptr, mpris.nombre, 0, AlNombre, nullptr);
}

// Whatever the bus has for the player, until it has nothing more. A bus
// that fails is gone for the rest of the run, told once.
static void Procesar() {
    if (mpris.bus == nullptr)
        return;
    int r;
    while ((r = sd_bus_process(mpris.bus, nullptr)) > 0) {
    }
    if (r < 0) {
        fprintf(stderr, "kelvane: mpris: the session bus is gone: %s\n", strerror(-r));
        Cerrar(mpris.bucle);
    }
}

static void AlListoBus(void*, int) {
    Procesar();
}

static int AlVencerBus(void*) {
    mpris.temporizador = 0;
    Procesar();
    return BUCLE_NO_MAS;
}

int AbrirMpris(Bucle* b, const OrdenesMpris* o) {
    mpris.bucle = b;
    mpris.ordenes = o;
    // No session bus (none in the environment, none at the user's socket)
    // is a desktop without media controls, and nothing to tell.
    if (sd_bus_open_user(&mpris.bus) < 0) {
        mpris.bus = nullptr;
        return 0;
    }
    if (sd_bus_add_object_vtable(mpris.bus, nullptr, kRuta, kRaiz, raiz, nullptr) < 0 ||
        sd_bus_add_object_vtable(mpris.bus, nullptr, kRuta, kReproductor, reproductor, nullptr) <
            0 ||
        PedirNombre() < 0) {
        fprintf(stderr, "kelvane: mpris: the player cannot be put on the session bus\n");
        Cerrar(b);
        return 0;
    }
    const int fd = sd_bus_get_fd(mpris.bus);
    if (fd < 0 || BucleVigilar(b, fd, FUENTE_DESCRIPTOR, BUCLE_LEER, AlListoBus, nullptr) != 0) {
        fprintf(stderr, "kelvane: mpris: no room in the loop for the session bus\n");
        Cerrar(b);
        return 0;
    }
    mpris.fuente = fd;
    mpris.mascara = BUCLE_LEER;
    return 1;
}

static bool MismoNombre(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
}

// The changes of what the clients were told, as one PropertiesChanged.
static void Contar(const EstadoMpris* e) {
    const bool estado = e->estado != mpris.dicho.estado;
    const bool metadata =
        e->asentado && (e->canal != mpris.dicho.canal || e->frecuencia != mpris.dicho.frecuencia ||
                        !MismoNombre(e->nombre, mpris.dicho.nombre));
    if (!estado && !metadata)
        return;
    mpris.dicho.estado = e->estado;
    if (metadata) {
        mpris.dicho.canal = e->canal;
        mpris.dicho.frecuencia = e->frecuencia;
        mpris.dicho.nombre = e->nombre;
    }
    const int r =
        estado && metadata
            ? sd_bus_emit_properties_changed(mpris.bus, kRuta, kReproductor, "PlaybackStatus",
                                             "Metadata", nullptr)
            : sd_bus_emit_properties_changed(mpris.bus, kRuta, kReproductor,
                                             estado ? "PlaybackStatus" : "Metadata", nullptr);
    if (r < 0)
        fprintf(stderr, "kelvane: mpris: the change cannot be sent: %s\n", strerror(-r));
}

static uint64_t AhoraUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void PasoMpris(Bucle* b, const EstadoMpris* e) {
    Procesar();
    if (mpris.bus == nullptr)
        return;
    Contar(e);
    const int eventos = sd_bus_get_events(mpris.bus);
    int mascara = BUCLE_LEER;
    if (eventos > 0 && (eventos & POLLOUT) != 0)
        mascara |= BUCLE_ESCRIBIR;
    if (mascara != mpris.mascara) {
        BucleCambiar(b, mpris.fuente, mascara);
        mpris.mascara = mascara;
    }
    uint64_t hasta = UINT64_MAX;
    if (mpris.temporizador > 0)
        BucleCancelar(b, mpris.temporizador);
    mpris.temporizador = 0;
    if (sd_bus_get_timeout(mpris.bus, &hasta) >= 0 && hasta != UINT64_MAX) {
        const uint64_t ahora = AhoraUs();
        // Rounded up, so that the timer does not come a moment early.
        const uint64_t ms = hasta > ahora ? (hasta - ahora + 999) / 1000 : 0;
        mpris.temporizador =
            BucleTemporizador(b, ms > 60000 ? 60000 : static_cast<int>(ms), AlVencerBus, nullptr);
        if (mpris.temporizador < 0)
            mpris.temporizador = 0;
    }
}

void CerrarMpris(Bucle* b) {
    Cerrar(b);
}
