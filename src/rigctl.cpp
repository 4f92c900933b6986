// Hamlib's rigctld protocol on the panel's receiver: a broadcast receiver of
// numbered channels, one VFO, wide FM only, no transmitter.
#include "rigctl.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef KELVANE_VERSION
#error "KELVANE_VERSION comes from the CMake project's VERSION"
#endif
static const char RIG_VERSION[] = KELVANE_VERSION;

// An answer as it is built: the default protocol gives the values alone, a
// line each; the extended one (sep set) names the command and each value
// and ends with the command's RPRT.
struct Salida {
    char* p;
    size_t cap;
    size_t n;
    char sep;      // 0 for the default protocol, else the records' separator
    int registros; // values written so far
};

static void Poner(Salida* s, const char* texto) {
    const size_t largo = strlen(texto);
    const size_t cabe = s->cap - 1 - s->n;
    const size_t k = largo < cabe ? largo : cabe;
    memcpy(s->p + s->n, texto, k);
    s->n += k;
    s->p[s->n] = '\0';
}

static void Registro(Salida* s, const char* clave, const char* valor) {
    if (s->sep != 0) {
        Poner(s, clave);
        Poner(s, ": ");
    }
    Poner(s, valor);
    const char fin[2] = {s->sep != 0 ? s->sep : '\n', '\0'};
    Poner(s, fin);
    s->registros++;
}

static void RegistroNum(Salida* s, const char* clave, long long valor) {
    char texto[32];
    snprintf(texto, sizeof texto, "%lld", valor);
    Registro(s, clave, texto);
}

// The words after the command.
enum { RIG_ARGS_MAX = 8 };
struct Args {
    const char* v[RIG_ARGS_MAX];
    int n;
};

// What the receiver and its one VFO are, in Hamlib's numbers: wide FM is
// RIG_MODE_WFM (1 << 6), and its passband 230 kHz as Hamlib has it.
static const char modo[] = "WFM";
static const char pasabanda[] = "230000";

// The state block of \dump_state, in the layout of the rigctld protocol's
// version 1: protocol version, model, ITU region; the receive ranges (start,
// end, modes, powers, VFOs, antennas) and the transmit ranges (none), each
// list ended by a line of zeros; tuning steps and filters (mode, width);
// RIT, XIT, IF shift, announces; preamps and attenuators; the functions,
// levels and parameters that can be read and set; then key=value lines up
// to "done". The receive range, the receiver's band (Banda), goes between
// the first three lines and the rest. Mute is RIG_FUNC_MUTE (1 << 17), the
// volume RIG_LEVEL_AF (1 << 3), and UP and DOWN RIG_OP_UP | RIG_OP_DOWN
// (0x60).
static const char estadoCabeza[] = "1\n"
                                   "2\n"
                                   "0\n";
static const char estadoFijo[] = "0 0 0 0 0 0 0\n"
                                 "0 0 0 0 0 0 0\n"
                                 "0x40 100000\n"
                                 "0 0\n"
                                 "0x40 230000\n"
                                 "0 0\n"
                                 "0\n"
                                 "0\n"
                                 "0\n"
                                 "0\n"
                                 "0\n"
                                 "0\n"
                                 "0x0\n"
                                 "0x20000\n"
                                 "0x0\n"
                                 "0x8\n"
                                 "0x0\n"
                                 "0x0\n"
                                 "vfo_ops=0x60\n"
                                 "ptt_type=0x0\n"
                                 "targetable_vfo=0x0\n"
                                 "has_set_vfo=1\n"
                                 "has_get_vfo=1\n"
                                 "has_set_freq=1\n"
                                 "has_get_freq=1\n"
                                 "has_set_conf=0\n"
                                 "has_get_conf=0\n"
                                 "has_power2mW=0\n"
                                 "has_mW2power=0\n"
                                 "timeout=0\n"
                                 "done\n";

// Whether s is one of the words of lista.
template <size_t N> static bool Entre(const char* s, const char* const (&lista)[N]) {
    return std::any_of(lista, lista + N, [s](const char* w) { return strcmp(s, w) == 0; });
}

