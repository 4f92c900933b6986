// The rigctld server: the listening socket, its clients, their lines and
// their answers, all non-blocking on the program's one thread.
#include "rigctld.h"

#include "enlace.h"
#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cstring>
#include <iterator>

static_assert(static_cast<int>(RIG_NCANALES) == static_cast<int>(NCANALES) &&
                  static_cast<int>(RIG_CANAL_MAX) == static_cast<int>(CANAL_MAX),
              "the protocol's channels are the receiver's");

int LeerEscuchaRig(const char* texto, EscuchaRig* e) {
    const char* puerto = texto;
    e->host[0] = '\0';
    if (texto[0] == '[') {
        const char* cierre = strchr(texto, ']');
        if (cierre == nullptr || cierre[1] != ':')
            return -1;
        const size_t largo = static_cast<size_t>(cierre - texto - 1);
        if (largo == 0 || largo >= sizeof e->host)
            return -1;
        memcpy(e->host, texto + 1, largo);
        e->host[largo] = '\0';
        if (strspn(e->host, "0123456789abcdefABCDEF:.") != largo)
            return -1;
        puerto = cierre + 2;
    } else if (strchr(texto, ':') != nullptr) {
        const char* dos = strchr(texto, ':');
        const size_t largo = static_cast<size_t>(dos - texto);
        if (largo == 0 || largo >= sizeof e->host || strspn(texto, "0123456789.") != largo)
            return -1;
        memcpy(e->host, texto, largo);
        e->host[largo] = '\0';
        puerto = dos + 1;
    }
    const size_t n = strlen(puerto);
    if (n == 0 || n >= sizeof e->puerto || strspn(puerto, "0123456789") != n)
        return -1;
    long v = 0;
    for (const char* c = puerto; *c != '\0'; c++)
        v = v * 10 + (*c - '0');
    if (v < 1 || v > 65535)
        return -1;
    // Written the way the user wrote it, but without leading zeros.
    snprintf(e->puerto, sizeof e->puerto, "%ld", v);
    if (e->host[0] == '\0')
        snprintf(e->host, sizeof e->host, "127.0.0.1");
    return 0;
}

static void LiberarCliente(ClienteRig* c) {
    c->servidor = nullptr;
    c->toma = RED_NINGUNA;
    c->quien[0] = '\0';
    c->nEntrada = 0;
    c->nPendiente = 0;
    c->oido = 0;
    c->lineaDesde = 0;
    c->leyendo = 0;
    c->fin = false;
}

void IniServidorRig(ServidorRig* s) {
    s->escucha = RED_NINGUNA;
    s->avisos = stderr;
    s->esperaFallida = false;
    s->aceptarFallido = false;
    s->escuchaHasta = 0;
    s->intentoAtascado = 0;
    std::fill(std::begin(s->aviso), std::end(s->aviso), AvisoRig{0, false, 0});
    s->frecuenciaLista = nullptr;
    s->nombreLista = nullptr;
    s->ocupado = false;
    s->opciones = 0;
    s->bucle = nullptr;
    s->mostrar = nullptr;
    for (ClienteRig& c : s->clientes)
        LiberarCliente(&c);
}

static bool EsBucleLocal(const char* host) {
    return strncmp(host, "127.", 4) == 0 || strcmp(host, "::1") == 0;
}

