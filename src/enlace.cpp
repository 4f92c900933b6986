// The radio link: line assembly, the status read and its parser, the port
// search with its handshake, the re-initialisation and getting a lost line
// back.
#include "enlace.h"

#include "demo.h"
#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

const char* const myport[NPUERTOS] = {
    "com1", "com2", "com3", "com4",         "com5",         "com6",
    "com7", "com8", "com9", "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12",
};
const char* const* puertosBuscados = myport;
int npuertosBuscados = NPUERTOS_BUSCADOS;
const char* MODEMDEVICE = nullptr;
int32_t canal = 0;
int32_t frecuencia = 0;
float frecu = 0.0f;
uint8_t portok = 0;
char VARI[VARI_CAP];
char Binput[BINPUT_CAP];
int32_t ContadorI = 0;
char Binput2[BINPUT2_CAP];
uint8_t LineaLarga = 0;
uint8_t Informado = 0;
uint8_t CanalEnviado = 0;
uint8_t Silenciado = 0;
uint8_t LineaAtascada = 0;
uint8_t LineaPerdida = 0;
uint8_t EsperarPuerto = 0;
uint8_t ParLeido = 0;
int32_t frecuenciaCanal[NCANALES];

// Which values the status read under way has brought, for pairing them,
// and whether the last one stopped at its bounds with bytes still coming:
// the read after it goes on with the same pair.
enum { VISTO_CANAL = 1, VISTO_FRECUENCIA = 2 };
static int vistos = 0;
static int cortada = 0;

// When the lost line was last tried, for the pace of Reabrir.
static uint32_t ultimoIntento = 0;

// Why each name of the last search could not be opened, so that a user whose
// receiver is plugged in learns what kept the program from it.
static int motivos[NPUERTOS_BUSCADOS];

void IniEnlace() {
    ElegirPuertos(nullptr);
    IniDemo();
    NombrarDispositivo(nullptr);
    puertosBuscados = myport;
    npuertosBuscados = NPUERTOS_BUSCADOS;
    MODEMDEVICE = myport[0];
    canal = 0;
    frecuencia = 0;
    frecu = 0.0f;
    portok = 0;
    memset(VARI, 0, sizeof VARI);
    memset(Binput, 0, sizeof Binput);
    ContadorI = 0;
    memset(Binput2, 0, sizeof Binput2);
    LineaLarga = 0;
    Informado = 0;
    Silenciado = 0;
    CanalEnviado = 0;
    LineaAtascada = 0;
    LineaPerdida = 0;
    EsperarPuerto = 0;
    ultimoIntento = 0;
    memset(motivos, 0, sizeof motivos);
    std::fill(std::begin(frecuenciaCanal), std::end(frecuenciaCanal), -1);
    vistos = 0;
    cortada = 0;
    ParLeido = 0;
}

void UsarDispositivo(const char* device) {
    static const char* uno[1];
    uno[0] = device;
    puertosBuscados = uno;
    npuertosBuscados = 1;
    MODEMDEVICE = device;
    NombrarDispositivo(device);
    // Users start the panel first and plug the receiver in after.
    EsperarPuerto = 1;
}

void UsarDemo() {
    static const char* const demo[1] = {NOMBRE_DEMO};
    NombrarDispositivo(nullptr);
    puertosBuscados = demo;
    npuertosBuscados = 1;
    MODEMDEVICE = demo[0];
    EsperarPuerto = 0;
    ActivarDemo();
    ElegirPuertos(&PUERTOS_DEMO);
}

int EnsamblarByte(char b) {
    // The receiver may send lines of any length; one that does not fit the
    // buffer is dropped whole, up to its LF, and the next line starts clean.
    if (LineaLarga) {
        if (b == '\n')
            LineaLarga = 0;
        return 0;
    }
    if (ContadorI < 0 || ContadorI >= BINPUT_CAP) {
        ContadorI = 0;
        LineaLarga = b != '\n';
        return 0;
    }
    Binput[ContadorI++] = b;
    if (b != '\n') {
        // A full buffer without its LF cannot take the LF any more: the line
        // is too long already, so the dropping starts now and ContadorI
        // never leaves 0..99.
        if (ContadorI >= BINPUT_CAP) {
            ContadorI = 0;
            LineaLarga = 1;
        }
        return 0;
    }

    // One CR goes at either end: CR LF receivers put it before the LF, LF CR
    // receivers at the start of the next line.
    int largo = ContadorI - 1;
    if (largo > 0 && Binput[largo - 1] == '\r')
        largo--;
    Binput[largo] = '\0';
    const int inicio = largo > 0 && Binput[0] == '\r' ? 1 : 0;
    ContadorI = 0;
    snprintf(VARI, sizeof VARI, "%s", Binput + inicio);
    return 1;
}