static bool EsVfo(const char* s) {
    static const char* const vfos[] = {"VFOA",  "VFOB", "VFOC", "currVFO", "VFO",   "MEM",
                                       "Main",  "Sub",  "TX",   "RX",      "MainA", "MainB",
                                       "MainC", "SubA", "SubB", "SubC",    "None"};
    return Entre(s, vfos);
}

// The names of the receiver's one VFO.
static bool EsNuestroVfo(const char* s) {
    static const char* const nuestros[] = {"VFOA", "currVFO", "VFO", "Main"};
    return Entre(s, nuestros);
}

// A whole number in s and nothing else, into *v.
static bool Entero(const char* s, long* v) {
    char* fin = nullptr;
    errno = 0;
    const long x = strtol(s, &fin, 10);
    if (fin == s || *fin != '\0' || errno != 0)
        return false;
    *v = x;
    return true;
}

// A number in s and nothing else ("104300000", "104300000.000000").
static bool Numero(const char* s, double* v) {
    char* fin = nullptr;
    const double x = strtod(s, &fin);
    if (fin == s || *fin != '\0' || !std::isfinite(x))
        return false;
    *v = x;
    return true;
}

int32_t FrecuenciaConocida(const EstadoRig* e, int32_t canal) {
    if (canal < RIG_CANAL_MIN || canal > RIG_CANAL_MAX)
        return -1;
    if (e->frecuenciaCanal[canal] != -1)
        return e->frecuenciaCanal[canal];
    return e->frecuenciaLista != nullptr ? e->frecuenciaLista[canal] : -1;
}

int32_t CanalDeHz(const EstadoRig* e, long long hz) {
    // Beyond the four digits of a report no channel can be.
    if (hz < 0 || hz > 10000LL * RIG_HZ_POR_DECIMA)
        return -1;
    const int32_t decimas = static_cast<int32_t>((hz + RIG_HZ_POR_DECIMA / 2) / RIG_HZ_POR_DECIMA);
    if (FrecuenciaConocida(e, e->canal) == decimas)
        return e->canal;
    for (int32_t c = RIG_CANAL_MIN; c <= RIG_CANAL_MAX; c++)
        if (FrecuenciaConocida(e, c) == decimas)
            return c;
    return -1;
}

static long long HzActual(const EstadoRig* e);

// One command: reads its arguments, writes its values, tells what it asks
// of the receiver, and returns its RPRT code.
typedef int (*Orden)(const Args* a, const EstadoRig* e, Salida* s, PeticionRig* pide);

// Right after a channel was sent its known frequency is the answer, not
// the old channel's that the receiver has not replaced yet.
static int GetFreq(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    const long long hz = HzActual(e);
    if (hz < 0)
        return RIG_EIO;
    RegistroNum(s, "Frequency", hz);
    return RIG_OK;
}

static int SetFreq(const Args* a, const EstadoRig* e, Salida*, PeticionRig* pide) {
    double hz = 0;
    if (a->n < 1 || !Numero(a->v[0], &hz))
        return RIG_EINVAL;
    // Past what a long long holds there is no channel either.
    const int32_t c = hz < 0 || hz > 1e15 ? -1 : CanalDeHz(e, static_cast<long long>(hz));
    if (c == -1)
        return RIG_ENAVAIL;
    *pide = {RIG_CANAL, c};
    return RIG_OK;
}

static int GetMem(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    if ((e->falta & RIG_FALTA_CANAL) != 0 && !e->canalPedido)
        return RIG_EIO;
    RegistroNum(s, "Memory#", e->canal);
    return RIG_OK;
}

static int SetMem(const Args* a, const EstadoRig*, Salida*, PeticionRig* pide) {
    long n = 0;
    if (a->n < 1 || !Entero(a->v[0], &n) || n < RIG_CANAL_MIN || n > RIG_CANAL_MAX)
        return RIG_EINVAL;
    *pide = {RIG_CANAL, static_cast<int32_t>(n)};
    return RIG_OK;
}

