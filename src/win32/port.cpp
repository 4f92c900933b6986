// The serial port layer on Windows: COM handles. This is the only file that
// knows the Windows communications calls.
#include "serie.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <windows.h>

// A Puerto holds the handle's own bits (see port.h).
static HANDLE Handle(Puerto p) {
    return reinterpret_cast<HANDLE>(p); // NOLINT(performance-no-int-to-ptr)
}

const char* const EJEMPLO_PUERTO = "COM15";

// COM and a number, in any case: the name Device Manager shows, which
// CreateFileA opens by itself only up to COM9.
static bool NombreCom(const char* name) {
    if (tolower(static_cast<unsigned char>(name[0])) != 'c' ||
        tolower(static_cast<unsigned char>(name[1])) != 'o' ||
        tolower(static_cast<unsigned char>(name[2])) != 'm')
        return false;
    size_t cifras = strspn(name + 3, "0123456789");
    return cifras > 0 && name[3 + cifras] == '\0';
}

void RutaPuerto(const char* name, char* path, size_t size) {
    if (size == 0)
        return;
    // The search's own names are opened as they stand.
    const char* nombrado = DispositivoNombrado();
    const bool com = nombrado != nullptr && strcmp(name, nombrado) == 0 && NombreCom(name);
    int r = snprintf(path, size, "%s%s", com ? "\\\\.\\" : "", name);
    if (r < 0 || static_cast<size_t>(r) >= size)
        path[0] = '\0';
}

int AperturaAusente(int code) {
    DWORD e = static_cast<DWORD>(code);
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
}

void ExplicarApertura(const char* name, int code) {
    DWORD e = static_cast<DWORD>(code);
    if (e == 0)
        return;
    if (AperturaAusente(code)) {
        // Only a port the user named is news when it does not exist.
        const char* nombrado = DispositivoNombrado();
        if (nombrado != nullptr && strcmp(name, nombrado) == 0)
            fprintf(stderr, "kelvane: %s: no such port\n", name);
        return;
    }
    if (e == ERROR_ACCESS_DENIED) {
        // What a COM port that another program has open answers.
        fprintf(stderr, "kelvane: %s: access denied; another program may be using it\n", name);
        return;
    }
    if (e == ERROR_SHARING_VIOLATION || e == ERROR_BUSY) {
        fprintf(stderr, "kelvane: %s: in use by another program\n", name);
        return;
    }
    char texto[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                             0, texto, sizeof texto, nullptr);
    while (n > 0 && (texto[n - 1] == '\n' || texto[n - 1] == '\r' || texto[n - 1] == ' '))
        n--;
    if (n == 0)
        fprintf(stderr, "kelvane: %s: error %lu\n", name, static_cast<unsigned long>(e));
    else
        fprintf(stderr, "kelvane: %s: %.*s\n", name, static_cast<int>(n), texto);
}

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
        errnoApertura = static_cast<int>(GetLastError());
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
    printf("YES-- %s \n", MODEMDEVICE);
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
