// The folders of the assets, tried in order for each file.
#include "datos.h"

#include "carpeta.h"
#include "console.h"

#include <cstdio>
#include <cstring>

enum { CARPETAS = 3, RUTA = 4096 };

// The data folder: the program's folder with each leading "../" of the
// relative path taken as one folder up, so that a message names it plainly.
static bool CarpetaInstalada(const char* programa, char* ruta, size_t tam) {
    const char* resto = KELVANE_DATOS;
    // A build with no installation (the Windows zip) has no data folder.
    // cppcheck-suppress knownConditionTrueFalse
    if (resto[0] == '\0' || programa[0] == '\0')
        return false;
    size_t largo = strlen(programa);
    if (largo >= tam)
        return false;
    memcpy(ruta, programa, largo + 1);
    while (strncmp(resto, "../", 3) == 0) {
        // Past the separator at the end, back to the one before it; the
        // root itself has no folder above it.
        size_t i = largo - 1;
        while (i > 0 && ruta[i - 1] != '/' && ruta[i - 1] != '\\')
            i--;
        if (i == 0)
            return false;
        largo = i;
        ruta[largo] = '\0';
        resto += 3;
    }
    const int n = snprintf(ruta + largo, tam - largo, "%s/", resto);
    return n > 0 && static_cast<size_t>(n) < tam - largo;
}

// The folders in the order they are tried, "" for the working folder;
// returns how many there are.
static int Carpetas(char carpetas[CARPETAS][RUTA]) {
    int n = 0;
    carpetas[n++][0] = '\0';
    if (CarpetaPrograma(carpetas[n], RUTA)) {
        n++;
        if (CarpetaInstalada(carpetas[n - 1], carpetas[n], RUTA))
            n++;
    }
    return n;
}

static bool Existe(const char* ruta) {
    FILE* f = fopen(ruta, "rb");
    if (f == nullptr)
        return false;
    fclose(f);
    return true;
}

int RutaDato(const char* nombre, char* ruta, size_t tam) {
    char carpetas[CARPETAS][RUTA];
    const int n = Carpetas(carpetas);
    for (int i = 0; i < n; i++) {
        const int escrito = snprintf(ruta, tam, "%s%s", carpetas[i], nombre);
        if (escrito > 0 && static_cast<size_t>(escrito) < tam && Existe(ruta))
            return 1;
    }
    snprintf(ruta, tam, "%s", nombre);
    return 0;
}

void FaltaDato(const char* nombre, const char* linea, const char* motivo) {
    char aviso[CARPETAS * RUTA + 512];
    char ruta[RUTA];
    if (RutaDato(nombre, ruta, sizeof ruta)) {
        fprintf(stderr, "kelvane: cannot load %s: %s\n", ruta, motivo);
        snprintf(aviso, sizeof aviso, "%s\n\n%s: %s", linea, ruta, motivo);
        AvisarArranque(aviso);
        return;
    }
    char carpetas[CARPETAS][RUTA];
    const int n = Carpetas(carpetas);
    char lista[CARPETAS * RUTA + 64] = "the working folder";
    size_t largo = strlen(lista);
    for (int i = 1; i < n; i++) {
        const int escrito = snprintf(lista + largo, sizeof lista - largo, ", %s", carpetas[i]);
        if (escrito < 0 || static_cast<size_t>(escrito) >= sizeof lista - largo)
            break;
        largo += static_cast<size_t>(escrito);
    }
    fprintf(stderr, "kelvane: %s is in none of these folders: %s\n", nombre, lista);
    snprintf(aviso, sizeof aviso, "%s\n\n%s is in none of these folders: %s", linea, nombre, lista);
    AvisarArranque(aviso);
}