int LeerLineas(int (*alCompletar)(), int espera, int* corte) {
    const uint32_t inicio = RelojMs();
    if (corte != nullptr)
        *corte = 0;
    for (int n = 0; n < LECTURA_MAX && RelojMs() - inicio < LECTURA_MAX_MS; n++) {
        if (espera >= 0 && ContadorI == 0 && !LineaLarga && !HayLectura(hSerial, espera))
            return 0;
        int r = ReadSerie(hSerial, Binput2, 1);
        if (r == LEIDO_ERROR)
            return -1;
        if (r <= 0)
            return 0;
        if (EnsamblarByte(Binput2[0]) && alCompletar())
            return 1;
    }
    if (corte != nullptr)
        *corte = 1;
    return 0;
}

// The value after a prefix: at most four characters, since Binput2[4] is
// never written and stays 0.
static int32_t ValorTras(size_t prefijo) {
    const char* valor = VARI + prefijo;
    size_t n = 0;
    for (; n < 4 && valor[n] != '\0'; n++)
        Binput2[n] = valor[n];
    for (; n < 4; n++)
        Binput2[n] = '\0';
    return atoi(Binput2);
}

int analizarIN() {
    if (strncmp(VARI, "Canal=", 6) == 0) {
        canal = ValorTras(6);
        vistos |= VISTO_CANAL;
        Informado |= INFORME_CANAL;
        return 1;
    }
    if (strncmp(VARI, "Frecuencia=", 11) == 0) {
        frecuencia = ValorTras(11);
        frecu = static_cast<float>(frecuencia) / 10.0f;
        vistos |= VISTO_FRECUENCIA;
        Informado |= INFORME_FRECUENCIA;
        CanalEnviado = 0;
        return 1;
    }
    return 0;
}

// What the status read does with each line; LeerLineas takes no argument
// for it, so the redraw of the read under way waits here.
static void (*mostrarValores)() = nullptr;
static int pararEnPar = 0;

static int AnalizarLinea() {
    if (analizarIN() && mostrarValores != nullptr)
        mostrarValores();
    return pararEnPar && vistos == (VISTO_CANAL | VISTO_FRECUENCIA) ? 1 : 0;
}

// A serial line whose read fails is gone: pulled, reset, hung up. It is
// closed at once, so that poll stops reporting the hangup and a USB adapter
// plugged back in gets its old device node (a node still held open makes
// the kernel give it the next one); the tick then opens it again.
void LecturaEstado(void (*mostrar)(), int hastaPar) {
    mostrarValores = mostrar;
    pararEnPar = hastaPar;
    if (cortada == 0)
        vistos = 0;
    int corte = 0;
    const int r = LeerLineas(AnalizarLinea, ESTADO_ESPERA_MS, &corte);
    mostrarValores = nullptr;
    pararEnPar = 0;
    ParLeido = vistos == (VISTO_CANAL | VISTO_FRECUENCIA) ? 1 : 0;
    cortada = corte != 0 && ParLeido == 0 ? 1 : 0;
    if (ParLeido && canal >= 0 && canal < NCANALES)
        frecuenciaCanal[canal] = frecuencia;
    if (r >= 0 || hSerial == PUERTO_NINGUNO)
        return;
    CloseRs232();
    PerderLinea();
}

int LeerLlegado(void (*mostrar)()) {
    ParLeido = 0;
    for (int n = 0; n < LECTURA_MAX; n++) {
        if (!HayLectura(hSerial, 0))
            break;
        // With no port open the read fails as the status read's does.
        const int r = ReadSerie(hSerial, Binput2, 1);
        if (r == LEIDO_ERROR) {
            if (hSerial != PUERTO_NINGUNO) {
                CloseRs232();
                PerderLinea();
            }
            return -1;
        }
        if (r <= 0)
            break;
        if (!EnsamblarByte(Binput2[0]))
            continue;
        if (strncmp(VARI, "Canal=", 6) == 0)
            vistos = 0;
        if (analizarIN() && mostrar != nullptr)
            mostrar();
        if (vistos != (VISTO_CANAL | VISTO_FRECUENCIA))
            continue;
        ParLeido = 1;
        vistos = 0;
        cortada = 0;
        if (canal >= 0 && canal < NCANALES)
            frecuenciaCanal[canal] = frecuencia;
    }
    return ParLeido;
}

