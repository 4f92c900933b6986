// The serial port layer on Windows: COM handles. This is the only file that
// knows the Windows communications calls; which device a port name is, and
// why one did not open, is nombres.cpp's.
#include "serie.h"

#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <windows.h>

// A Puerto holds the handle's own bits (see port.h).
static HANDLE Handle(Puerto p) {
    return reinterpret_cast<HANDLE>(p); // NOLINT(performance-no-int-to-ptr)
}

const int NO_ES_SERIE = ERROR_NOT_SUPPORTED;

// The settings and time-outs of each port that the open set, as it found
// them, for its close to give back. One port is open at a time (hSerial);
// the few places spare are for an open that comes before another's close.
struct PuertoGuardado {
    bool usado;
    bool tiempos; // whether the time-outs could be read
    HANDLE h;
    DCB estado;
    COMMTIMEOUTS plazos;
    char nombre[LEGIBLE_CAP];
};
enum { GUARDADOS = 4 };
static PuertoGuardado guardados[GUARDADOS];

static PuertoGuardado* Guardados(HANDLE h) {
    PuertoGuardado* const fin = guardados + GUARDADOS;
    PuertoGuardado* const g =
        std::find_if(guardados, fin, [h](const PuertoGuardado& x) { return x.usado && x.h == h; });
    return g != fin ? g : nullptr;
}

// Keeps what a port had; a port with no place left is set all the same,
// and closed as it is.
static void Guardar(HANDLE h, const DCB& estado, const COMMTIMEOUTS* plazos, const char* ruta) {
    for (PuertoGuardado& g : guardados) {
        if (g.usado)
            continue;
        g.usado = true;
        g.h = h;
        g.estado = estado;
        g.tiempos = plazos != nullptr;
        if (plazos != nullptr)
            g.plazos = *plazos;
        Legible(ruta, g.nombre, sizeof g.nombre);
        return;
    }
}

// The handle is overlapped, so that the loop can wait on the line: a read of
// one byte stays under way while nothing comes (the line's "wake" read), and
// its event is what the loop waits on (FuenteSerie). That read has time-outs
// of its own, set as it starts: it waits for the first byte as long as the
// system lets it, and ends as soon as one is there. The program's own reads
// and writes keep the port's time-outs and are waited for where they are,
// as on a plain handle; a read first takes the wake read's byte, so that no
// byte is read out of turn.
struct Linea {
    HANDLE h = nullptr; // nullptr: a free place
    OVERLAPPED despertar = {};
    OVERLAPPED trabajo = {}; // the program's own reads and writes
    char byte = 0;
    bool enCurso = false;  // the wake read is under way
    bool guardado = false; // it brought byte, not yet read
    bool caido = false;    // it failed: the line is gone
};
// More than the search ever holds open at once.
enum { LINEAS = 16 };
static Linea lineas[LINEAS];

static Linea* Buscar(HANDLE h) {
    if (h == nullptr)
        return nullptr;
    Linea* l = std::find_if(std::begin(lineas), std::end(lineas),
                            [h](const Linea& x) { return x.h == h; });
    return l != std::end(lineas) ? l : nullptr;
}

static COMMTIMEOUTS Tiempos(bool despertar) {
    COMMTIMEOUTS t;
    // MAXDWORD, MAXDWORD and a constant: a read ends as soon as a byte is
    // there, and waits that long for one; the longest the system allows.
    t.ReadIntervalTimeout = despertar ? MAXDWORD : DWORD{LECTURA_INTERVALO_MS};
    t.ReadTotalTimeoutMultiplier = despertar ? MAXDWORD : DWORD{LECTURA_MULTIPLICADOR_MS};
    t.ReadTotalTimeoutConstant = despertar ? MAXDWORD - 1 : DWORD{LECTURA_CONSTANTE_MS};
    t.WriteTotalTimeoutMultiplier = ESCRITURA_MULTIPLICADOR_MS;
    t.WriteTotalTimeoutConstant = ESCRITURA_CONSTANTE_MS;
    return t;
}

// What an overlapped transfer came to, waiting for its end when wait is
// true: true with *hechos when it ended well or by its time-out (which Wine
// gives as ERROR_TIMEOUT), false after an error; a transfer still under way
// after a look without waiting gives false with ERROR_IO_INCOMPLETE.
static bool Fin(HANDLE h, OVERLAPPED* ov, DWORD* hechos, bool wait) {
    if (GetOverlappedResult(h, ov, hechos, wait ? TRUE : FALSE) != 0)
        return true;
    return GetLastError() == ERROR_TIMEOUT;
}