int AbrirServidorRig(ServidorRig* s, const char* texto, FILE* avisos) {
    const int32_t* lista = s->frecuenciaLista;
    const char* const* nombres = s->nombreLista;
    const int opciones = s->opciones;
    DejarRig(s);
    IniServidorRig(s);
    s->frecuenciaLista = lista;
    s->nombreLista = nombres;
    s->opciones = opciones;
    s->avisos = avisos;
    EscuchaRig e;
    if (LeerEscuchaRig(texto, &e) != 0) {
        char escrito[LEGIBLE_CAP];
        Legible(texto, escrito, sizeof escrito);
        fprintf(avisos, "kelvane: rigctld: '%s' is no [ADDRESS:]PORT; running without it\n",
                escrito);
        return 0;
    }
    char donde[RIGCTLD_HOST_MAX + 16];
    RedNombre(e.host, e.puerto, donde, sizeof donde);
    char porque[256];
    if (RedIniciar(porque, sizeof porque) != 0) {
        fprintf(avisos, "kelvane: rigctld on %s: %s; running without it\n", donde, porque);
        return 0;
    }
    s->escucha = RedEscuchar(e.host, e.puerto, porque, sizeof porque);
    if (s->escucha == RED_NINGUNA) {
        fprintf(avisos, "kelvane: rigctld on %s: cannot listen: %s; running without it\n", donde,
                porque);
        return 0;
    }
    if (!EsBucleLocal(e.host))
        fprintf(avisos,
                "kelvane: rigctld on %s: anyone who can reach this address can drive the "
                "receiver\n",
                donde);
    printf("rigctld listening on %s\n", donde);
    fflush(stdout);
    return 1;
}

// A socket leaves its loop before it is closed: its number may be the
// next socket's, or the serial line's.
static void Olvidar(const ServidorRig* s, Toma t) {
    if (s->bucle != nullptr && t != RED_NINGUNA)
        BucleOlvidar(s->bucle, t);
}

static void Cerrar(const ServidorRig* s, ClienteRig* c) {
    Olvidar(s, c->toma);
    RedCerrar(c->toma);
    LiberarCliente(c);
}

// Sends what the socket takes now; 0 when the client is gone.
static int Enviar(ClienteRig* c, uint32_t ahora) {
    while (c->nPendiente > 0) {
        const long r = RedEscribir(c->toma, c->pendiente, c->nPendiente);
        if (r == RED_FALLO)
            return 0;
        if (r <= 0)
            return 1;
        const size_t k = static_cast<size_t>(r);
        memmove(c->pendiente, c->pendiente + k, c->nPendiente - k);
        c->nPendiente -= k;
        c->leyendo = ahora;
    }
    return 1;
}

// The radio state as the protocol reads it.
static EstadoRig Estado(const ServidorRig* s) {
    int falta = 0;
    if ((Informado & INFORME_CANAL) == 0)
        falta |= RIG_FALTA_CANAL;
    if ((Informado & INFORME_FRECUENCIA) == 0)
        falta |= RIG_FALTA_FRECUENCIA;
    if (hSerial == PUERTO_NINGUNO || LineaPerdida != 0)
        falta |= RIG_FALTA_LINEA;
    return EstadoRig{canal, frecuencia,        frecuenciaCanal, s->frecuenciaLista,
                     falta, CanalEnviado != 0, s->opciones,     s->nombreLista};
}

// A line that does not drain is tried again once in this time; meanwhile
// what would write answers at once, and nothing waits behind it.
enum { RIGCTLD_REINTENTO_MS = 1000 };

// Hands what a line asked for to the link; returns its RPRT code, and sets
// *cambio when the panel shows something new.
static int Pedir(ServidorRig* s, const PeticionRig& p, int* cambio) {
    if (p.que != RIG_CANAL && p.que != RIG_PASO && p.que != RIG_SILENCIO)
        return RIG_OK;
    // The scan of the band owns the channel until it ends.
    if (s->ocupado && p.que != RIG_SILENCIO)
        return RIG_ERJCTED;
    if (p.que != RIG_SILENCIO) {
        const int32_t c = p.que == RIG_CANAL ? p.valor : CanalSiguiente(canal, p.valor);
        // Trackers set the frequency they are on every second.
        if (c == canal && ((Informado & INFORME_CANAL) != 0 || CanalEnviado != 0))
            return RIG_OK;
    }
    if (hSerial == PUERTO_NINGUNO || LineaPerdida != 0)
        return RIG_EIO;
    const uint32_t ahora = RelojMs();
    if (LineaAtascada != 0 && ahora - s->intentoAtascado < RIGCTLD_REINTENTO_MS)
        return RIG_ETIMEOUT;
    s->intentoAtascado = ahora;
    const int r = p.que == RIG_CANAL  ? CanalA(p.valor)
                  : p.que == RIG_PASO ? CanalPaso(p.valor)
                                      : Silenciar();
    if (r == ESCRITO_OK) {
        if (p.que != RIG_SILENCIO)
            *cambio = 1;
        return RIG_OK;
    }
    return r == ESCRITO_TARDE ? RIG_ETIMEOUT : RIG_EIO;
}