// The receiver may report any channel ("Canal=-5", "Canal=9999"), but only
// its own are sent back: the channel is first held to them, then moved by
// one within them.
static int32_t CanalDelReceptor(int32_t c) {
    return c < CANAL_MIN ? CANAL_MIN : c > CANAL_MAX ? CANAL_MAX : c;
}

int32_t CanalSiguiente(int32_t actual, int paso) {
    const int32_t c = CanalDelReceptor(actual);
    return CanalDelReceptor(paso > 0 ? c + 1 : paso < 0 ? c - 1 : c);
}

// Every command's write: a line that took nothing in time stays marked
// until one goes through.
static int Mandar(const char* linea) {
    const int r = PrintSerial(linea);
    LineaAtascada = r == ESCRITO_TARDE ? 1 : 0;
    return r;
}

// The channel shown changes only once the receiver has the command: one
// that could not be sent leaves it on the channel it is on.
static int EnviarCanal(int32_t c) {
    snprintf(VARI, sizeof VARI, "ncanal=%d\n", c);
    const int r = Mandar(VARI);
    if (r == ESCRITO_OK) {
        canal = c;
        CanalEnviado = 1;
    }
    return r;
}

int CanalPaso(int paso) {
    return EnviarCanal(CanalSiguiente(canal, paso));
}

int CanalA(int32_t numero) {
    return EnviarCanal(CanalDelReceptor(numero));
}

int Buscar(int sentido) {
    return Mandar(sentido > 0 ? "buscar+\n" : "buscar-\n");
}

int Volumen(int sentido) {
    const int r = Mandar(sentido > 0 ? "volume+\n" : "volume-\n");
    if (r == ESCRITO_OK)
        Silenciado = 0;
    return r;
}

int Silenciar() {
    const int r = Mandar("volume=0\n");
    if (r == ESCRITO_OK)
        Silenciado = 1;
    return r;
}

int EsRespuesta() {
    return VARI[0] == 'O' && VARI[1] == 'K';
}

static void ExplicarPuertos() {
    for (int i = 0; i < npuertosBuscados; i++)
        if (motivos[i] != 0)
            ExplicarApertura(puertosBuscados[i], motivos[i]);
}

// The search's waits, in steps short enough for the window, or esperar's
// until ms have passed. Returns 1 when atender or esperar asked to stop.
static int (*esperarBusqueda)(int ms) = nullptr;

static int Pausa(int ms, int (*atender)()) {
    if (esperarBusqueda != nullptr) {
        const uint32_t hasta = RelojMs() + static_cast<uint32_t>(ms);
        for (;;) {
            const int32_t resto = static_cast<int32_t>(hasta - RelojMs());
            if (resto <= 0)
                return 0;
            if (esperarBusqueda(resto))
                return 1;
        }
    }
    for (int resto = ms; resto > 0; resto -= BUSQUEDA_PASO_MS) {
        DelayMs(resto < BUSQUEDA_PASO_MS ? resto : BUSQUEDA_PASO_MS);
        if (atender != nullptr && atender())
            return 1;
    }
    return 0;
}

// Asks the port open now whether the receiver is on it: 1 when it
// answered, 0 when it did not, BUSQUEDA_PARADA when atender stopped it.
static int Preguntar(int (*atender)()) {
    if (Pausa(1000, atender))
        return BUSQUEDA_PARADA;
    PrintSerial("\n\n");
    if (Pausa(100, atender))
        return BUSQUEDA_PARADA;
    PrintSerial("RADIO1=\n");
    if (Pausa(100, atender))
        return BUSQUEDA_PARADA;
    ContadorI = 0;
    LineaLarga = 0;
    for (int sondeo = 0; sondeo < 10; sondeo++) {
        if (Pausa(200, atender))
            return BUSQUEDA_PARADA;
        if (LeerLineas(EsRespuesta) == 1)
            return 1;
    }
    return 0;
}

// Whether the search is to stop now.
static int Parar(int (*atender)()) {
    if (esperarBusqueda != nullptr)
        return esperarBusqueda(0);
    return atender != nullptr && atender() ? 1 : 0;
}

static int Buscando(int (*atender)(), void (*probando)(const char* puerto));

int SearchPort(int (*atender)(), void (*probando)(const char* puerto), int (*esperar)(int ms)) {
    esperarBusqueda = esperar;
    const int r = Buscando(atender, probando);
    esperarBusqueda = nullptr;
    return r;
}

