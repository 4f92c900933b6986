// What the panel says and when (habla.h).
#include "habla.h"

#include "enlace.h"

#include <cstdio>
#include <cstring>

// Clearing the whole record leaves hayVisto and pendiente at 0, so the first tick just takes note
// of the panel and no change waits to be said.
void IniHabla(Habla* h, void (*decir)(const char*, int), const char* (*nombre)(int32_t)) {
    *h = Habla{};
    h->decir = decir;
    h->nombre = nombre;
}

// The calls to decir in this file go through here, so a null decir silences them while the tick
// keeps its state as usual.
static void Decir(const Habla* h, const char* texto, int como) {
    if (h->decir != nullptr)
        h->decir(texto, como);
}

static const char* NombreDe(const Habla* h, int32_t canal) {
    return h->nombre != nullptr ? h->nombre(canal) : nullptr;
}

// Returns a pointer into puerto, not a copy. A separator that ends the text starts no new part:
// "/dev/ttyUSB0" gives "ttyUSB0", but "/dev/" gives "dev/".
const char* HablaPuerto(const char* puerto) {
    const char* ultimo = puerto;
    for (const char* c = puerto; *c != '\0'; c++)
        if ((*c == '/' || *c == '\\') && c[1] != '\0')
            ultimo = c + 1;
    return ultimo;
}

char* HablaValores(char* buf, int n, const char* nombre, int32_t canal, int32_t frecuencia) {
    // A name with its comma is cut to 79 characters, so that a long one cannot push the channel
    // and frequency out of a buffer of HABLA_CAP bytes.
    char antes[HABLA_CAP / 2] = "";
    if (nombre != nullptr && nombre[0] != '\0')
        snprintf(antes, sizeof antes, "%s, ", nombre);
    // Tenths are split with whole numbers: 887 gives 887 / 10 = 88 and 887 % 10 = 7, said as
    // "88.7".
    if (frecuencia > 0)
        snprintf(buf, static_cast<size_t>(n), "%schannel %d, %d.%d megahertz", antes, canal,
                 frecuencia / 10, frecuencia % 10);
    else
        snprintf(buf, static_cast<size_t>(n), "%schannel %d", antes, canal);
    return buf;
}

static void DecirValores(const Habla* h, int32_t canal, int32_t frecuencia) {
    char texto[HABLA_CAP];
    HablaValores(texto, sizeof texto, NombreDe(h, canal), canal, frecuencia);
    Decir(h, texto, HABLA_VALOR);
}

void HablaTick(Habla* h, const Mostrado& m, uint32_t ahora) {
    if (!h->hayVisto) {
        // What the panel showed before there was anything to say.
        h->visto = m;
        h->hayVisto = 1;
        return;
    }
    // The line's loss and return are said at once, without the calm that values wait for.
    if (m.lineaPerdida != h->visto.lineaPerdida) {
        char texto[HABLA_CAP];
        if (m.lineaPerdida)
            snprintf(texto, sizeof texto, "the line to the receiver is lost");
        else
            snprintf(texto, sizeof texto, "the receiver is back on %s",
                     m.puerto != nullptr ? HablaPuerto(m.puerto) : "its port");
        Decir(h, texto, HABLA_AVISO);
    }
    // The channel is compared before the frequency: when both change in one tick, the second test
    // clears canalNuevo, as the new frequency is already here.
    if (m.canal != h->visto.canal) {
        h->canalNuevo = 1;
        h->pendiente = 1;
        h->cambio = ahora;
    }
    if (m.frecuencia != h->visto.frecuencia) {
        h->canalNuevo = 0;
        h->pendiente = 1;
        h->cambio = ahora;
    }
    // Stored before the returns below, so that one change sets cambio once and the calm can run
    // out.
    h->visto = m;
    if (!h->pendiente)
        return;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 0x200, or
    // 512 ms.
    const uint32_t calma = ahora - h->cambio;
    if (calma < HABLA_CALMA_MS)
        return;
    // A channel changed at 1000 ms with no frequency known to be its own passes the calm at 1400
    // but is held until 2000. A frequency that changes at 1600 restarts the calm, and both are
    // said from 2000.
    const bool esperaFrecuencia = h->canalNuevo && !m.frecuenciaDelCanal;
    if (esperaFrecuencia && calma < HABLA_FRECUENCIA_MS)
        return;
    h->pendiente = 0;
    h->canalNuevo = 0;
    // When the wait ran out, the frequency shown is not known to be this channel's, so 0 leaves it
    // out. If it changes later, the tick says the pair.
    DecirValores(h, m.canal, esperaFrecuencia ? 0 : m.frecuencia);
}

