// The serial port layer on POSIX terminals. This is the only file that knows
// termios: the rest of the program sees IniRs232, ReadSerie, WriteSerie and
// CloseRs232 and a port that behaves like a Windows COM handle
// (src/win32/port.cpp has the real one). Which device a port name is, and
// why one did not open, is nombres.cpp's.
#include "serie.h"

#include "reloj.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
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
static void ModoCrudo(struct termios* t) {
    t->c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                         IXON | IXOFF | IXANY | INPCK);
    t->c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t->c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    t->c_cflag |= CS8 | CREAD | CLOCAL;
    // Reads are timed with poll, so the terminal itself never waits.
    t->c_cc[VMIN] = 0;
    t->c_cc[VTIME] = 0;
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
    ModoCrudo(&t);
    if (cfsetispeed(&t, B9600) != 0 || cfsetospeed(&t, B9600) != 0 ||
        tcsetattr(fd, TCSANOW, &t) != 0)
        return Soltar(fd, motivo, errno, "Error get Status2!!\n");
    // The time-outs live in LeerSerie and EscribirSerie, which time every
    // wait with poll; what they need of the port is that it never blocks.
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) == -1)
        printf("Error SetCommTimeouts \n");
    return fd;
}

int CerrarSerie(Puerto puerto) {
    Cerrar(static_cast<int>(puerto));
    return 0;
}

// Waits until fd is ready for events or the deadline passes. Returns the
// revents seen, 0 on time-out, -1 on a poll failure.
static int Esperar(int fd, short events, uint32_t hasta) {
    for (;;) {
        struct pollfd p = {fd, events, 0};
        int r = poll(&p, 1, Resto(hasta));
        if (r > 0)
            return p.revents;
        if (r == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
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
        int ev = Esperar(port, POLLIN, hasta);
        if (ev == 0)
            break;
        if (ev < 0 || (ev & (POLLERR | POLLNVAL))) {
            error = true;
            break;
        }
        if (!(ev & POLLIN)) { // POLLHUP alone: the other end is gone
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
    const int ev = Esperar(static_cast<int>(puerto), POLLIN, RelojMs() + static_cast<uint32_t>(ms));
    return ev != 0 ? 1 : 0;
}

Fuente FuenteSerie(Puerto puerto) {
    return puerto;
}

int EscribirSerie(Puerto puerto, const char* buffer, int count, int* escritos) {
    int port = static_cast<int>(puerto);
    unsigned long hechos = 0;
    bool error = puerto == PUERTO_NINGUNO || count < 0;
    bool tarde = false;
    const uint32_t hasta = RelojMs() + static_cast<uint32_t>(count) * ESCRITURA_MULTIPLICADOR_MS +
                           ESCRITURA_CONSTANTE_MS;

    // A line whose kernel buffer is full has seconds of bytes ahead of this
    // one (a pseudo-terminal's far end that reads nothing, a port held back
    // by flow control): these cannot leave within the time-out, which is
    // therefore told at once, with no wait that would hold up the window
    // and the clients.
    while (!error && hechos < static_cast<unsigned long>(count)) {
        ssize_t r = write(port, buffer + hechos, static_cast<size_t>(count) - hechos);
        if (r > 0)
            hechos += static_cast<unsigned long>(r);
        else if (r == 0 || errno == EAGAIN)
            tarde = true;
        else if (errno != EINTR)
            error = true;
        if (tarde)
            break;
    }
    // Synchronous like a Windows write: wait for the bytes to leave, but not
    // past the deadline (tcdrain has none). Bytes queued beyond what the
    // deadline lets out are a time-out, told without waiting for it.
    while (!error && !tarde) {
        int pendientes = 0;
        if (ioctl(port, TIOCOUTQ, &pendientes) != 0 || pendientes <= 0)
            break;
        const uint64_t necesita = static_cast<uint64_t>(pendientes) * BYTE_US / 1000;
        if (necesita > static_cast<uint64_t>(Resto(hasta)))
            tarde = true;
        else
            DelayMs(1);
    }
    *escritos = static_cast<int>(hechos);
    if (error || tarde)
        printf("Error mandado Bytes %lu   \n", hechos);
    return error ? ESCRITO_ERROR : tarde ? ESCRITO_TARDE : ESCRITO_OK;
}