static int Buscando(int (*atender)(), void (*probando)(const char* puerto)) {
    printf("Search serial\n");
    for (int i = 0; i < npuertosBuscados; i++) {
        if (Parar(atender))
            return BUSQUEDA_PARADA;
        MODEMDEVICE = puertosBuscados[i];
        if (probando != nullptr)
            probando(MODEMDEVICE);
        int abierto = IniRs232();
        motivos[i] = hSerial == PUERTO_NINGUNO ? errnoApertura : 0;
        const int respuesta = abierto == 0 ? Preguntar(atender) : 0;
        if (respuesta == 1) {
            static char nombre[LEGIBLE_CAP];
            printf("Radio found at %s\n", Legible(MODEMDEVICE, nombre, sizeof nombre));
        }
        CloseRs232();
        if (respuesta != 0)
            return respuesta == 1 ? i : BUSQUEDA_PARADA;
    }
    printf("Radio no found \n");
    ExplicarPuertos();
    return -1;
}

// Every open that starts the link anew: a line begun on a port before is
// no line, whichever port it was.
static int AbrirLimpio() {
    ContadorI = 0;
    LineaLarga = 0;
    return IniRs232();
}

void Conectar(int encontrado) {
    if (encontrado == -1) {
        printf("No RADIO %d\n", -1);
        // A new user without the receiver at hand sees an empty panel; the
        // demo shows what it does.
        fprintf(stderr, "kelvane: no receiver answered; 'kelvane --demo' tries the panel "
                        "without one\n");
    } else {
        MODEMDEVICE = puertosBuscados[encontrado];
    }
    // A device that did not answer the handshake is not our receiver (a
    // modem, a GPS, another board), and our lines could disturb it: it is
    // left alone. The device the user named is opened all the same.
    if (encontrado == -1 && DispositivoNombrado() == nullptr) {
        portok = 0;
        return;
    }
    portok = AbrirLimpio() == 0 ? 1 : 0;
    // The receiver answered a moment ago: whatever keeps its port from
    // opening now (another program quicker than us, a replug) passes, and
    // the port is waited for as a device the user named.
    if (portok != 1) {
        CloseRs232();
        EsperarPuerto = 1;
    }
}

void EV_Init() {
    CloseRs232();
    MODEMDEVICE = puertosBuscados[0];
    portok = AbrirLimpio() == 0 ? 1 : 0;
}

// Getting the line back. While it is away the status read goes on failing
// as before (its line, the link up, the last values shown); beside it the
// tick opens the same name again, once a second at most, and never any
// other name. An open of a missing or busy device returns at once, so the
// loop keeps its pace.
static void AvisarLinea(const char* que) {
    char ruta[4096];
    RutaPuerto(MODEMDEVICE, ruta, sizeof ruta);
    static char nombre[LEGIBLE_CAP];
    Legible(MODEMDEVICE, nombre, sizeof nombre);
    if (ruta[0] == '\0' || strcmp(ruta, MODEMDEVICE) == 0) {
        fprintf(stderr, "kelvane: %s: %s\n", nombre, que);
    } else {
        static char dispositivo[LEGIBLE_CAP];
        fprintf(stderr, "kelvane: %s (%s): %s\n", nombre,
                Legible(ruta, dispositivo, sizeof dispositivo), que);
    }
}

void PerderLinea() {
    ultimoIntento = RelojMs();
    if (LineaPerdida != 0)
        return;
    LineaPerdida = LINEA_PERDIDA;
    AvisarLinea("the line is gone; trying to open it again every second");
}

int Reabrir() {
    if (hSerial != PUERTO_NINGUNO)
        return 0;
    if (LineaPerdida == 0 && (EsperarPuerto != 1 || portok == 1))
        return 0;
    const uint32_t ahora = RelojMs();
    if (LineaPerdida != 0 && ahora - ultimoIntento < REABRIR_MS)
        return 0;
    ultimoIntento = ahora;
    if (LineaPerdida == 0) {
        // The device the user named could not be opened at start.
        LineaPerdida = LINEA_AUSENTE;
        AvisarLinea(AperturaAusente(errnoApertura)
                        ? "not there yet; trying to open it every second"
                        : "cannot be opened yet; trying to open it every second");
        return 0;
    }
    if (AbrirLimpio() != 0) {
        CloseRs232();
        return 0;
    }
    AvisarLinea(LineaPerdida == LINEA_PERDIDA ? "the line is back" : "open");
    LineaPerdida = 0;
    portok = 1;
    return 1;
}

int MsHastaReabrir() {
    if (hSerial != PUERTO_NINGUNO)
        return -1;
    if (LineaPerdida == 0)
        return EsperarPuerto == 1 && portok != 1 ? 0 : -1;
    const int32_t falta = REABRIR_MS - static_cast<int32_t>(RelojMs() - ultimoIntento);
    return falta < 0 ? 0 : falta;
}
