// The serial port layer on Windows: COM handles. This is the only file that
// knows the Windows communications calls; which device a port name is, and
// why one did not open, is nombres.cpp's.
#include "serie.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// A Puerto holds the handle's own bits (see port.h).
static HANDLE Handle(Puerto p) {
    return reinterpret_cast<HANDLE>(p); // NOLINT(performance-no-int-to-ptr)
}

const int NO_ES_SERIE = ERROR_NOT_SUPPORTED;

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
    dcbSerialParams.BaudRate = CBR_9600;
    dcbSerialParams.ByteSize = 8;
    dcbSerialParams.Parity = NOPARITY;
    dcbSerialParams.StopBits = ONESTOPBIT;
    // Every other setting stays as the port has it. Writing the settings
    // is also what makes Wine put a terminal's line discipline out of the
    // way (a line left alone there turns LF into CR LF and echoes).
    if (!SetCommState(h, &dcbSerialParams))
        return Soltar(h, motivo, static_cast<int>(GetLastError()), "Error get Status2!!\n");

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

int CerrarSerie(Puerto puerto) {
    if (!CloseHandle(Handle(puerto)))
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
