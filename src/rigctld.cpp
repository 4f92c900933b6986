// The rigctld server: the listening socket, its clients, their lines and
// their answers, all non-blocking on the program's one thread.
#include "rigctld.h"

#include "enlace.h"
#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cstring>

static_assert(static_cast<int>(RIG_NCANALES) == static_cast<int>(NCANALES) &&
                  static_cast<int>(RIG_CANAL_MAX) == static_cast<int>(CANAL_MAX),
              "the protocol's channels are the receiver's");

// Bytes taken from one client at a time, so that one that floods the port
// cannot keep the others or the panel waiting.
enum { RIGCTLD_LECTURA = 4096 };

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
    c->toma = RED_NINGUNA;
    c->quien[0] = '\0';
    c->nLinea = 0;
    c->nPendiente = 0;
}

void IniServidorRig(ServidorRig* s) {
    s->escucha = RED_NINGUNA;
    s->avisos = stderr;
    s->esperaFallida = false;
    s->intentoAtascado = 0;
    s->frecuenciaLista = nullptr;
    for (ClienteRig& c : s->clientes)
        LiberarCliente(&c);
}

static bool EsBucleLocal(const char* host) {
    return strncmp(host, "127.", 4) == 0 || strcmp(host, "::1") == 0;
}

int AbrirServidorRig(ServidorRig* s, const char* texto, FILE* avisos) {
    const int32_t* lista = s->frecuenciaLista;
    IniServidorRig(s);
    s->frecuenciaLista = lista;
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

static void Cerrar(ClienteRig* c) {
    RedCerrar(c->toma);
    LiberarCliente(c);
}

// Sends what the socket takes now; 0 when the client is gone.
static int Enviar(ClienteRig* c) {
    while (c->nPendiente > 0) {
        const long r = RedEscribir(c->toma, c->pendiente, c->nPendiente);
        if (r == RED_FALLO)
            return 0;
        if (r <= 0)
            return 1;
        const size_t k = static_cast<size_t>(r);
        memmove(c->pendiente, c->pendiente + k, c->nPendiente - k);
        c->nPendiente -= k;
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
    return EstadoRig{canal, frecuencia,       frecuenciaCanal, s->frecuenciaLista,
                     falta, CanalEnviado != 0};
}

// A line that does not drain is tried again once in this time; meanwhile
// what would write answers at once, and nothing waits behind it.
enum { RIGCTLD_REINTENTO_MS = 1000 };

// Hands what a line asked for to the link; returns its RPRT code, and sets
// *cambio when the panel shows something new.
static int Pedir(ServidorRig* s, const PeticionRig& p, int* cambio) {
    if (p.que != RIG_CANAL && p.que != RIG_PASO && p.que != RIG_SILENCIO)
        return RIG_OK;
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

// Why the server lets a client go.
static void Soltar(const ServidorRig* s, const ClienteRig* c, const char* porque) {
    fprintf(s->avisos, "kelvane: rigctld: %s: %s\n", c->quien, porque);
    fflush(s->avisos);
}

// One line of a client: its answer queued, its request done. Returns 0 when
// the connection is to close.
static int Linea(ServidorRig* s, ClienteRig* c, int* cambio) {
    c->linea[c->nLinea] = '\0';
    c->nLinea = 0;
    const EstadoRig e = Estado(s);
    char respuesta[RIG_RESPUESTA_MAX];
    PeticionRig p;
    size_t n = ResponderRig(c->linea, &e, respuesta, sizeof respuesta, &p);
    if (p.que == RIG_CERRAR)
        return 0;
    const int codigo = Pedir(s, p, cambio);
    if (codigo != RIG_OK)
        n = Fallar(respuesta, n, sizeof respuesta, codigo);
    // A client that lets its answers pile up is not reading them.
    if (n > sizeof c->pendiente - c->nPendiente) {
        Soltar(s, c, "does not read its answers; closed");
        return 0;
    }
    memcpy(c->pendiente + c->nPendiente, respuesta, n);
    c->nPendiente += n;
    return 1;
}

// What a client sent; 0 when the connection is to close.
static int Recibir(ServidorRig* s, ClienteRig* c, int* cambio) {
    char buf[RIGCTLD_LECTURA];
    const long r = RedLeer(c->toma, buf, sizeof buf);
    if (r == RED_ESPERA)
        return 1;
    if (r <= 0)
        return 0;
    for (long i = 0; i < r; i++) {
        if (buf[i] == '\n') {
            if (!Linea(s, c, cambio))
                return 0;
        } else if (c->nLinea >= RIG_LINEA_MAX) {
            char porque[64];
            snprintf(porque, sizeof porque, "a line longer than %d bytes; closed", RIG_LINEA_MAX);
            Soltar(s, c, porque);
            return 0;
        } else {
            c->linea[c->nLinea++] = buf[i];
        }
    }
    return Enviar(c);
}

static ClienteRig* Libre(ServidorRig* s) {
    for (int i = 0; i < RIGCTLD_CLIENTES; i++)
        if (s->clientes[i].toma == RED_NINGUNA)
            return &s->clientes[i];
    return nullptr;
}

static void Aceptar(ServidorRig* s) {
    // A few at a time: the rest wait in the queue for the next pass.
    for (int k = 0; k < RIGCTLD_CLIENTES + 1; k++) {
        char quien[RIGCTLD_QUIEN_MAX];
        const Toma t = RedAceptar(s->escucha, quien, sizeof quien);
        if (t == RED_NINGUNA)
            return;
        ClienteRig* libre = Libre(s);
        if (libre == nullptr) {
            RedCerrar(t); // one too many: refused at once
            fprintf(s->avisos, "kelvane: rigctld: %s: already %d clients; refused\n", quien,
                    RIGCTLD_CLIENTES);
            fflush(s->avisos);
            continue;
        }
        LiberarCliente(libre);
        libre->toma = t;
        snprintf(libre->quien, sizeof libre->quien, "%s", quien);
    }
}

void ServirRig(ServidorRig* s, int ms, void (*mostrar)()) {
    const uint32_t inicio = RelojMs();
    for (;;) {
        const uint32_t pasado = RelojMs() - inicio;
        if (pasado >= static_cast<uint32_t>(ms))
            return;
        EsperaRed espera[RIGCTLD_CLIENTES + 1];
        ClienteRig* de[RIGCTLD_CLIENTES + 1];
        int n = 0;
        espera[n] = EsperaRed{s->escucha, 0, 0};
        de[n++] = nullptr;
        for (ClienteRig& c : s->clientes)
            if (c.toma != RED_NINGUNA) {
                espera[n] = EsperaRed{c.toma, c.nPendiente > 0 ? 1 : 0, 0};
                de[n++] = &c;
            }
        const int listas = RedEsperar(espera, n, ms - static_cast<int>(pasado));
        if (listas < 0) {
            // Nothing to wait on that works: the rest of the time passes
            // without the clients rather than in a busy loop, and the
            // failure is told once, not five times a second.
            if (!s->esperaFallida)
                fprintf(s->avisos, "kelvane: rigctld: waiting on the sockets failed\n");
            s->esperaFallida = true;
            DelayMs(ms - static_cast<int>(pasado));
            return;
        }
        int cambio = 0;
        for (int i = 1; i < n; i++) {
            if ((espera[i].lista & RED_ESCRIBIR) != 0 && !Enviar(de[i])) {
                Cerrar(de[i]);
                continue;
            }
            if ((espera[i].lista & RED_LEER) != 0 && !Recibir(s, de[i], &cambio)) {
                Enviar(de[i]);
                Cerrar(de[i]);
            }
        }
        if ((espera[0].lista & RED_LEER) != 0)
            Aceptar(s);
        if (cambio && mostrar != nullptr)
            mostrar();
    }
}

void CerrarServidorRig(ServidorRig* s) {
    for (ClienteRig& c : s->clientes)
        if (c.toma != RED_NINGUNA)
            Cerrar(&c);
    RedCerrar(s->escucha);
    s->escucha = RED_NINGUNA;
}