// A read or a write waited for to its end, as on a handle that is not
// overlapped.
// A write when escribe is given, else a read into lee.
static bool Transferir(Linea* l, const char* escribe, char* lee, DWORD n, DWORD* hechos) {
    *hechos = 0;
    const BOOL r = escribe != nullptr ? WriteFile(l->h, escribe, n, hechos, &l->trabajo)
                                      : ReadFile(l->h, lee, n, hechos, &l->trabajo);
    if (r == 0 && GetLastError() != ERROR_IO_PENDING)
        return GetLastError() == ERROR_TIMEOUT;
    return Fin(l->h, &l->trabajo, hechos, true);
}

// Takes the end of the wake read when it has one: waiting for it after a
// cancel, only looking otherwise.
static void Recoger(Linea* l, bool wait) {
    if (!l->enCurso)
        return;
    DWORD n = 0;
    if (Fin(l->h, &l->despertar, &n, wait)) {
        l->enCurso = false;
        l->guardado = n == 1;
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
        l->enCurso = false;
        l->caido = GetLastError() != ERROR_OPERATION_ABORTED;
    }
}

// Starts the wake read, unless it is under way or its byte waits to be
// read; its event is set then, so that the loop looks.
static void Despertar(Linea* l) {
    if (l->enCurso || l->guardado || l->caido) {
        if (!l->enCurso)
            SetEvent(l->despertar.hEvent);
        return;
    }
    COMMTIMEOUTS espera = Tiempos(true);
    COMMTIMEOUTS propios = Tiempos(false);
    DWORD n = 0;
    if (SetCommTimeouts(l->h, &espera) == 0) {
        l->caido = true;
        SetEvent(l->despertar.hEvent);
        return;
    }
    const BOOL r = ReadFile(l->h, &l->byte, 1, &n, &l->despertar);
    const DWORD e = r != 0 ? 0 : GetLastError();
    // The read keeps the time-outs it started with.
    if (SetCommTimeouts(l->h, &propios) == 0)
        printf("Error SetCommTimeouts \n");
    if (r != 0 || e == ERROR_TIMEOUT) {
        l->guardado = r != 0 && n == 1;
        SetEvent(l->despertar.hEvent);
    } else if (e == ERROR_IO_PENDING) {
        l->enCurso = true;
    } else {
        l->caido = true;
        SetEvent(l->despertar.hEvent);
    }
}

// A place for the handle h, with its events; false when there is none.
static bool Tomar(HANDLE h) {
    for (Linea& l : lineas) {
        if (l.h != nullptr)
            continue;
        l = Linea{};
        l.despertar.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        l.trabajo.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (l.despertar.hEvent == nullptr || l.trabajo.hEvent == nullptr) {
            if (l.despertar.hEvent != nullptr)
                CloseHandle(l.despertar.hEvent);
            if (l.trabajo.hEvent != nullptr)
                CloseHandle(l.trabajo.hEvent);
            l = Linea{};
            return false;
        }
        l.h = h;
        Despertar(&l);
        return true;
    }
    return false;
}

static void Dejar(HANDLE h) {
    Linea* l = Buscar(h);
    if (l == nullptr)
        return;
    if (l->enCurso) {
        CancelIoEx(h, &l->despertar);
        Recoger(l, true);
    }
    CloseHandle(l->despertar.hEvent);
    CloseHandle(l->trabajo.hEvent);
    *l = Linea{};
}

Fuente FuenteSerie(Puerto port) {
    Linea* l = Buscar(Handle(port));
    if (l == nullptr)
        return FUENTE_NINGUNA;
    Despertar(l);
    return reinterpret_cast<Fuente>(l->despertar.hEvent);
}

// Lets go of a handle whose line could not be set, keeping the reason.
static Puerto Soltar(HANDLE h, int* motivo, int causa, const char* aviso) {
    *motivo = causa;
    printf("%s", aviso);
    CerrarSerie(reinterpret_cast<Puerto>(h));
    return PUERTO_NINGUNO;
}

