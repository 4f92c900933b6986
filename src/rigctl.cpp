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
// to "done". The receive range covers every frequency a four-digit report
// in tenths of MHz can give. Mute is RIG_FUNC_MUTE (1 << 17), the volume
// RIG_LEVEL_AF (1 << 3), and UP and DOWN RIG_OP_UP | RIG_OP_DOWN (0x60).
static const char estadoFijo[] = "1\n"
                                 "2\n"
                                 "0\n"
                                 "100000.000000 999900000.000000 0x40 -1 -1 0x1 0x0\n"
                                 "0 0 0 0 0 0 0\n"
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

// One command: reads its arguments, writes its values, tells what it asks
// of the receiver, and returns its RPRT code.
typedef int (*Orden)(const Args* a, const EstadoRig* e, Salida* s, PeticionRig* pide);

// Right after a channel was sent its known frequency is the answer, not
// the old channel's that the receiver has not replaced yet.
static int GetFreq(const Args*, const EstadoRig* e, Salida* s, PeticionRig*) {
    int32_t decimas = e->canalPedido ? FrecuenciaConocida(e, e->canal) : -1;
    if (decimas == -1 && (e->falta & RIG_FALTA_FRECUENCIA) != 0)
        return RIG_EIO;
    if (decimas == -1)
        decimas = e->frecuencia;
    RegistroNum(s, "Frequency", static_cast<long long>(decimas) * RIG_HZ_POR_DECIMA);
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
    const char* v = a->v[0];
    return strcmp(v, "VFOA") == 0 || strcmp(v, "currVFO") == 0 || strcmp(v, "VFO") == 0 ||
                   strcmp(v, "Main") == 0
               ? RIG_OK
               : RIG_ENAVAIL;
}

static int DumpState(const Args*, const EstadoRig*, Salida* s, PeticionRig*) {
    Poner(s, estadoFijo);
    s->registros++;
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

static int Quit(const Args*, const EstadoRig*, Salida*, PeticionRig* pide) {
    *pide = {RIG_CERRAR, 0};
    return RIG_OK;
}

// Every command served: its one-letter form (0 for none), its long name,
// whether a leading VFO word is the client's VFO rather than an argument,
// and what it does: a function, or, for nullptr, the same records always
// (a key and a value each, up to two).
// clang-format off
static const struct {
    char corta;
    const char* larga;
    bool vfoDelante;
    Orden orden;
    const char* fijos[2][2];
} ordenes[] = {
    /* corta  larga              vfoDelante  orden        fijos */
    { 'f',    "get_freq",        true,       GetFreq,     {}                                          },
    { 'F',    "set_freq",        true,       SetFreq,     {}                                          },
    { 'e',    "get_mem",         true,       GetMem,      {}                                          },
    { 'E',    "set_mem",         true,       SetMem,      {}                                          },
    { 'G',    "vfo_op",          true,       VfoOp,       {}                                          },
    { 'm',    "get_mode",        true,       nullptr,     {{"Mode", modo}, {"Passband", pasabanda}}   },
    { 'M',    "set_mode",        true,       SetMode,     {}                                          },
    { 'U',    "set_func",        true,       SetFunc,     {}                                          },
    { 'L',    "set_level",       true,       SetLevel,    {}                                          },
    { 'v',    "get_vfo",         false,      nullptr,     {{"VFO", "VFOA"}}                           },
    { 'V',    "set_vfo",         false,      SetVfo,      {}                                          },
    { 's',    "get_split_vfo",   true,       nullptr,     {{"Split", "0"}, {"TX VFO", "VFOA"}}        },
    { 't',    "get_ptt",         true,       nullptr,     {{"PTT", "0"}}                              },
    { 0,      "chk_vfo",         false,      nullptr,     {{"ChkVFO", "0"}}                           },
    { 0,      "get_powerstat",   false,      nullptr,     {{"Power Status", "1"}}                     },
    { 0,      "get_lock_mode",   false,      GetLockMode, {}                                          },
    { 0,      "dump_state",      false,      DumpState,   {}                                          },
    { 'q',    "quit",            false,      Quit,        {}                                          },
    { 'Q',    "quit",            false,      Quit,        {}                                          },
};
// clang-format on

static bool Blanco(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Cuts s (a copy of the line) into its words, in place.
static void Palabras(char* s, Args* a) {
    a->n = 0;
    while (*s != '\0' && a->n < RIG_ARGS_MAX) {
        while (Blanco(*s))
            *s++ = '\0';
        if (*s == '\0')
            break;
        a->v[a->n++] = s;
        while (*s != '\0' && !Blanco(*s))
            s++;
    }
}

size_t ResponderRig(const char* linea, const EstadoRig* estado, char* out, size_t cap,
                    PeticionRig* pide) {
    *pide = {RIG_NADA, 0};
    if (cap == 0)
        return 0;
    out[0] = '\0';
    char copia[RIG_LINEA_MAX + 1];
    snprintf(copia, sizeof copia, "%s", linea);
    char* s = copia;
    while (Blanco(*s))
        s++;
    Salida salida = {out, cap, 0, 0, 0};
    // Any punctuation but these three asks for the extended answer, '+' with
    // a record a line, any other with that character between the records.
    if (*s != '\0' && ispunct(static_cast<unsigned char>(*s)) && strchr("\\?_", *s) == nullptr) {
        salida.sep = *s == '+' ? '\n' : *s;
        s++;
    }
    if (*s == '\0' || Blanco(*s))
        return 0;

    int cual = -1;
    char* resto = nullptr;
    if (*s == '\\') {
        char* nombre = s + 1;
        resto = nombre + strcspn(nombre, " \t\r");
        const char guardado = *resto;
        *resto = '\0';
        for (size_t i = 0; i < sizeof ordenes / sizeof ordenes[0] && cual == -1; i++)
            if (strcmp(nombre, ordenes[i].larga) == 0)
                cual = static_cast<int>(i);
        *resto = guardado;
    } else {
        for (size_t i = 0; i < sizeof ordenes / sizeof ordenes[0] && cual == -1; i++)
            if (ordenes[i].corta == *s)
                cual = static_cast<int>(i);
        resto = s + 1;
    }
    if (cual == -1) {
        snprintf(out, cap, "RPRT %d\n", RIG_ENAVAIL);
        return strlen(out);
    }

    Args args;
    Palabras(resto, &args);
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
    if (ordenes[cual].vfoDelante && propios.n > 0 && EsVfo(propios.v[0])) {
        for (int i = 1; i < propios.n; i++)
            propios.v[i - 1] = propios.v[i];
        propios.n--;
    }
    const size_t cabecera = salida.n;
    int codigo = RIG_OK;
    if (ordenes[cual].orden != nullptr)
        codigo = ordenes[cual].orden(&propios, estado, &salida, pide);
    for (const auto& f : ordenes[cual].fijos)
        if (ordenes[cual].orden == nullptr && f[0] != nullptr)
            Registro(&salida, f[0], f[1]);
    if (codigo != RIG_OK) {
        // A command that fails asks nothing and gives no value.
        *pide = {RIG_NADA, 0};
        salida.n = cabecera;
        out[salida.n] = '\0';
        salida.registros = 0;
    }
    if (pide->que == RIG_CERRAR) {
        out[0] = '\0'; // no answer, not even the extended form's name
        return 0;
    }
    if (salida.sep != 0 || codigo != RIG_OK || salida.registros == 0) {
        char rprt[24];
        snprintf(rprt, sizeof rprt, "RPRT %d\n", codigo);
        Poner(&salida, rprt);
    }
    return salida.n;
}
