// The demo receiver and its line. The receiver is the simulator's
// (receptor.h); the line is modelled here: every byte takes its time on the
// wire, in order, one direction independent of the other, and the receiver
// acts on each byte when its stop bit is through. Nothing runs in between
// the port calls: each call first brings the receiver up to the clock,
// byte by byte and status by status in the order they fell due, so what the
// program sees and the log says is what a receiver on a real line at 9600
// baud would have done meanwhile.
#include "demo.h"

#include "archivo.h"
#include "legible.h"
#include "receptor.h"
#include "reloj.h"
#include "serie.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

const char NOMBRE_DEMO[] = "demo";

// Times are nanoseconds since the receiver started.
static const long long MS_NS = 1000000;
// A start bit, eight data bits and a stop bit at 9600 baud.
static const long long BYTE_NS = 10LL * 1000000000LL / 9600;

// A byte on the line and when its stop bit is through. (cppcheck does not
// follow the members' use through the deques below.)
struct ByteEnLinea {
    // cppcheck-suppress unusedStructMember
    long long llega;
    // cppcheck-suppress unusedStructMember
    char b;
};

static bool abierto = false;
static SimSession receptor;
static std::deque<ByteEnLinea> entrada; // to the receiver, not yet taken by it
static std::deque<ByteEnLinea> salida;  // to the program, not yet read
static long long entradaLibre = 0;      // when each direction's wire is free
static long long salidaLibre = 0;
static long long proximoEstado = 0; // the next status the receiver sends unasked
static bool desbordado = false;     // "output dropped" said for this backlog
static FILE* registro = nullptr;    // the log, or none

static uint32_t (*relojAhora)() = RelojMs;
static void (*relojEsperar)(int) = DelayMs;
static uint32_t relojVisto = 0; // the clock's last reading, which wraps
static long long relojNs = 0;   // the time then

static long long Ahora() {
    const uint32_t ms = relojAhora();
    relojNs += static_cast<long long>(static_cast<uint32_t>(ms - relojVisto)) * MS_NS;
    relojVisto = ms;
    return relojNs;
}

// Waits until the clock reaches t, in whole milliseconds, at least one.
static void EsperarHasta(long long ahora, long long t) {
    const long long ms = (t - ahora + MS_NS - 1) / MS_NS;
    relojEsperar(ms < 1 ? 1 : static_cast<int>(ms < INT_MAX ? ms : INT_MAX));
}

static void Anotar(long long cuando, const char* marca, const std::string& texto) {
    if (registro == nullptr)
        return;
    const std::string sello = sim_log_stamp(cuando / MS_NS);
    // Flushed line by line, so that the log is whole whenever it is read
    // and however the program ends.
    if (fprintf(registro, "%s %s%s\n", sello.c_str(), marca, texto.c_str()) < 0 ||
        fflush(registro) != 0) {
        fprintf(stderr, "kelvane: the demo receiver's log: %s; it stops here\n", strerror(errno));
        fclose(registro);
        registro = nullptr;
    }
}

// Logs what the receiver did at the time cuando and puts the bytes it sent
// on the wire to the program, which nobody receives while the port is
// closed.
static void Atender(long long cuando, const std::vector<SimEvent>& eventos) {
    for (const SimEvent& e : eventos) {
        if (e.kind != SimEventKind::Sent) {
            Anotar(cuando, sim_event_marker(e.kind), e.text);
            continue;
        }
        if (salida.size() + e.wire.size() > SIM_OUT_CAP) {
            if (!desbordado)
                Anotar(cuando, "",
                       "output dropped: " + std::to_string(salida.size()) +
                           " bytes wait for a reader");
            desbordado = true;
            continue;
        }
        Anotar(cuando, sim_event_marker(e.kind), e.text);
        for (const char b : e.wire) {
            salidaLibre = (salidaLibre > cuando ? salidaLibre : cuando) + BYTE_NS;
            if (abierto)
                salida.push_back({salidaLibre, b});
        }
    }
}

// Everything the receiver does up to the time hasta, in order: the bytes
// that reach it and the status it sends every SIM_STATUS_INTERVAL_MS.
static void Avanzar(long long hasta) {
    std::vector<SimEvent> eventos;
    for (;;) {
        const long long llega = entrada.empty() ? LLONG_MAX : entrada.front().llega;
        const long long cuando = llega < proximoEstado ? llega : proximoEstado;
        if (cuando > hasta)
            return;
        eventos.clear();
        if (llega <= proximoEstado) {
            const char b = entrada.front().b;
            entrada.pop_front();
            sim_feed(receptor, &b, 1, eventos);
        } else {
            if (salida.size() < SIM_STATUS_BACKLOG)
                sim_status(receptor, eventos);
            proximoEstado += SIM_STATUS_INTERVAL_MS * MS_NS;
        }
        Atender(cuando, eventos);
    }
}

// When something next happens on the line: a byte reaches either end, or
// the receiver sends its status.
static long long Proximo() {
    long long t = proximoEstado;
    if (!entrada.empty() && entrada.front().llega < t)
        t = entrada.front().llega;
    if (!salida.empty() && salida.front().llega < t)
        t = salida.front().llega;
    return t;
}

void IniDemo() {
    if (registro != nullptr)
        fclose(registro);
    registro = nullptr;
    abierto = false;
    receptor = sim_start(SimFaults());
    entrada.clear();
    salida.clear();
    entradaLibre = 0;
    salidaLibre = 0;
    proximoEstado = SIM_STATUS_INTERVAL_MS * MS_NS;
    desbordado = false;
    relojVisto = 0;
    relojNs = 0;
}