static int VfoOp(const Args* a, const EstadoRig*, Salida*, PeticionRig* pide) {
    static const char* const otras[] = {"CPY",   "XCHG",    "FROM_VFO",  "TO_VFO",
                                        "MCL",   "BAND_UP", "BAND_DOWN", "LEFT",
                                        "RIGHT", "TUNE",    "TOGGLE"};
    if (a->n < 1)
        return RIG_EINVAL;
    if (strcmp(a->v[0], "UP") == 0 || strcmp(a->v[0], "DOWN") == 0) {
        *pide = {RIG_PASO, a->v[0][0] == 'U' ? 1 : -1};
        return RIG_OK;
    }
    return Entre(a->v[0], otras) ? RIG_ENAVAIL : RIG_EINVAL;
}

static int SetMode(const Args* a, const EstadoRig*, Salida*, PeticionRig*) {
    if (a->n < 1)
        return RIG_EINVAL;
    return strcmp(a->v[0], modo) == 0 ? RIG_OK : RIG_ENAVAIL;
}

// The receiver can be muted, never unmuted but by its volume buttons: the
// function MUTE on (U MUTE 1) and the level AF at 0 (L AF 0) are its mute.
static int Silencio(const Args* a, const char* nombre, double silencia, PeticionRig* pide) {
    double v = 0;
    if (a->n < 2 || !Numero(a->v[1], &v))
        return RIG_EINVAL;
    if (strcmp(a->v[0], nombre) != 0 || v != silencia)
        return RIG_ENAVAIL;
    *pide = {RIG_SILENCIO, 0};
    return RIG_OK;
}

static int SetFunc(const Args* a, const EstadoRig*, Salida*, PeticionRig* pide) {
    return Silencio(a, "MUTE", 1.0, pide);
}

static int SetLevel(const Args* a, const EstadoRig*, Salida*, PeticionRig* pide) {
    return Silencio(a, "AF", 0.0, pide);
}

static int SetVfo(const Args* a, const EstadoRig*, Salida*, PeticionRig*) {
    if (a->n < 1 || !EsVfo(a->v[0]))
        return RIG_EINVAL;
    return EsNuestroVfo(a->v[0]) ? RIG_OK : RIG_ENAVAIL;
}

void BandaRig(const EstadoRig* e, long long* desde, long long* hasta) {
    *desde = RIG_BANDA_DESDE;
    *hasta = RIG_BANDA_HASTA;
    for (int c = RIG_CANAL_MIN; c <= RIG_CANAL_MAX; c++) {
        const long long hz = static_cast<long long>(FrecuenciaConocida(e, c)) * RIG_HZ_POR_DECIMA;
        if (hz <= 0)
            continue;
        *desde = hz < *desde ? hz : *desde;
        *hasta = hz > *hasta ? hz : *hasta;
    }
}

// A memory channel as Hamlib's rigctld tells one (the layout of its
// dump_chan): its number and name, its frequency, mode and passband, and
// nothing of what a receive-only channel of wide FM lacks. The channel's
// frequency is the one known for it; the read-only word of Hamlib 4.5's
// form ("h 5 1") is taken and changes nothing.
static int GetChannel(const Args* a, const EstadoRig* e, Salida* s, PeticionRig*) {
    long n = 0;
    if (a->n < 1 || !Entero(a->v[0], &n) || n < RIG_CANAL_MIN || n > RIG_CANAL_MAX)
        return RIG_EINVAL;
    long solo = 0;
    if (a->n >= 2 && !Entero(a->v[1], &solo))
        return RIG_EINVAL;
    const int32_t c = static_cast<int32_t>(n);
    const int32_t decimas = FrecuenciaConocida(e, c);
    if (decimas == -1)
        return RIG_ENAVAIL;
    const char* nombre = e->nombreLista != nullptr ? e->nombreLista[c] : "";
    char texto[512];
    snprintf(texto, sizeof texto,
             "Channel: %d, Name: '%s'\n"
             "VFO: MEM, Antenna: 0, Split: OFF\n"
             "Freq:   %d.%d000000 MHz\tMode:   %s\tWidth:   230.0000 kHz\n"
             "txFreq: 0.0 Hz\ttxMode: \ttxWidth: 0.0 Hz\n"
             "Shift: None, Offset: 0.0 Hz, Step: 0.0 Hz, RIT: 0.0 Hz, XIT: 0.0 Hz\n"
             "CTCSS: 0.0Hz, CTCSSsql: 0.0Hz, DCS: 0.0, DCSsql: 0.0\n"
             "Functions: \n"
             "Levels:\n",
             c, nombre != nullptr ? nombre : "", decimas / 10, decimas % 10, modo);
    Poner(s, texto);
    s->registros++;
    // Hamlib's own rigctld ends this answer with its RPRT in the default
    // protocol too.
    if (s->sep == 0)
        Poner(s, "RPRT 0\n");
    return RIG_OK;
}