void HablaTecleo(Habla* h, const char* antes, const char* despues, int32_t canal, uint32_t ahora) {
    if (despues[0] != '\0') {
        // A key that left the digits as they were is not echoed.
        if (strcmp(antes, despues) != 0)
            Decir(h, despues, HABLA_VALOR);
        return;
    }
    // A frequency typed tunes to its station, if any, which the tick says.
    if (antes[0] == '\0' || strchr(antes, '.') != nullptr)
        return;
    long n = 0;
    // Stops once n is past CANAL_MAX, so a long row of digits cannot overflow.
    for (const char* c = antes; *c >= '0' && *c <= '9' && n <= CANAL_MAX; c++)
        n = n * 10 + (*c - '0');
    if (n > CANAL_MAX) {
        char texto[HABLA_CAP];
        snprintf(texto, sizeof texto, "%s refused: the channels are %d to %d", antes, CANAL_MIN,
                 CANAL_MAX);
        Decir(h, texto, HABLA_VALOR);
        return;
    }
    // The channel typed is the one tuned already: nothing changes, so the
    // tick would say nothing; it is said as a change.
    if (n == canal) {
        // With canalNuevo at 0 the tick says the channel after HABLA_CALMA_MS, with the frequency
        // shown, and does not wait for another.
        h->pendiente = 1;
        h->canalNuevo = 0;
        h->cambio = ahora;
    }
}

void HablaEstado(const Habla* h, const Mostrado& m) {
    if (m.puerto == nullptr) {
        Decir(h, "no receiver", HABLA_VALOR);
        return;
    }
    char valores[HABLA_CAP];
    HablaValores(valores, sizeof valores, NombreDe(h, m.canal), m.canal, m.frecuencia);
    // The extra 64 bytes are for the port and the line's state; a longer port is cut by snprintf.
    char texto[HABLA_CAP + 64];
    snprintf(texto, sizeof texto, "%s, on %s%s", valores, HablaPuerto(m.puerto),
             m.lineaPerdida ? ", line lost" : "");
    Decir(h, texto, HABLA_VALOR);
}

void HablaBusqueda(const Habla* h, const char* puerto) {
    if (puerto == nullptr) {
        Decir(h, "no receiver answered", HABLA_AVISO);
        return;
    }
    char texto[HABLA_CAP];
    snprintf(texto, sizeof texto, "receiver found on %s", HablaPuerto(puerto));
    Decir(h, texto, HABLA_AVISO);
}

void HablaEstacion(const Habla* h, int n) {
    char texto[HABLA_CAP];
    snprintf(texto, sizeof texto, "station %d found", n);
    Decir(h, texto, HABLA_VALOR);
}

void HablaFinBarrido(const Habla* h, int parado, int halladas) {
    char texto[HABLA_CAP];
    snprintf(texto, sizeof texto, "scan %s, %d station%s found", parado ? "stopped" : "ended",
             halladas, halladas == 1 ? "" : "s");
    Decir(h, texto, HABLA_AVISO);
}

// Taking m as seen keeps the next tick from finding a change against what was shown before the
// scan. The change is set by hand instead, with canalNuevo at 1: otherwise the last station's
// frequency could be said with this channel after 400 ms.
void HablaTrasBarrido(Habla* h, const Mostrado& m, uint32_t ahora) {
    h->visto = m;
    h->hayVisto = 1;
    h->pendiente = 1;
    h->canalNuevo = 1;
    h->cambio = ahora;
}

void HablaSilencio(const Habla* h) {
    Decir(h, "receiver muted", HABLA_AVISO);
}
