// The serial port layer on POSIX terminals. This is the only file that knows
// termios: the rest of the program sees IniRs232, ReadSerie, WriteSerie and
// CloseRs232 and a port whose reads are timed like a Windows COM handle's
// (src/win32/port.cpp has the real one), and whose writes hand the kernel
// what it takes without waiting. Which device a port name is, and why one
// did not open, is nombres.cpp's.
#include "serie.h"

#include "bucle.h"
#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// Milliseconds left until the deadline hasta of the wrapping clock, 0 once
// it has passed.
static int Resto(uint32_t hasta) {
    const int32_t resto = static_cast<int32_t>(hasta - RelojMs());
    return resto < 0 ? 0 : resto;
}

static int Cerrar(int fd) {
    // After a close that EINTR interrupted, Linux has already released the
    // descriptor; retrying could close someone else's.
    return close(fd);
}

// Opens the device exclusively, the way a COM port is opened with share mode
// 0: another program's open makes ours fail at once, and ours makes theirs
// fail. The hold is an flock, which ends with the process however it ends.
// TIOCEXCL would turn away the programs that take no flock too, but it
// belongs to the line, not to the process: after a death by SIGKILL or a
// crash, while anybody else keeps the line open (a simulator, socat), it
// would turn away every later open of an ordinary user, ours too, for good.
// Returns the descriptor or -1 with errno set.
static int AbrirExclusivo(const char* ruta) {
    int fd;
    do {
        fd = open(ruta, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;

    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int e = errno;
        Cerrar(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// A Windows port has no line discipline: bytes pass unchanged both ways.
// Flow control is off whatever another program left on the line: a CTS the
// receiver never gives, or an XOFF byte in its noise, would hold every
// write back for good.
static void ModoCrudo(struct termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads are timed by the loop's wait, so the terminal itself never waits.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
}

// The settings of each line that the open set, as it found them, for its
// close to give back. One port is open at a time (hSerial); the few places
// spare are for an open that comes before another's close.
struct LineaGuardada {
    bool usado;
    int fd;
    struct termios antes;
    char nombre[LEGIBLE_CAP];
};
enum { GUARDADOS = 4 };
static LineaGuardada guardados[GUARDADOS];

static LineaGuardada* Guardados(int fd) {
    LineaGuardada* const fin = guardados + GUARDADOS;
    LineaGuardada* const g = std::find_if(
        guardados, fin, [fd](const LineaGuardada& x) { return x.usado && x.fd == fd; });
    return g != fin ? g : nullptr;
}

// Keeps the settings a line had; a line with no place left is set all the
// same, and closed as it is.
static void Guardar(int fd, const struct termios& antes, const char* ruta) {
    for (LineaGuardada& g : guardados) {
        if (g.usado)
            continue;
        g.usado = true;
        g.fd = fd;
        g.antes = antes;
        Legible(ruta, g.nombre, sizeof g.nombre);
        return;
    }
}

// tcgetattr's own answer for what is no terminal.
const int NO_ES_SERIE = ENOTTY;

// Lets go of a descriptor whose line could not be set, keeping the reason.
static Puerto Soltar(int fd, int* motivo, int causa, const char* aviso) {
    *motivo = causa;
    printf("%s", aviso);
    CerrarSerie(fd);
    return PUERTO_NINGUNO;
}

Puerto AbrirSerie(const char* ruta, int* motivo) {
    *motivo = ENOENT;
    if (ruta[0] == '\0')
        return PUERTO_NINGUNO;

    int fd = AbrirExclusivo(ruta);
    if (fd < 0) {
        *motivo = errno;
        return PUERTO_NINGUNO;
    }
    *motivo = 0;

    // What opens but takes no line settings (a regular file, a FIFO, a file
    // that root opens whatever its permissions) is no serial line: it is
    // let go at once, so that nothing is ever written to it, and the reason
    // stays for the caller to tell.
    struct termios t;
    if (tcgetattr(fd, &t) != 0)
        return Soltar(fd, motivo, errno, "Error get Status!!\n");
    const struct termios antes = t;
    ModoCrudo(&t);
    if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0 ||
        tcsetattr(fd, TCSANOW, &t) != 0)
        return Soltar(fd, motivo, errno, "Error get Status2!!\n");
    Guardar(fd, antes, ruta);
    // The time-outs live in LeerSerie and EscribirSerie, which time every
    // wait through the loop's one wait; what they need of the port is that it never blocks.
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1)
        printf("Error SetCommTimeouts \n");
    return fd;
}

// Waits until the bytes that fd holds have left, or the deadline hasta of
// the wrapping clock has passed: tcdrain has no deadline. Each wait is the
// time the bytes still queued take at 9600 baud.
static void Drenar(int fd, uint32_t hasta) {
    for (;;) {
        int pendientes = 0;
        if (ioctl(fd, TIOCOUTQ, &pendientes) != 0 || pendientes <= 0)
            return;
        const int resto = Resto(hasta);
        if (resto == 0)
            return;
        const long long necesita = static_cast<long long>(pendientes) * BYTE_US / 1000 + 1;
        DelayMs(necesita < resto ? static_cast<int>(necesita) : resto);
    }
}

// A line that has gone (a hangup, the adapter pulled) answers EIO to
// everything: it has no settings left to give back, and nothing is told.
static bool Ida(int e) {
    return e == EIO || e == ENXIO || e == ENODEV;
}

int CerrarSerie(Puerto puerto) {
    const int fd = static_cast<int>(puerto);
    LineaGuardada* g = Guardados(fd);
    if (g != nullptr) {
        g->usado = false;
        Drenar(fd, RelojMs() + CIERRE_ESPERA_MS);
        if (tcsetattr(fd, TCSANOW, &g->antes) != 0 && !Ida(errno))
            fprintf(stderr, "kelvane: %s: the line's own settings could not be given back: %s\n",
                    g->nombre, strerror(errno));
    }
    Cerrar(fd);
    return 0;
}

// Waits, through the loop's one wait, until fd can be read (or has hung up
// or failed, which the read then tells) or the deadline passes. Returns
// BUCLE_LEER, 0 on time-out, -1 when the wait failed.
static int Esperar(int fd, uint32_t hasta) {
    const EventoFuente f = {fd, FUENTE_DESCRIPTOR, BUCLE_LEER, nullptr, nullptr};
    int listo = 0;
    const int r = EsperarFuentes(&f, 1, &listo, Resto(hasta));
    return r < 0 ? -1 : listo & BUCLE_LEER;
}

int LeerSerie(Puerto puerto, char* buffer, int count) {
    int port = static_cast<int>(puerto);
    unsigned long leidos = 0;
    bool error = puerto == PUERTO_NINGUNO || count < 0;
    const uint32_t total =
        RelojMs() + static_cast<uint32_t>(count) * LECTURA_MULTIPLICADOR_MS + LECTURA_CONSTANTE_MS;

    while (!error && leidos < static_cast<unsigned long>(count)) {
        uint32_t hasta = total;
        if (leidos > 0 && Resto(total) > LECTURA_INTERVALO_MS)
            hasta = RelojMs() + LECTURA_INTERVALO_MS;
        const int ev = Esperar(port, hasta);
        if (ev == 0)
            break;
        if (ev < 0) {
            error = true;
            break;
        }
        ssize_t r = read(port, buffer + leidos, static_cast<size_t>(count) - leidos);
        if (r > 0) {
            leidos += static_cast<unsigned long>(r);
        } else if (r == 0 || (errno != EINTR && errno != EAGAIN)) {
            error = true; // readable yet nothing to read is a hangup too
        }
    }
    if (error) {
        printf("Error leyendo Bytes %lu \n", leidos);
        return LEIDO_ERROR;
    }
    return leidos == 0 ? LEIDO_NADA : LEIDO_OK;
}

int HaySerie(Puerto puerto, int ms) {
    const int ev = Esperar(static_cast<int>(puerto), RelojMs() + static_cast<uint32_t>(ms));
    return ev != 0 ? 1 : 0;
}

Fuente FuenteSerie(Puerto puerto) {
    return puerto;
}

// Puts into fd what it takes of the count bytes now; *hechos tells how many.
// ESCRITO_TARDE when it took only part, ESCRITO_ERROR when the write failed.
static int Poner(int fd, const char* buffer, int count, int* hechos) {
    *hechos = 0;
    if (fd < 0 || count < 0)
        return ESCRITO_ERROR;
    while (*hechos < count) {
        const ssize_t r = write(fd, buffer + *hechos, static_cast<size_t>(count - *hechos));
        if (r > 0)
            *hechos += static_cast<int>(r);
        else if (r == 0 || errno == EAGAIN)
            return ESCRITO_TARDE;
        else if (errno != EINTR)
            return ESCRITO_ERROR;
    }
    return ESCRITO_OK;
}

// Whether the bytes fd already holds take longer to leave at 9600 baud than
// a write of count bytes may take in all: a remote line whose network
// stalls, or a line the kernel holds back. Such a write is a time-out told
// at once, with no wait that would hold up the window and the clients.
static bool Atascado(int fd, int count) {
    int pendientes = 0;
    if (ioctl(fd, TIOCOUTQ, &pendientes) != 0 || pendientes <= 0)
        return false;
    const long long necesita = static_cast<long long>(pendientes) * BYTE_US / 1000;
    return necesita >
           static_cast<long long>(count) * ESCRITURA_MULTIPLICADOR_MS + ESCRITURA_CONSTANTE_MS;
}

// The kernel's buffer is the queue: a write hands it the bytes and is back,
// as a Windows write is once its bytes are through. A full buffer (a
// pseudo-terminal's far end that reads nothing) takes what it has room for.
int EscribirSerie(Puerto puerto, const char* buffer, int count, int* escritos) {
    const int fd = puerto == PUERTO_NINGUNO ? -1 : static_cast<int>(puerto);
    *escritos = 0;
    if (fd >= 0 && count > 0 && Atascado(fd, count)) {
        printf("Error mandado Bytes 0   \n");
        return ESCRITO_TARDE;
    }
    const int r = Poner(fd, buffer, count, escritos);
    if (r != ESCRITO_OK)
        printf("Error mandado Bytes %lu   \n", static_cast<unsigned long>(*escritos));
    return r;
}

int SeguirSerie(Puerto puerto, const char* buffer, int count, int* escritos) {
    return Poner(puerto == PUERTO_NINGUNO ? -1 : static_cast<int>(puerto), buffer, count, escritos);
}

void VaciarSerie(Puerto puerto) {
    const int fd = static_cast<int>(puerto);
    if (tcflush(fd, TCOFLUSH) == 0 || Ida(errno))
        return;
    const LineaGuardada* g = Guardados(fd);
    fprintf(stderr, "kelvane: %s: the bytes queued on the line could not be dropped: %s\n",
            g != nullptr ? g->nombre : "the port", strerror(errno));
}
