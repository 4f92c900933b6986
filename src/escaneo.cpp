// The scan of the band: the seeks, where each stops, and the way back.
#include "escaneo.h"

void IniEscaneo(Escaneo* e) {
    e->fase = ESCANEO_NO;
    e->inicio = 0;
    e->busquedas = 0;
    e->desde = 0;
    e->encontradas = 0;
    e->de = 0;
    e->mismo = false;
    e->mismoDesde = 0;
    e->mismaFrecuencia = 0;
    for (bool& h : e->hallado)
        h = false;
}

void EmpezarEscaneo(Escaneo* e, uint32_t ahora) {
    IniEscaneo(e);
    // Saved before CanalA runs: once its line reaches the port, CanalA sets canal to 0, and the
    // way back would be lost.
    e->inicio = canal;
    e->fase = ESCANEO_A_CERO;
    e->desde = ahora;
    CanalA(CANAL_MIN);
}

// Every end of a scan comes through here. A null porque is the normal end and prints the count.
static void Acabar(Escaneo* e, FILE* out, const char* porque) {
    CanalA(e->inicio);
    e->fase = ESCANEO_NO;
    if (porque == nullptr)
        fprintf(out, "Scan: %d stations\n", e->encontradas);
    else
        fprintf(out, "Scan stopped: %s\n", porque);
    fflush(out);
}

void CancelarEscaneo(Escaneo* e, const char* porque, FILE* out) {
    if (e->fase != ESCANEO_NO)
        Acabar(e, out, porque);
}

static void OtraBusqueda(Escaneo* e, uint32_t ahora) {
    e->fase = ESCANEO_BUSCANDO;
    e->busquedas++;
    e->desde = ahora;
    // Parada tells a new stop from a repeated report by comparing with this channel.
    e->de = canal;
    e->mismo = false;
    Buscar(1);
}

// Where the seek under way stopped, into *c and *f: 1 when it is known.
static int Parada(Escaneo* e, uint32_t ahora, int32_t* c, int32_t* f) {
    const bool par = ParLeido && canal >= CANAL_MIN && canal <= CANAL_MAX;
    if (par && canal != e->de) {
        *c = canal;
        *f = frecuencia;
        return 1;
    }
    // Only the first such pair starts the grace time, so repeated reports don't prolong it. From
    // channel 12, a pair of 12 at 5000 ms is held; a pair of 30 at 5400 wins, else 12 is the stop
    // at 6000.
    if (par && !e->mismo) {
        e->mismo = true;
        e->mismoDesde = ahora;
        e->mismaFrecuencia = frecuencia;
    }
    if (e->mismo && ahora - e->mismoDesde >= ESCANEO_GRACIA_MS) {
        *c = e->de;
        *f = e->mismaFrecuencia;
        return 1;
    }
    return 0;
}

int PasoEscaneo(Escaneo* e, ListaEstaciones* l, uint32_t ahora, FILE* out) {
    if (e->fase == ESCANEO_NO)
        return 0;
    // ParLeido is needed beside canal, which CanalA has already set to 0 before the receiver
    // answers.
    if (e->fase == ESCANEO_A_CERO) {
        // The report of "ncanal=0" is where the seeks start from, no station;
        // a report of the channel before it may still come first.
        if (ParLeido && canal == CANAL_MIN) {
            OtraBusqueda(e, ahora);
            return 1;
        }
        // Unsigned subtraction stays right when the clock wraps.
        if (ahora - e->desde < ESCANEO_ESPERA_MS)
            return 1;
        Acabar(e, out, "the receiver did not report channel 0 within 10 s");
        return 0;
    }
    int32_t c = 0;
    int32_t f = 0;
    if (!Parada(e, ahora, &c, &f)) {
        if (ahora - e->desde < ESCANEO_ESPERA_MS)
            return 1;
        Acabar(e, out, "a seek brought no report within 10 s");
        return 0;
    }
    // Parada yields only channels 0 to 210, so c can index hallado. Stops at 12, 30 and 12 again
    // end the scan with two stations.
    if (e->hallado[c]) {
        Acabar(e, out, nullptr);
        return 0;
    }
    e->hallado[c] = true;
    e->encontradas++;
    PonerEstacion(l, c, f);
    fprintf(out, "Station %d: channel %d, %.2f MHz\n", e->encontradas, c,
            static_cast<double>(static_cast<float>(f) / 10.0f));
    fflush(out);
    if (e->busquedas >= ESCANEO_BUSQUEDAS) {
        Acabar(e, out, "211 seeks without coming round");
        return 0;
    }
    OtraBusqueda(e, ahora);
    return 1;
}

// Means something only while a scan runs, as fase is not looked at. With desde 0, mismoDesde 2500
// and ahora 3000, 7000 ms and 500 ms remain, so 500 is returned. A limit already past gives 1.
int MsEscaneo(const Escaneo* e, uint32_t ahora) {
    int32_t falta = ESCANEO_ESPERA_MS - static_cast<int32_t>(ahora - e->desde);
    if (e->mismo) {
        const int32_t gracia = ESCANEO_GRACIA_MS - static_cast<int32_t>(ahora - e->mismoDesde);
        falta = gracia < falta ? gracia : falta;
    }
    return falta < 1 ? 1 : falta;
}