Puerto AbrirSerie(const char* ruta, int* motivo) {
    if (ruta[0] == '\0') {
        *motivo = ERROR_FILENAME_EXCED_RANGE;
        return PUERTO_NINGUNO;
    }
    HANDLE h = CreateFileA(ruta, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *motivo = static_cast<int>(GetLastError());
        return PUERTO_NINGUNO;
    }
    *motivo = 0;

    DCB dcbSerialParams;
    memset(&dcbSerialParams, 0, sizeof dcbSerialParams);
    dcbSerialParams.DCBlength = sizeof dcbSerialParams;
    // A handle that has no line settings is no serial port: it is let go at
    // once, so that nothing is ever written to it.
    if (!GetCommState(h, &dcbSerialParams))
        return Soltar(h, motivo, NO_ES_SERIE, "Error get Status!!\n");
    const DCB antes = dcbSerialParams;
    COMMTIMEOUTS plazos;
    memset(&plazos, 0, sizeof plazos);
    const bool tiempos = GetCommTimeouts(h, &plazos) != 0;
    dcbSerialParams.BaudRate = CBR_9600;
    dcbSerialParams.ByteSize = 8;
    dcbSerialParams.Parity = NOPARITY;
    dcbSerialParams.StopBits = ONESTOPBIT;
    // Flow control is off whatever another program left on the port: a CTS
    // or DSR the receiver never gives, or an XOFF byte in its noise, would
    // hold every write back for good. DTR and RTS stay up, as a port that
    // is opened has them.
    dcbSerialParams.fOutxCtsFlow = FALSE;
    dcbSerialParams.fOutxDsrFlow = FALSE;
    dcbSerialParams.fDtrControl = DTR_CONTROL_ENABLE;
    dcbSerialParams.fRtsControl = RTS_CONTROL_ENABLE;
    dcbSerialParams.fDsrSensitivity = FALSE;
    dcbSerialParams.fOutX = FALSE;
    dcbSerialParams.fInX = FALSE;
    // Every other setting stays as the port has it. Writing the settings
    // is also what makes Wine put a terminal's line discipline out of the
    // way (a line left alone there turns LF into CR LF and echoes).
    if (!SetCommState(h, &dcbSerialParams))
        return Soltar(h, motivo, static_cast<int>(GetLastError()), "Error get Status2!!\n");

    // The time-outs every port keeps (serie.h): a port held back by flow
    // control never stops the program for good.
    COMMTIMEOUTS time_out = Tiempos(false);
    if (!SetCommTimeouts(h, &time_out))
        printf("Error SetCommTimeouts \n");
    if (!Tomar(h))
        return Soltar(h, motivo, static_cast<int>(GetLastError()),
                      "kelvane: no room to wait on another serial line\n");
    Guardar(h, antes, tiempos ? &plazos : nullptr, ruta);
    return reinterpret_cast<Puerto>(h);
}

// Waits until the bytes the port holds have left, or the deadline hasta of
// the wrapping clock has passed; FlushFileBuffers has no deadline. Each wait
// is the time the bytes still queued take at 9600 baud.
static void Drenar(HANDLE h, uint32_t hasta) {
    for (;;) {
        DWORD errores = 0;
        COMSTAT estado;
        if (!ClearCommError(h, &errores, &estado) || estado.cbOutQue == 0)
            return;
        const int32_t resto = static_cast<int32_t>(hasta - RelojMs());
        if (resto <= 0)
            return;
        const long long necesita = static_cast<long long>(estado.cbOutQue) * BYTE_US / 1000 + 1;
        DelayMs(necesita < resto ? static_cast<int>(necesita) : static_cast<int>(resto));
    }
}

// A port that has gone (a USB adapter pulled) fails everything: it has no
// settings left to give back, and nothing is told.
static bool Ido(DWORD e) {
    return e == ERROR_DEVICE_REMOVED || e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_BAD_COMMAND ||
           e == ERROR_GEN_FAILURE || e == ERROR_OPERATION_ABORTED;
}

int CerrarSerie(Puerto puerto) {
    const HANDLE h = Handle(puerto);
    // The wake read ends first: the settings given back are for a port
    // that nothing reads any more.
    Dejar(h);
    PuertoGuardado* g = Guardados(h);
    if (g != nullptr) {
        g->usado = false;
        Drenar(h, RelojMs() + CIERRE_ESPERA_MS);
        if ((!SetCommState(h, &g->estado) || (g->tiempos && !SetCommTimeouts(h, &g->plazos))) &&
            !Ido(GetLastError()))
            fprintf(stderr,
                    "kelvane: %s: the port's own settings could not be given back: error %lu\n",
                    g->nombre, static_cast<unsigned long>(GetLastError()));
    }
    if (!CloseHandle(h))
        fprintf(stderr, "kelvane: CloseHandle: error %lu\n",
                static_cast<unsigned long>(GetLastError()));
    return 0;
}