void RelojDemo(uint32_t (*ahora)(), void (*esperar)(int)) {
    relojAhora = ahora != nullptr ? ahora : RelojMs;
    relojEsperar = esperar != nullptr ? esperar : DelayMs;
}

void ActivarDemo() {
    IniDemo();
    relojVisto = relojAhora();
    const char* ruta = getenv("KELVANE_DEMO_LOG");
    if (ruta != nullptr && ruta[0] != '\0') {
        // Binary, so that the lines end in LF alone everywhere, as the
        // simulator's do, and one tool reads the logs of both. A terminal
        // shows the log as it goes; a FIFO or another device could stop
        // the program for good.
        int motivo = 0;
        registro = AbrirArchivo(ruta, ARCHIVO_ESCRIBIR, 1, &motivo);
        static char nombre[LEGIBLE_CAP];
        Legible(ruta, nombre, sizeof nombre);
        if (registro == nullptr && motivo == NO_ES_ARCHIVO)
            fprintf(stderr,
                    "kelvane: KELVANE_DEMO_LOG: %s is neither a regular file nor a terminal; "
                    "no log\n",
                    nombre);
        else if (registro == nullptr)
            fprintf(stderr, "kelvane: KELVANE_DEMO_LOG: cannot write %s: %s\n", nombre,
                    strerror(motivo));
    }
    Anotar(0, "", "state " + sim_state_text(receptor.state));
}

// While the demo is chosen no other name has a port, and the demo's own is
// the program's alone, as an exclusive open makes a real one.
static Puerto DemoAbrir(const char* nombre, int* motivo) {
    *motivo = 0;
    if (strcmp(nombre, NOMBRE_DEMO) != 0 || abierto)
        return PUERTO_NINGUNO;
    const long long t = Ahora();
    Avanzar(t);
    abierto = true;
    Anotar(t, "", "port opened");
    return PUERTO_DEMO;
}

static int DemoCerrar(Puerto) {
    if (!abierto)
        return 0;
    const long long t = Ahora();
    Avanzar(t);
    // What the program did not read goes with the port, as with a real one.
    abierto = false;
    salida.clear();
    desbordado = false;
    Anotar(t, "", "port closed");
    return 0;
}

static int DemoLeer(Puerto, char* buffer, int count) {
    if (!abierto || count < 0) {
        printf("Error leyendo Bytes %lu \n", 0UL);
        return LEIDO_ERROR;
    }
    long long t = Ahora();
    const long long total =
        t +
        (static_cast<long long>(count) * LECTURA_MULTIPLICADOR_MS + LECTURA_CONSTANTE_MS) * MS_NS;
    int leidos = 0;
    while (leidos < count) {
        Avanzar(t);
        if (!salida.empty() && salida.front().llega <= t) {
            buffer[leidos++] = salida.front().b;
            salida.pop_front();
            continue;
        }
        long long hasta = total;
        if (leidos > 0 && t + LECTURA_INTERVALO_MS * MS_NS < hasta)
            hasta = t + LECTURA_INTERVALO_MS * MS_NS;
        if (t >= hasta)
            break;
        const long long proximo = Proximo();
        EsperarHasta(t, proximo < hasta ? proximo : hasta);
        t = Ahora();
    }
    if (salida.empty())
        desbordado = false;
    return leidos == 0 ? LEIDO_NADA : LEIDO_OK;
}

static int DemoEscribir(Puerto, const char* buffer, int count, int* escritos) {
    *escritos = 0;
    if (!abierto || count < 0) {
        printf("Error mandado Bytes %lu   \n", 0UL);
        return ESCRITO_ERROR;
    }
    long long t = Ahora();
    Avanzar(t);
    long long fin = entradaLibre > t ? entradaLibre : t;
    for (int i = 0; i < count; i++) {
        fin += BYTE_NS;
        entrada.push_back({fin, buffer[i]});
    }
    entradaLibre = fin;
    *escritos = count;
    // Synchronous, as a real port's write: back once the last byte is
    // through. Bytes that cannot be through by the write's time-out, behind
    // a flood of others, are a time-out told at once, as the serial port
    // tells it.
    const long long limite =
        t + (static_cast<long long>(count) * ESCRITURA_MULTIPLICADOR_MS + ESCRITURA_CONSTANTE_MS) *
                MS_NS;
    if (fin > limite)
        return ESCRITO_TARDE;
    while (t < fin) {
        EsperarHasta(t, fin);
        t = Ahora();
    }
    Avanzar(t);
    return ESCRITO_OK;
}

static int DemoHay(Puerto, int ms) {
    if (!abierto)
        return 1;
    long long t = Ahora();
    const long long hasta = t + static_cast<long long>(ms) * MS_NS;
    for (;;) {
        Avanzar(t);
        if (!salida.empty() && salida.front().llega <= t)
            return 1;
        if (t >= hasta)
            return 0;
        const long long proximo = Proximo();
        EsperarHasta(t, proximo < hasta ? proximo : hasta);
        t = Ahora();
    }
}

int DemoProximoMs() {
    if (!abierto)
        return -1;
    const long long t = Ahora();
    Avanzar(t);
    const long long falta = Proximo() - t;
    if (falta <= 0)
        return 0;
    // Whole milliseconds, rounded up: a wake-up early would find nothing.
    const long long ms = (falta + MS_NS - 1) / MS_NS;
    return ms > 1000 ? 1000 : static_cast<int>(ms);
}

const Puertos PUERTOS_DEMO = {DemoAbrir, DemoCerrar, DemoLeer, DemoEscribir, DemoHay};
