// The loop's shared part: the table of file events, the timers and the
// pass that dispatches what the platform's wait found.
#include "bucle.h"

#include <algorithm>
#include <climits>
#include <iterator>

// Whether the wrapping time a comes before b, or is b.
static bool NoDespues(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) <= 0;
}

void IniBucle(Bucle* b, uint32_t (*reloj)()) {
    b->nFuentes = 0;
    std::fill(std::begin(b->tiempos), std::end(b->tiempos), EventoTiempo{0, 0, nullptr, nullptr});
    b->ultimoId = 0;
    b->reloj = reloj;
    b->antesDeEsperar = nullptr;
    b->datosAntes = nullptr;
    b->parar = false;
}

static int Buscar(const Bucle* b, Fuente fuente) {
    for (int i = 0; i < b->nFuentes; i++)
        if (b->fuentes[i].fuente == fuente)
            return i;
    return -1;
}

int BucleVigilar(Bucle* b, Fuente fuente, int tipo, int mascara, AlListo alListo, void* datos) {
    int i = Buscar(b, fuente);
    if (i < 0) {
        if (b->nFuentes >= BUCLE_FUENTES)
            return -1;
        i = b->nFuentes++;
    }
    b->fuentes[i] = EventoFuente{fuente, tipo, mascara, alListo, datos};
    return 0;
}

void BucleCambiar(Bucle* b, Fuente fuente, int mascara) {
    const int i = Buscar(b, fuente);
    if (i >= 0)
        b->fuentes[i].mascara = mascara;
}

void BucleOlvidar(Bucle* b, Fuente fuente) {
    const int i = Buscar(b, fuente);
    if (i < 0)
        return;
    // The order of the rest is kept: the sources are served in the order
    // they were watched.
    for (int k = i + 1; k < b->nFuentes; k++)
        b->fuentes[k - 1] = b->fuentes[k];
    b->nFuentes--;
}

int BucleTemporizador(Bucle* b, int ms, AlVencer alVencer, void* datos) {
    for (EventoTiempo& t : b->tiempos) {
        if (t.id != 0)
            continue;
        b->ultimoId = b->ultimoId >= INT_MAX ? 1 : b->ultimoId + 1;
        t = EventoTiempo{b->ultimoId, b->reloj() + static_cast<uint32_t>(ms < 0 ? 0 : ms), alVencer,
                         datos};
        return t.id;
    }
    return -1;
}

// The place of the timer id in the table, or -1 for none.
static int Temporizador(const Bucle* b, int id) {
    if (id <= 0)
        return -1;
    const EventoTiempo* const fin = std::end(b->tiempos);
    const EventoTiempo* t = std::find_if(std::begin(b->tiempos), fin,
                                         [id](const EventoTiempo& e) { return e.id == id; });
    return t != fin ? static_cast<int>(t - std::begin(b->tiempos)) : -1;
}

void BucleCancelar(Bucle* b, int id) {
    const int i = Temporizador(b, id);
    if (i >= 0)
        b->tiempos[i] = EventoTiempo{0, 0, nullptr, nullptr};
}

int BucleProximo(const Bucle* b) {
    const uint32_t ahora = b->reloj();
    int proximo = -1;
    for (const EventoTiempo& t : b->tiempos) {
        if (t.id == 0)
            continue;
        const int32_t falta = static_cast<int32_t>(t.cuando - ahora);
        const int ms = falta < 0 ? 0 : falta;
        if (proximo < 0 || ms < proximo)
            proximo = ms;
    }
    return proximo;
}

// The timers due at ahora, run in the order of their times. Only those due
// as the pass began run: one that a callback sets for now, or that asks to
// run again at once, waits for the next pass, so that no timer starves the
// file events.
static int CorrerTiempos(Bucle* b, uint32_t ahora) {
    struct Vencido {
        int id;
        uint32_t cuando;
    } vencidos[BUCLE_TIEMPOS];
    int n = 0;
    for (const EventoTiempo& t : b->tiempos) {
        if (t.id == 0 || !NoDespues(t.cuando, ahora))
            continue;
        int k = n++;
        for (; k > 0 && !NoDespues(vencidos[k - 1].cuando, t.cuando); k--)
            vencidos[k] = vencidos[k - 1];
        vencidos[k] = Vencido{t.id, t.cuando};
    }
    int corridos = 0;
    for (int i = 0; i < n; i++) {
        int k = Temporizador(b, vencidos[i].id);
        // Cancelled, or set anew, by a callback before it.
        if (k < 0 || b->tiempos[k].cuando != vencidos[i].cuando)
            continue;
        const EventoTiempo copia = b->tiempos[k];
        const int otra = copia.alVencer(copia.datos);
        corridos++;
        // The callback may have cancelled it, and its place may be another
        // timer's by now: the id tells.
        k = Temporizador(b, copia.id);
        if (k < 0)
            continue;
        if (otra < 0) // BUCLE_NO_MAS
            b->tiempos[k] = EventoTiempo{0, 0, nullptr, nullptr};
        else
            b->tiempos[k].cuando = b->reloj() + static_cast<uint32_t>(otra);
    }
    return corridos;
}

int BuclePaso(Bucle* b, int maxMs) {
    int espera = maxMs;
    if (b->antesDeEsperar != nullptr && b->antesDeEsperar(b->datosAntes) != 0)
        espera = 0;
    const int proximo = BucleProximo(b);
    if (proximo >= 0 && (espera < 0 || proximo < espera))
        espera = proximo;

    // The wait sees the sources as they are now; a callback may forget or
    // change any of them before its turn comes.
    EventoFuente vistas[BUCLE_FUENTES];
    int listo[BUCLE_FUENTES];
    const int n = b->nFuentes;
    for (int i = 0; i < n; i++)
        vistas[i] = b->fuentes[i];
    const int listas = EsperarFuentes(vistas, n, listo, espera);
    if (listas < 0)
        return -1;

    int corridos = 0;
    for (int i = 0; i < n && listas > 0; i++) {
        if (listo[i] == 0)
            continue;
        const int k = Buscar(b, vistas[i].fuente);
        if (k < 0 || b->fuentes[k].mascara == 0 || b->fuentes[k].alListo != vistas[i].alListo ||
            b->fuentes[k].datos != vistas[i].datos)
            continue;
        b->fuentes[k].alListo(b->fuentes[k].datos, listo[i]);
        corridos++;
    }
    return corridos + CorrerTiempos(b, b->reloj());
}

void BucleCorrer(Bucle* b) {
    b->parar = false;
    while (!b->parar)
        if (BuclePaso(b, -1) < 0)
            return;
}

void BucleParar(Bucle* b) {
    b->parar = true;
}