// An answer whose request failed: its last line, "RPRT 0", becomes the
// failure's code.
static size_t Fallar(char* respuesta, size_t n, size_t cap, int codigo) {
    static const char bien[] = "RPRT 0\n";
    const size_t k = sizeof bien - 1;
    if (n >= k && memcmp(respuesta + n - k, bien, k) == 0)
        n -= k;
    const int w = snprintf(respuesta + n, cap - n, "RPRT %d\n", codigo);
    return w < 0 ? n : std::min(cap - 1, n + static_cast<size_t>(w));
}

// The server's own lines: one a second of each kind at most, and the
// count of those left unsaid once the second has passed, so that a flood
// of clients cannot fill a log.
static void Avisar(ServidorRig* s, int tipo, const char* linea) {
    AvisoRig* a = &s->aviso[tipo];
    const uint32_t ahora = RelojMs();
    if (a->dicho && ahora - a->cuando < 1000) {
        a->callados++;
        return;
    }
    fprintf(s->avisos, "kelvane: rigctld: %s\n", linea);
    fflush(s->avisos);
    a->cuando = ahora;
    a->dicho = true;
}

static void DecirCallados(ServidorRig* s, uint32_t ahora) {
    static const char* const que[RIGCTLD_AVISOS] = {"refused", "closed"};
    for (int tipo = 0; tipo < RIGCTLD_AVISOS; tipo++) {
        AvisoRig* a = &s->aviso[tipo];
        if (a->callados == 0 || ahora - a->cuando < 1000)
            continue;
        fprintf(s->avisos, "kelvane: rigctld: %d more clients %s\n", a->callados, que[tipo]);
        fflush(s->avisos);
        a->callados = 0;
        a->cuando = ahora;
    }
}

// Why the server lets a client go.
static void Soltar(ServidorRig* s, ClienteRig* c, const char* porque) {
    char linea[RIGCTLD_QUIEN_MAX + 96];
    snprintf(linea, sizeof linea, "%s: %s", c->quien, porque);
    Avisar(s, AVISO_CIERRE, linea);
    Cerrar(s, c);
}

static bool FinDeLinea(char b) {
    return b == '\n' || b == '\r';
}

// Whether the request asks the receiver for something.
static bool Escribe(const PeticionRig& p) {
    return p.que == RIG_CANAL || p.que == RIG_PASO || p.que == RIG_SILENCIO;
}