int LeerSerie(Puerto port, char* buffer, int count) {
    DWORD leidos = 0;
    Linea* l = Buscar(Handle(port));
    if (l == nullptr || count < 0) {
        printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(leidos));
        return LEIDO_ERROR;
    }
    // The wake read's byte comes first, whether or not it has come yet.
    // A cancel that finds it ended already leaves its end to take.
    if (l->enCurso) {
        CancelIoEx(l->h, &l->despertar);
        Recoger(l, true);
    }
    if (l->caido) {
        printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(leidos));
        return LEIDO_ERROR;
    }
    if (count > 0 && l->guardado) {
        buffer[0] = l->byte;
        l->guardado = false;
        buffer++;
        count--;
        leidos = 1;
    }
    DWORD mas = 0;
    if (count > 0 && !Transferir(l, nullptr, buffer, static_cast<DWORD>(count), &mas)) {
        printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(leidos + mas));
        l->caido = true;
        return LEIDO_ERROR;
    }
    leidos += mas;
    // Nothing more to read now: the loop waits for the next byte.
    if (leidos == 0) {
        Despertar(l);
        return LEIDO_NADA;
    }
    SetEvent(l->despertar.hEvent);
    return LEIDO_OK;
}

// The wait for a first byte is the wake read's own.
int HaySerie(Puerto port, int ms) {
    Linea* l = Buscar(Handle(port));
    if (l == nullptr)
        return 1;
    DWORD errores = 0;
    COMSTAT estado;
    if (!ClearCommError(l->h, &errores, &estado) || estado.cbInQue > 0)
        return 1;
    Despertar(l);
    if (!l->enCurso)
        return 1;
    if (WaitForSingleObject(l->despertar.hEvent, static_cast<DWORD>(ms < 0 ? 0 : ms)) !=
        WAIT_OBJECT_0)
        return 0;
    Recoger(l, false);
    return l->enCurso ? 0 : 1;
}

// Whether a write of count bytes cannot be through within its time-out
// before it starts: the port holds more bytes than that time lets out, or
// flow control holds the line back (a receiver too busy to read). Such a
// write is a time-out told at once, so that it holds up neither the window
// nor the clients.
static bool Atascado(HANDLE h, int count) {
    DWORD errores = 0;
    COMSTAT estado;
    if (!ClearCommError(h, &errores, &estado))
        return false;
    if (estado.fCtsHold || estado.fDsrHold || estado.fRlsdHold || estado.fXoffHold)
        return true;
    const unsigned long long necesita =
        static_cast<unsigned long long>(estado.cbOutQue) * BYTE_US / 1000;
    return necesita > static_cast<unsigned long long>(count) * ESCRITURA_MULTIPLICADOR_MS +
                          ESCRITURA_CONSTANTE_MS;
}

int EscribirSerie(Puerto port, const char* buffer, int count, int* escritos) {
    DWORD hechos = 0;
    *escritos = 0;
    if (port != PUERTO_NINGUNO && count > 0 && Atascado(Handle(port), count)) {
        printf("Error mandado Bytes 0   \n");
        return ESCRITO_TARDE;
    }
    Linea* l = Buscar(Handle(port));
    const bool fallo = l == nullptr || count < 0 ||
                       !Transferir(l, buffer, nullptr, static_cast<DWORD>(count), &hechos);
    *escritos = static_cast<int>(hechos);
    if (fallo) {
        printf("Error mandado Bytes %lu   \n", static_cast<unsigned long>(hechos));
        return ESCRITO_ERROR;
    }
    // The write time-out ends a write short: the line did not take them all.
    if (hechos < static_cast<DWORD>(count)) {
        printf("Error mandado Bytes %lu   \n", static_cast<unsigned long>(hechos));
        return ESCRITO_TARDE;
    }
    return ESCRITO_OK;
}

int SeguirSerie(Puerto port, const char* buffer, int count, int* escritos) {
    DWORD hechos = 0;
    *escritos = 0;
    Linea* l = Buscar(Handle(port));
    if (l == nullptr || count < 0 ||
        !Transferir(l, buffer, nullptr, static_cast<DWORD>(count), &hechos))
        return ESCRITO_ERROR;
    *escritos = static_cast<int>(hechos);
    return hechos < static_cast<DWORD>(count) ? ESCRITO_TARDE : ESCRITO_OK;
}

void VaciarSerie(Puerto port) {
    if (!PurgeComm(Handle(port), PURGE_TXCLEAR | PURGE_TXABORT) && !Ido(GetLastError())) {
        const PuertoGuardado* g = Guardados(Handle(port));
        fprintf(stderr,
                "kelvane: %s: the bytes queued on the port could not be dropped: error %lu\n",
                g != nullptr ? g->nombre : "the port", static_cast<unsigned long>(GetLastError()));
    }
}
