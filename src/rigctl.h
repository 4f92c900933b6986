// Hamlib's rigctld protocol, as the panel answers it: one client's line in,
// its answer out, from a plain picture of the radio's state. It knows no
// socket and no receiver; what a line asks the receiver to do comes back as
// a request, which the server hands to the radio link.
#ifndef KELVANE_RIGCTL_H
#define KELVANE_RIGCTL_H

#include <cstddef>
#include <cstdint>

// The receiver's channels, and what its frequency reports are in.
enum { RIG_CANAL_MIN = 0, RIG_CANAL_MAX = 210, RIG_NCANALES = RIG_CANAL_MAX + 1 };
enum { RIG_HZ_POR_DECIMA = 100000 };

// What the answers are made from.
struct EstadoRig {
    int32_t canal;      // the channel shown
    int32_t frecuencia; // the last frequency reported, in tenths of MHz
    // The frequency, in tenths of MHz, that the receiver reported with each
    // channel in this run, or -1 for a channel not heard of.
    const int32_t* frecuenciaCanal; // RIG_NCANALES entries
    // The frequency of each channel in the station list, kept from earlier
    // runs, or -1 for a channel the list lacks; nullptr for no list.
    const int32_t* frecuenciaLista; // RIG_NCANALES entries, or nullptr
    // What the receiver has not reported yet (RIG_FALTA_CANAL,
    // RIG_FALTA_FRECUENCIA): asked for, it is an I/O error, not a 0. And
    // RIG_FALTA_LINEA: there is no line to the receiver (no port, or the
    // line is lost), and whatever would be sent is an I/O error.
    int falta;
    // A channel was sent since the receiver's last frequency: canal is the
    // one asked for, and frecuencia still the one before it.
    bool canalPedido;
    // How the server answers (RIG_OPCION_VFO, RIG_OPCION_LECTURA).
    int opciones;
    // The station's name of each channel, "" for none, as a memory
    // channel's name; nullptr for no names.
    const char* const* nombreLista; // RIG_NCANALES entries, or nullptr
};
// RIG_OPCION_VFO: every command takes its VFO word first, as Hamlib's
// rigctld -o has them, and \chk_vfo says so. RIG_OPCION_LECTURA: the
// clients may read but change nothing: a request for what is already so
// (the VFO it has, the channel or frequency it is on) is answered as
// done, and only a real change is refused.
enum { RIG_OPCION_VFO = 1, RIG_OPCION_LECTURA = 2 };
enum { RIG_FALTA_CANAL = 1, RIG_FALTA_FRECUENCIA = 2, RIG_FALTA_LINEA = 4 };

// What a line asks of the receiver, besides its answer.
enum {
    RIG_NADA,     // nothing
    RIG_CANAL,    // tune to channel valor
    RIG_PASO,     // one channel up (valor 1) or down (-1), as > and < do
    RIG_SILENCIO, // mute
    RIG_CERRAR,   // close this connection
};
struct PeticionRig {
    int que;
    int32_t valor;
};

// Hamlib's error codes that the answers use ("RPRT -11").
enum {
    RIG_OK = 0,
    RIG_EINVAL = -1,
    RIG_ETIMEOUT = -5, // a write to the receiver whose time-out passed
    RIG_EIO = -6,      // no line to the receiver, or a write that failed
    RIG_ERJCTED = -9,  // refused while the program scans the band
    RIG_ENAVAIL = -11,
    RIG_EACCESS = -22, // refused to a read-only client
};

// The receiver's band, in Hz, which a channel known outside it widens.
enum : long long { RIG_BANDA_DESDE = 87500000LL, RIG_BANDA_HASTA = 108000000LL };

// The most an answer takes (the state block is the longest), and the
// longest line a client may send, its line end not counted.
enum { RIG_RESPUESTA_MAX = 2048, RIG_LINEA_MAX = 256 };

// Answers the first command of one line, without its LF (a CR before it,
// and blanks at its end, are allowed). Writes the answer into out (at most
// cap bytes, always ended by a NUL) and returns its length; *pide tells
// what else the command asks for, and *usado, when given, how many bytes
// of the line it took: the rest holds the next command ("fm", "F 98000000
// f"). An empty line, and a comment from '#' on, get no answer.
size_t ResponderRig(const char* linea, const EstadoRig* estado, char* out, size_t cap,
                    PeticionRig* pide, size_t* usado = nullptr);

// The receiver's band, in Hz: RIG_BANDA_DESDE to RIG_BANDA_HASTA, widened
// to the lowest and the highest frequency known of any channel.
void BandaRig(const EstadoRig* estado, long long* desde, long long* hasta);

// The channel the receiver reported at hz (rounded to 100 kHz first) in this
// run: the shown channel when it is one of them, else the lowest; -1 when
// none is known.
int32_t CanalDeHz(const EstadoRig* estado, long long hz);

// The frequency, in tenths of MHz, known for canal: the one the receiver
// reported with it in this run, else the station list's; -1 when neither
// knows it.
int32_t FrecuenciaConocida(const EstadoRig* estado, int32_t canal);

#endif