// Handles the lines at the head of what the client sent while its answers
// have room, at most one of them writing to the receiver and none unless
// escribir, and sends the answers. Returns 0 when it has closed the
// connection.
static int Atender(ServidorRig* s, ClienteRig* c, uint32_t ahora, int* cambio, bool escribir) {
    bool escrito = !escribir;
    while (c->nPendiente <= RIGCTLD_ALTO) {
        size_t largo = 0;
        while (largo < c->nEntrada && !FinDeLinea(c->entrada[largo]))
            largo++;
        const bool entera = largo < c->nEntrada;
        if (largo > RIG_LINEA_MAX) {
            char porque[64];
            snprintf(porque, sizeof porque, "a line longer than %d bytes; closed", RIG_LINEA_MAX);
            Soltar(s, c, porque);
            return 0;
        }
        // A last line before the client closed its side is a line too.
        if (!entera && !(c->fin && largo > 0))
            break;
        char linea[RIG_LINEA_MAX + 1];
        memcpy(linea, c->entrada, largo);
        linea[largo] = '\0';
        const EstadoRig e = Estado(s);
        char respuesta[RIG_RESPUESTA_MAX];
        PeticionRig p;
        size_t usado = 0;
        size_t n = ResponderRig(linea, &e, respuesta, sizeof respuesta, &p, &usado);
        if (Escribe(p) && escrito)
            break; // the next pass takes it
        // The rest of a line of several commands stays for the next one.
        const size_t tomado = usado > 0 && usado < largo ? usado : entera ? largo + 1 : largo;
        memmove(c->entrada, c->entrada + tomado, c->nEntrada - tomado);
        c->nEntrada -= tomado;
        c->lineaDesde = ahora;
        if (p.que == RIG_CERRAR) {
            memcpy(c->pendiente + c->nPendiente, respuesta, n);
            c->nPendiente += n;
            Enviar(c, ahora);
            Cerrar(s, c);
            return 0;
        }
        if (Escribe(p)) {
            escrito = true;
            const int codigo = Pedir(s, p, cambio);
            if (codigo != RIG_OK)
                n = Fallar(respuesta, n, sizeof respuesta, codigo);
        }
        memcpy(c->pendiente + c->nPendiente, respuesta, n);
        c->nPendiente += n;
    }
    if (!Enviar(c, ahora)) {
        Cerrar(s, c);
        return 0;
    }
    if (c->fin && c->nEntrada == 0 && c->nPendiente == 0) {
        Cerrar(s, c);
        return 0;
    }
    return 1;
}

// Whether the client has a line that Atender would take now.
static bool HayLinea(const ClienteRig* c) {
    if (c->toma == RED_NINGUNA || c->nPendiente > RIGCTLD_ALTO)
        return false;
    if (c->fin && c->nEntrada > 0)
        return true;
    return memchr(c->entrada, '\n', c->nEntrada) != nullptr ||
           memchr(c->entrada, '\r', c->nEntrada) != nullptr;
}

// Reads what the client sent into the room it has; 0 when it failed.
static int Leer(ClienteRig* c, uint32_t ahora) {
    const long r = RedLeer(c->toma, c->entrada + c->nEntrada, sizeof c->entrada - c->nEntrada);
    if (r == RED_ESPERA)
        return 1;
    if (r == 0) {
        c->fin = true;
        return 1;
    }
    if (r < 0)
        return 0;
    if (c->nEntrada == 0)
        c->lineaDesde = ahora;
    c->nEntrada += static_cast<size_t>(r);
    c->oido = ahora;
    return 1;
}

// The time limits of a client; 0 when it was let go.
static int Plazos(ServidorRig* s, ClienteRig* c, uint32_t ahora) {
    if (c->nPendiente <= RIGCTLD_ALTO)
        c->leyendo = ahora;
    else if (ahora - c->leyendo >= RIGCTLD_SORDO_MS) {
        Soltar(s, c, "does not read its answers; closed");
        return 0;
    }
    if (!c->fin && c->nEntrada > 0 && !HayLinea(c) && c->nPendiente <= RIGCTLD_ALTO &&
        ahora - c->lineaDesde >= RIGCTLD_LINEA_MS) {
        Soltar(s, c, "a line left unfinished for 10 s; closed");
        return 0;
    }
    return 1;
}

static ClienteRig* Libre(ServidorRig* s, uint32_t ahora) {
    ClienteRig* const fin = std::end(s->clientes);
    ClienteRig* libre = std::find_if(std::begin(s->clientes), fin,
                                     [](const ClienteRig& c) { return c.toma == RED_NINGUNA; });
    if (libre != fin)
        return libre;
    // All taken: the one silent longest gives its place, after ten minutes.
    ClienteRig* callado = std::min_element(std::begin(s->clientes), fin,
                                           [](const ClienteRig& a, const ClienteRig& b) {
                                               return static_cast<int32_t>(a.oido - b.oido) < 0;
                                           });
    if (ahora - callado->oido < RIGCTLD_CALLADO_MS)
        return nullptr;
    Soltar(s, callado, "silent for 10 minutes; its place given to a new client");
    return callado;
}

