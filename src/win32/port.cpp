// The serial port layer on Windows: COM handles. This is the only file that
// knows the Windows communications calls; which device a port name is, and
// why one did not open, is nombres.cpp's.
#include "serie.h"

#include "legible.h"
#include "reloj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    HANDLE h =
        CreateFileA(ruta, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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
    Guardar(h, antes, tiempos ? &plazos : nullptr, ruta);

    // The time-outs every port keeps (serie.h): a port held back by flow
    // control never stops the program for good.
    COMMTIMEOUTS time_out;
    time_out.ReadIntervalTimeout = LECTURA_INTERVALO_MS;
    time_out.ReadTotalTimeoutMultiplier = LECTURA_MULTIPLICADOR_MS;
    time_out.ReadTotalTimeoutConstant = LECTURA_CONSTANTE_MS;
    time_out.WriteTotalTimeoutMultiplier = ESCRITURA_MULTIPLICADOR_MS;
    time_out.WriteTotalTimeoutConstant = ESCRITURA_CONSTANTE_MS;
    if (!SetCommTimeouts(h, &time_out))
        printf("Error SetCommTimeouts \n");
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
    if (port == PUERTO_NINGUNO || count < 0 ||
        !ReadFile(Handle(port), buffer, static_cast<DWORD>(count), &leidos, nullptr)) {
        printf("Error leyendo Bytes %lu \n", static_cast<unsigned long>(leidos));
        return LEIDO_ERROR;
    }
    return leidos == 0 ? LEIDO_NADA : LEIDO_OK;
}

// A COM port has no wait for its first byte but the read's own: what has
// come is looked at once a millisecond.
int HaySerie(Puerto port, int ms) {
    for (int t = 0;; t++) {
        DWORD errores = 0;
        COMSTAT estado;
        if (!ClearCommError(Handle(port), &errores, &estado) || estado.cbInQue > 0)
            return 1;
        if (t >= ms)
            return 0;
        Sleep(1);
    }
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
    const bool fallo =
        port == PUERTO_NINGUNO || count < 0 ||
        !WriteFile(Handle(port), buffer, static_cast<DWORD>(count), &hechos, nullptr);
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
    if (port == PUERTO_NINGUNO || count < 0 ||
        !WriteFile(Handle(port), buffer, static_cast<DWORD>(count), &hechos, nullptr))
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
