// The serial port layer on Windows: COM handles. This is the only file that
// knows the Windows communications calls; which device a port name is, and
// why one did not open, is nombres.cpp's.
#include "legible.h"
#include "serie.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// A Puerto holds the handle's own bits (see port.h).
static HANDLE Handle(Puerto p) {
    return reinterpret_cast<HANDLE>(p); // NOLINT(performance-no-int-to-ptr)
}

const int NO_ES_SERIE = ERROR_NOT_SUPPORTED;

int AbrirSerie() {
    char ruta[MAX_PATH];
    RutaPuerto(MODEMDEVICE, ruta, sizeof ruta);
    if (ruta[0] == '\0') {
        errnoApertura = ERROR_FILENAME_EXCED_RANGE;
        return -1;
    }
    HANDLE h =
        CreateFileA(ruta, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errnoApertura = static_cast<int>(GetLastError());
        return -1;
    }
    errnoApertura = 0;
    hSerial = reinterpret_cast<Puerto>(h);

    DCB dcbSerialParams;
    memset(&dcbSerialParams, 0, sizeof dcbSerialParams);
    dcbSerialParams.DCBlength = sizeof dcbSerialParams;
    // A handle that has no line settings is no serial port: it is let go at
    // once, so that nothing is ever written to it.
    if (!GetCommState(h, &dcbSerialParams)) {
        errnoApertura = NO_ES_SERIE;
        printf("Error get Status!!\n");
        CloseRs232();
        return -1;
    }
    dcbSerialParams.BaudRate = CBR_9600;
    dcbSerialParams.ByteSize = 8;
    dcbSerialParams.Parity = NOPARITY;
    dcbSerialParams.StopBits = ONESTOPBIT;
    // Every other setting stays as the port has it. Writing the settings
    // is also what makes Wine put a terminal's line discipline out of the
    // way (a line left alone there turns LF into CR LF and echoes).
    if (!SetCommState(h, &dcbSerialParams)) {
        errnoApertura = static_cast<int>(GetLastError());
        CloseRs232();
        printf("Error get Status2!!\n");
        return -1;
    }

    // A read of n bytes waits at most n * 2 + 50 ms in all and 20 ms between
    // two bytes; a write gives up after n * 2 + 50 ms, so a port held back by
    // flow control never stops the program for good.
    COMMTIMEOUTS time_out;
    time_out.ReadIntervalTimeout = 20;
    time_out.ReadTotalTimeoutMultiplier = 2;
    time_out.ReadTotalTimeoutConstant = 50;
    time_out.WriteTotalTimeoutMultiplier = 2;
    time_out.WriteTotalTimeoutConstant = 50;
    if (!SetCommTimeouts(h, &time_out))
        printf("Error SetCommTimeouts \n");
    static char nombre[LEGIBLE_CAP];
    printf("YES-- %s \n", Legible(MODEMDEVICE, nombre, sizeof nombre));
    return 0;
}

int CerrarSerie() {
    if (hSerial != PUERTO_NINGUNO) {
        if (!CloseHandle(Handle(hSerial)))
            fprintf(stderr, "kelvane: CloseHandle: error %lu\n",
                    static_cast<unsigned long>(GetLastError()));
        hSerial = PUERTO_NINGUNO;
    }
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

int EscribirSerie(Puerto port, const char* buffer, int count) {
    DWORD escritos = 0;
    if (port == PUERTO_NINGUNO || count < 0 ||
        !WriteFile(Handle(port), buffer, static_cast<DWORD>(count), &escritos, nullptr))
        printf("Error mandado Bytes %lu   \n", static_cast<unsigned long>(escritos));
    return 1;
}

void DelayMs(int ms) {
    Sleep(static_cast<DWORD>(ms));
}

uint32_t RelojMs() {
    return static_cast<uint32_t>(GetTickCount());
}