static void AlListoCliente(void* datos, int listo);

static void Aceptar(ServidorRig* s, uint32_t ahora) {
    // A few at a time: the rest wait in the queue for the next pass.
    for (int k = 0; k < RIGCTLD_CLIENTES + 1; k++) {
        char quien[RIGCTLD_QUIEN_MAX];
        char porque[128];
        const Toma t = RedAceptar(s->escucha, quien, sizeof quien, porque, sizeof porque);
        if (t == RED_NINGUNA) {
            if (porque[0] == '\0')
                return;
            // Out of descriptors the listener stays ready: it is left alone
            // a while rather than spinning on it.
            if (!s->aceptarFallido) {
                fprintf(s->avisos,
                        "kelvane: rigctld: cannot take a client: %s; trying again every "
                        "second\n",
                        porque);
                fflush(s->avisos);
            }
            s->aceptarFallido = true;
            s->escuchaHasta = ahora + 1000;
            return;
        }
        s->aceptarFallido = false;
        ClienteRig* libre = Libre(s, ahora);
        if (libre == nullptr) {
            RedCerrar(t); // one too many: refused at once
            char linea[RIGCTLD_QUIEN_MAX + 64];
            snprintf(linea, sizeof linea, "%s: already %d clients; refused", quien,
                     RIGCTLD_CLIENTES);
            Avisar(s, AVISO_RECHAZO, linea);
            continue;
        }
        LiberarCliente(libre);
        if (s->bucle != nullptr &&
            BucleVigilar(s->bucle, t, FUENTE_TOMA, BUCLE_LEER, AlListoCliente, libre) != 0) {
            RedCerrar(t);
            char linea[RIGCTLD_QUIEN_MAX + 64];
            snprintf(linea, sizeof linea, "%s: no room to wait on it; refused", quien);
            Avisar(s, AVISO_RECHAZO, linea);
            continue;
        }
        libre->servidor = s;
        libre->toma = t;
        libre->oido = ahora;
        libre->lineaDesde = ahora;
        libre->leyendo = ahora;
        snprintf(libre->quien, sizeof libre->quien, "%s", quien);
    }
}

// Whether the client is to be read now. A client whose answers pile up
// is not read: its bytes wait in the system until it reads them.
static bool Leible(const ClienteRig* c) {
    return !c->fin && c->nEntrada < sizeof c->entrada && c->nPendiente <= RIGCTLD_ALTO;
}

static void AlListoCliente(void* datos, int listo) {
    ClienteRig* c = static_cast<ClienteRig*>(datos);
    const ServidorRig* s = c->servidor;
    const uint32_t ahora = RelojMs();
    if ((listo & BUCLE_ESCRIBIR) != 0 && !Enviar(c, ahora)) {
        Cerrar(s, c);
        return;
    }
    if ((listo & BUCLE_LEER) != 0 && Leible(c) && !Leer(c, ahora))
        Cerrar(s, c);
}

static void AlListoEscucha(void* datos, int) {
    ServidorRig* s = static_cast<ServidorRig*>(datos);
    Aceptar(s, RelojMs());
}

int VigilarRig(ServidorRig* s, Bucle* b, void (*mostrar)()) {
    DejarRig(s);
    s->bucle = b;
    s->mostrar = mostrar;
    int r = 0;
    if (s->escucha != RED_NINGUNA &&
        BucleVigilar(b, s->escucha, FUENTE_TOMA, BUCLE_LEER, AlListoEscucha, s) != 0)
        r = -1;
    for (ClienteRig& c : s->clientes)
        if (c.toma != RED_NINGUNA) {
            c.servidor = s;
            if (BucleVigilar(b, c.toma, FUENTE_TOMA, BUCLE_LEER, AlListoCliente, &c) != 0)
                r = -1;
        }
    return r;
}