static int DumpState(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    long long desde = 0;
    long long hasta = 0;
    BandaRig(e, &desde, &hasta);
    char rango[96];
    snprintf(rango, sizeof rango, "%lld.000000 %lld.000000 0x40 -1 -1 0x1 0x0\n", desde, hasta);
    Poner(s, estadoCabeza);
    Poner(s, rango);
    Poner(s, estadoFijo);
    s->registros++;
    return RIG_OK;
}

// What the receiver can do, in the layout of Hamlib's capability dump: a
// receiver of one VFO and wide FM alone, on its band, that can be tuned,
// stepped and muted and sends nothing else.
static int DumpCaps(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    long long desde = 0;
    long long hasta = 0;
    BandaRig(e, &desde, &hasta);
    char texto[1024];
    snprintf(texto, sizeof texto,
             "Caps dump for model: 2\n"
             "Model name:\tKelvane\n"
             "Mfg name:\tKelvane\n"
             "Backend version:\t%s\n"
             "Backend copyright:\tGPL\n"
             "Backend status:\tStable\n"
             "Rig type:\tReceiver\n"
             "PTT type:\tNone\n"
             "DCD type:\tNone\n"
             "Port type:\tNetwork link\n"
             "Has targetable VFO: N\n"
             "Has async data support: N\n"
             "Set functions: MUTE \n"
             "Set level: AF(0..0/0) \n"
             "Mode list: WFM \n"
             "VFO list: VFOA \n"
             "VFO Ops: UP DOWN \n"
             "Memories:\n"
             "\t%d..%d:   \tMEM\n"
             "TX ranges #1 for Kelvane:\n"
             "RX ranges #1 for Kelvane:\n"
             "\t%lld Hz - %lld Hz\n"
             "\t\tVFO list: VFOA \n"
             "\t\tMode list: WFM \n"
             "Tuning steps:\n"
             "\t100.0 kHz:   \tWFM \n"
             "Filters:\n"
             "\t230.0000 kHz:   \tWFM \n"
             "Bandwidths:\n"
             "\tWFM\tNormal: 230.0000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n"
             "Can set Frequency:\tY\n"
             "Can get Frequency:\tY\n"
             "Can set Mode:\tN\n"
             "Can get Mode:\tY\n"
             "Can set VFO:\tN\n"
             "Can get VFO:\tY\n"
             "Can set PTT:\tN\n"
             "Can get PTT:\tY\n"
             "Can set Func:\tY\n"
             "Can set Level:\tY\n"
             "Can set Mem:\tY\n"
             "Can get Mem:\tY\n"
             "Can set Channel:\tN\n"
             "Can get Channel:\tY\n"
             "Can get Info:\tY\n"
             "\n"
             "Overall backend warnings: 0\n",
             RIG_VERSION, RIG_CANAL_MIN, RIG_CANAL_MAX, desde, hasta);
    Poner(s, texto);
    s->registros++;
    // Hamlib's own rigctld ends this answer with its RPRT in the default
    // protocol too.
    if (s->sep == 0)
        Poner(s, "RPRT 0\n");
    return RIG_OK;
}

// Hamlib's CRC-32 (the one of zlib) that closes the rig's information.
static uint32_t Crc32(const char* texto, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<unsigned char>(texto[i]);
        for (int b = 0; b < 8; b++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The frequency that f answers, in Hz; -1 when there is none to tell.
static long long HzActual(const EstadoRig* e) {
    int32_t decimas = e->canalPedido ? FrecuenciaConocida(e, e->canal) : -1;
    if (decimas == -1 && (e->falta & RIG_FALTA_FRECUENCIA) != 0)
        return -1;
    if (decimas == -1)
        decimas = e->frecuencia;
    return static_cast<long long>(decimas) * RIG_HZ_POR_DECIMA;
}

// The rig's information as a logger reads it: one line for the one VFO,
// the split, what the rig is, and the checksum of all before it. The
// answer is ended by an empty line, as Hamlib's own rigctld writes it.
static int GetRigInfo(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    const long long hz = HzActual(e);
    if (hz < 0)
        return RIG_EIO;
    char texto[512];
    int n = snprintf(texto, sizeof texto,
                     "VFO=VFOA Freq=%lld Mode=WFM Width=230000 RX=1 TX=0\n"
                     "Split=0 SatMode=0\n"
                     "Rig=Kelvane\n"
                     "App=Kelvane\n"
                     "Version=%s\n"
                     "Model=2\n",
                     hz, RIG_VERSION);
    if (n < 0 || static_cast<size_t>(n) >= sizeof texto)
        return RIG_EINVAL;
    const uint32_t crc = Crc32(texto, static_cast<size_t>(n));
    snprintf(texto + n, sizeof texto - static_cast<size_t>(n), "CRC=0x%08x\n", crc);
    if (s->sep != 0) {
        Poner(s, texto);
        s->registros++;
        return RIG_OK;
    }
    Poner(s, texto);
    Poner(s, "\n");
    s->registros++;
    return RIG_OK;
}

static int GetVfoInfo(const Args* a, const EstadoRig* e, Salida* s, PeticionRig*) {
    if (a->n >= 1 && !EsVfo(a->v[0]))
        return RIG_EINVAL;
    if (a->n >= 1 && !EsNuestroVfo(a->v[0]))
        return RIG_ENAVAIL;
    const long long hz = HzActual(e);
    if (hz < 0)
        return RIG_EIO;
    RegistroNum(s, "Freq", hz);
    Registro(s, "Mode", modo);
    Registro(s, "Width", pasabanda);
    Registro(s, "Split", "0");
    Registro(s, "SatMode", "0");
    return RIG_OK;
}

static int GetModes(const Args*, const EstadoRig*, Salida* s, PeticionRig*) {
    Registro(s, "Modes", modo);
    Poner(s, "Bandwidths:\n\tWFM\tNormal: 230.0000 kHz,\tNarrow: 0.0 Hz,\tWide: 0.0 Hz\n");
    return RIG_OK;
}

// A value that Hamlib's rigctld writes without its key in either form.
static void Valor(Salida* s, const char* valor) {
    Poner(s, valor);
    const char fin[2] = {s->sep != 0 ? s->sep : '\n', '\0'};
    Poner(s, fin);
    s->registros++;
}

// A receiver has no clock to tell: Hamlib's answer for one that has none,
// ended by its RPRT in both forms.
static int GetClock(const Args*, const EstadoRig*, Salida* s, PeticionRig*) {
    Valor(s, "0000-00-00T00:00:00.000+00:00");
    if (s->sep == 0)
        Poner(s, "RPRT 0\n");
    return RIG_OK;
}

// Mute is the one function; whether the volume is at 0 is never reported.
static int GetFunc(const Args* a, const EstadoRig*, Salida* s, PeticionRig*) {
    if (a->n < 1)
        return RIG_EINVAL;
    if (strcmp(a->v[0], "MUTE") != 0)
        return RIG_ENAVAIL;
    Valor(s, "0");
    return RIG_OK;
}

// Requests for what the receiver always is: receiving, no split, on.
static int SetPtt(const Args* a, const EstadoRig*, Salida*, PeticionRig*) {
    long v = 0;
    if (a->n < 1 || !Entero(a->v[0], &v))
        return RIG_EINVAL;
    return v == 0 ? RIG_OK : RIG_ENAVAIL;
}

static int SetSplitVfo(const Args* a, const EstadoRig*, Salida*, PeticionRig*) {
    long v = 0;
    if (a->n < 1 || !Entero(a->v[0], &v) || (a->n >= 2 && !EsVfo(a->v[1])))
        return RIG_EINVAL;
    return v == 0 ? RIG_OK : RIG_ENAVAIL;
}

static int SetPowerstat(const Args* a, const EstadoRig*, Salida*, PeticionRig*) {
    long v = 0;
    if (a->n < 1 || !Entero(a->v[0], &v))
        return RIG_EINVAL;
    return v == 1 ? RIG_OK : RIG_ENAVAIL;
}

// What this receiver cannot tell: it reports no signal.
static int NoDisponible(const Args*, const EstadoRig*, Salida*, PeticionRig*) {
    return RIG_ENAVAIL;
}

static int ChkVfo(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    Registro(s, "ChkVFO", (e->opciones & RIG_OPCION_VFO) != 0 ? "1" : "0");
    return RIG_OK;
}

// Hamlib's own rigctld ends this answer with its RPRT in the default
// protocol too, and rigctl 4.6 waits for that line after the value (4.5
// clears what is left before its next command).
static int GetLockMode(const Args*, const EstadoRig*, Salida* s, PeticionRig*) {
    Registro(s, "Locked", "0");
    if (s->sep == 0)
        Poner(s, "RPRT 0\n");
    return RIG_OK;
}

// Answered in ResponderRig, with the close it asks for.
static int Quit(const Args*, const EstadoRig*, Salida*, PeticionRig*) {
    return RIG_OK;
}

// Every command served: its one-letter form (0 for none), its long name,
// how many arguments it takes, whether a leading VFO word is the client's
// VFO rather than an argument, whether it would change something (refused
// to read-only clients), and what it does: a function, or, for nullptr,
// the same records always (a key and a value each, up to two).
// clang-format off
static const struct {
    char corta;
    const char* larga;
    int args;
    bool vfoDelante;
    bool cambia;
    Orden orden;
    const char* fijos[2][2];
} ordenes[] = {
    /* corta  larga              args  vfoDelante  cambia  orden         fijos */
    { 'f',    "get_freq",        0,    true,       false,  GetFreq,      {}                                          },
    { 'F',    "set_freq",        1,    true,       true,   SetFreq,      {}                                          },
    { 'e',    "get_mem",         0,    true,       false,  GetMem,       {}                                          },
    { 'E',    "set_mem",         1,    true,       true,   SetMem,       {}                                          },
    { 'h',    "get_channel",     2,    false,      false,  GetChannel,   {}                                          },
    { 'G',    "vfo_op",          1,    true,       true,   VfoOp,        {}                                          },
    { 'm',    "get_mode",        0,    true,       false,  nullptr,      {{"Mode", modo}, {"Passband", pasabanda}}   },
    { 'M',    "set_mode",        2,    true,       true,   SetMode,      {}                                          },
    { 'U',    "set_func",        2,    true,       true,   SetFunc,      {}                                          },
    { 'u',    "get_func",        1,    true,       false,  GetFunc,      {}                                          },
    { 'L',    "set_level",       2,    true,       true,   SetLevel,     {}                                          },
    { 'l',    "get_level",       1,    true,       false,  NoDisponible, {}                                          },
    { 'v',    "get_vfo",         0,    true,       false,  nullptr,      {{"VFO", "VFOA"}}                           },
    { 'V',    "set_vfo",         1,    false,      true,   SetVfo,       {}                                          },
    { 's',    "get_split_vfo",   0,    true,       false,  nullptr,      {{"Split", "0"}, {"TX VFO", "VFOA"}}        },
    { 'S',    "set_split_vfo",   2,    true,       true,   SetSplitVfo,  {}                                          },
    { 't',    "get_ptt",         0,    true,       false,  nullptr,      {{"PTT", "0"}}                              },
    { 'T',    "set_ptt",         1,    true,       true,   SetPtt,       {}                                          },
    { 0,      "get_dcd",         0,    true,       false,  NoDisponible, {}                                          },
    { 0,      "chk_vfo",         0,    false,      false,  ChkVfo,       {}                                          },
    { 0,      "get_powerstat",   0,    false,      false,  nullptr,      {{"Power Status", "1"}}                     },
    { 0,      "set_powerstat",   1,    false,      true,   SetPowerstat, {}                                          },
    { 0,      "get_lock_mode",   0,    false,      false,  GetLockMode,  {}                                          },
    { 0,      "get_clock",       0,    false,      false,  GetClock,     {}                                          },
    { 0,      "get_rig_info",    0,    false,      false,  GetRigInfo,   {}                                          },
    { 0,      "get_vfo_info",    1,    false,      false,  GetVfoInfo,   {}                                          },
    { 0,      "get_vfo_list",    0,    false,      false,  nullptr,      {{"VFOs", "VFOA"}}                          },
    { 0,      "get_modes",       0,    false,      false,  GetModes,     {}                                          },
    { 0,      "dump_state",      0,    false,      false,  DumpState,    {}                                          },
    { '1',    "dump_caps",       0,    false,      false,  DumpCaps,     {}                                          },
    { 'q',    "quit",            0,    false,      false,  Quit,         {}                                          },
    { 'Q',    "quit",            0,    false,      false,  Quit,         {}                                          },
};
// clang-format on

static bool Blanco(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The next word of s, from *p on: its start and its length (0 at the end
// of the line or at a comment).
static size_t Palabra(const char* s, size_t* p) {
    while (Blanco(s[*p]))
        (*p)++;
    if (s[*p] == '#')
        return 0;
    size_t n = 0;
    while (s[*p + n] != '\0' && !Blanco(s[*p + n]))
        n++;
    return n;
}

static int BuscarOrden(const char* nombre, size_t largo) {
    for (size_t i = 0; i < sizeof ordenes / sizeof ordenes[0]; i++) {
        if (largo == 1 && nombre[0] != '\\' && ordenes[i].corta == nombre[0])
            return static_cast<int>(i);
        if (nombre[0] == '\\' && strlen(ordenes[i].larga) == largo - 1 &&
            memcmp(ordenes[i].larga, nombre + 1, largo - 1) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

size_t ResponderRig(const char* linea, const EstadoRig* estado, char* out, size_t cap,
                    PeticionRig* pide, size_t* usado) {
    *pide = {RIG_NADA, 0};
    const size_t todo = strlen(linea);
    if (usado != nullptr)
        *usado = todo;
    if (cap == 0)
        return 0;
    out[0] = '\0';
    char copia[RIG_LINEA_MAX + 1];
    snprintf(copia, sizeof copia, "%s", linea);
    size_t p = 0;
    while (Blanco(copia[p]))
        p++;
    if (copia[p] == '\0' || copia[p] == '#')
        return 0;
    Salida salida = {out, cap, 0, 0, 0};
    // Any punctuation but these asks for the extended answer, '+' with a
    // record a line, any other with that character between the records.
    if (ispunct(static_cast<unsigned char>(copia[p])) && strchr("\\?_#", copia[p]) == nullptr) {
        salida.sep = copia[p] == '+' ? '\n' : copia[p];
        p++;
    }
    if (copia[p] == '\0' || Blanco(copia[p]))
        return 0;

    // A long name runs to the next blank; a short one is one character,
    // and another command may follow it at once ("fm").
    size_t largo = 1;
    if (copia[p] == '\\')
        while (copia[p + largo] != '\0' && !Blanco(copia[p + largo]))
            largo++;
    const int cual = BuscarOrden(copia + p, largo);
    if (cual == -1) {
        snprintf(out, cap, "RPRT %d\n", RIG_ENAVAIL);
        return strlen(out);
    }
    p += largo;

    // Its arguments: as many words as it takes, and a VFO word before them.
    Args args;
    args.n = 0;
    int quiere = ordenes[cual].args;
    bool conVfo = false;
    while (args.n < RIG_ARGS_MAX) {
        size_t q = p;
        const size_t n = Palabra(copia, &q);
        if (n == 0)
            break;
        char* w = copia + q;
        const char guardado = w[n];
        w[n] = '\0';
        const bool esVfo = args.n == 0 && ordenes[cual].vfoDelante && EsVfo(w);
        // A short command with nothing to take: the next word is the next
        // command.
        if (!esVfo && quiere == 0) {
            w[n] = guardado;
            break;
        }
        conVfo = conVfo || esVfo;
        if (!esVfo)
            quiere--;
        args.v[args.n++] = w;
        p = q + n + (guardado != '\0' ? 1 : 0);
    }
    while (Blanco(copia[p]))
        p++;
    if (copia[p] == '#')
        p = todo;
    if (usado != nullptr)
        *usado = p < todo ? p : todo;

    if (ordenes[cual].orden == Quit) {
        *pide = {RIG_CERRAR, 0};
        snprintf(out, cap, "RPRT 0\n");
        return strlen(out);
    }
    // Hamlib answers this one alone, without the extended form's frame.
    if (ordenes[cual].orden == ChkVfo && salida.sep != 0) {
        salida.sep = 0;
        Poner(&salida, "ChkVFO: ");
        Poner(&salida, (estado->opciones & RIG_OPCION_VFO) != 0 ? "1\n" : "0\n");
        return salida.n;
    }
    if (salida.sep != 0) {
        Poner(&salida, ordenes[cual].larga);
        Poner(&salida, ":");
        for (int i = 0; i < args.n; i++) {
            Poner(&salida, " ");
            Poner(&salida, args.v[i]);
        }
        const char fin[2] = {salida.sep, '\0'};
        Poner(&salida, fin);
    }
    Args propios = args;
    if (conVfo) {
        for (int i = 1; i < propios.n; i++)
            propios.v[i - 1] = propios.v[i];
        propios.n--;
    }
    const size_t cabecera = salida.n;
    int codigo = RIG_OK;
    if (ordenes[cual].orden != nullptr)
        codigo = ordenes[cual].orden(&propios, estado, &salida, pide);
    // A read-only client that asks for what is already so is answered as
    // any other (WSJT-X and fldigi set the VFO, the frequency and the PTT
    // they found before they read); only what would change the receiver
    // is refused.
    if (ordenes[cual].cambia && (estado->opciones & RIG_OPCION_LECTURA) != 0 && codigo == RIG_OK) {
        const bool yaEs =
            pide->que == RIG_NADA || (pide->que == RIG_CANAL && pide->valor == estado->canal);
        codigo = yaEs ? RIG_OK : RIG_EACCESS;
        *pide = {RIG_NADA, 0};
    }
    for (const auto& f : ordenes[cual].fijos)
        if (codigo == RIG_OK && ordenes[cual].orden == nullptr && f[0] != nullptr)
            Registro(&salida, f[0], f[1]);
    // With no line nothing reaches the receiver, a set to the channel it is
    // on included, which sends nothing anyway: a 0 would claim it is there.
    if (codigo == RIG_OK && (estado->falta & RIG_FALTA_LINEA) != 0 &&
        (pide->que == RIG_CANAL || pide->que == RIG_PASO || pide->que == RIG_SILENCIO))
        codigo = RIG_EIO;
    if (codigo != RIG_OK) {
        // A command that fails asks nothing and gives no value.
        *pide = {RIG_NADA, 0};
        salida.n = cabecera;
        out[salida.n] = '\0';
        salida.registros = 0;
    }
    if (salida.sep != 0 || codigo != RIG_OK || salida.registros == 0) {
        char rprt[24];
        snprintf(rprt, sizeof rprt, "RPRT %d\n", codigo);
        Poner(&salida, rprt);
    }
    return salida.n;
}