void DejarRig(ServidorRig* s) {
    if (s->bucle == nullptr)
        return;
    Olvidar(s, s->escucha);
    for (const ClienteRig& c : s->clientes)
        Olvidar(s, c.toma);
    s->bucle = nullptr;
}

int PasoRig(ServidorRig* s) {
    if (s->escucha == RED_NINGUNA)
        return 0;
    const uint32_t ahora = RelojMs();
    DecirCallados(s, ahora);
    int cambio = 0;
    for (ClienteRig& c : s->clientes)
        if (c.toma != RED_NINGUNA)
            Atender(s, &c, ahora, &cambio, false);
    for (ClienteRig& c : s->clientes)
        if (c.toma != RED_NINGUNA && Atender(s, &c, ahora, &cambio, true))
            Plazos(s, &c, ahora);
    int trabajo = 0;
    for (const ClienteRig& c : s->clientes) {
        if (c.toma == RED_NINGUNA)
            continue;
        trabajo = trabajo || HayLinea(&c);
        if (s->bucle != nullptr)
            BucleCambiar(s->bucle, c.toma,
                         (Leible(&c) ? BUCLE_LEER : 0) | (c.nPendiente > 0 ? BUCLE_ESCRIBIR : 0));
    }
    // Out of descriptors the listener stays ready: it is left alone a
    // while rather than spun on.
    if (s->bucle != nullptr)
        BucleCambiar(s->bucle, s->escucha,
                     static_cast<int32_t>(ahora - s->escuchaHasta) >= 0 ? BUCLE_LEER : 0);
    if (cambio && s->mostrar != nullptr)
        s->mostrar();
    return trabajo;
}

void ServirRig(ServidorRig* s, int ms, void (*mostrar)()) {
    Bucle* const suyo = s->bucle;
    void (*const suMostrar)() = s->mostrar;
    Bucle b;
    IniBucle(&b, RelojMs);
    if (VigilarRig(s, &b, mostrar) != 0 && !s->esperaFallida) {
        fprintf(s->avisos, "kelvane: rigctld: waiting on the sockets failed\n");
        s->esperaFallida = true;
    }
    const uint32_t inicio = RelojMs();
    for (bool primera = true;; primera = false) {
        const int trabajo = PasoRig(s);
        const uint32_t pasado = RelojMs() - inicio;
        if (!primera && pasado >= static_cast<uint32_t>(ms))
            break;
        // Lines left for the next pass are taken at once; the time limits
        // need a look now and then.
        int espera = trabajo ? 0 : ms - static_cast<int>(pasado);
        if (espera < 0)
            espera = 0;
        if (espera > 1000)
            espera = 1000;
        if (BuclePaso(&b, espera) < 0) {
            // Nothing to wait on that works: the rest of the time passes
            // without the clients rather than in a busy loop, and the
            // failure is told once, not five times a second.
            if (!s->esperaFallida)
                fprintf(s->avisos, "kelvane: rigctld: waiting on the sockets failed\n");
            s->esperaFallida = true;
            const int resto = ms - static_cast<int>(RelojMs() - inicio);
            if (resto > 0)
                DelayMs(resto);
            break;
        }
    }
    DejarRig(s);
    if (suyo != nullptr)
        VigilarRig(s, suyo, suMostrar);
}

void CerrarServidorRig(ServidorRig* s) {
    for (ClienteRig& c : s->clientes)
        if (c.toma != RED_NINGUNA)
            Cerrar(s, &c);
    Olvidar(s, s->escucha);
    RedCerrar(s->escucha);
    s->escucha = RED_NINGUNA;
}
