// A channel number or a frequency typed on the keyboard.
#include "tecleo.h"

#include <cstring>

// An empty texto alone marks that nothing is typed; ultimo counts for nothing until a key sets it
// again.
void OlvidarTecleo(Tecleo* t) {
    t->texto[0] = '\0';
    t->ultimo = 0;
}

void TeclearDigito(Tecleo* t, int d, uint32_t ahora) {
    if (d < 0 || d > 9)
        return;
    // Set before the limits are checked, so a digit let go still restarts the wait.
    t->ultimo = ahora;
    size_t n = strlen(t->texto);
    const char* punto = strchr(t->texto, '.');
    if (punto != nullptr) {
        if (strlen(punto + 1) >= TECLEO_DECIMALES)
            return;
    } else {
        // The new digit overwrites a lone zero: "0" then 7 gives "7".
        if (n == 1 && t->texto[0] == '0')
            n = 0;
        if (n >= TECLEO_DIGITOS)
            return;
    }
    t->texto[n] = static_cast<char>('0' + d);
    t->texto[n + 1] = '\0';
}

void TeclearPunto(Tecleo* t, uint32_t ahora) {
    t->ultimo = ahora;
    if (EsFrecuencia(t))
        return;
    size_t n = strlen(t->texto);
    if (n == 0)
        t->texto[n++] = '0';
    t->texto[n] = '.';
    t->texto[n + 1] = '\0';
}

int EsFrecuencia(const Tecleo* t) {
    return strchr(t->texto, '.') != nullptr ? 1 : 0;
}

int BorrarDigito(Tecleo* t, uint32_t ahora) {
    const size_t n = strlen(t->texto);
    if (n == 0)
        return 0;
    // Taking back the point leaves a channel number again: "104." becomes "104".
    t->texto[n - 1] = '\0';
    t->ultimo = ahora;
    return 1;
}

int HayTecleo(const Tecleo* t) {
    return t->texto[0] != '\0' ? 1 : 0;
}

int TecleoCaducado(const Tecleo* t, uint32_t ahora) {
    // The unsigned difference holds across a wrap: from 4294967000 to 2704 is 3000 ms, just
    // expired.
    return HayTecleo(t) && ahora - t->ultimo >= TECLEO_ESPERA_MS ? 1 : 0;
}

int32_t NumeroTecleado(const Tecleo* t) {
    if (!HayTecleo(t) || EsFrecuencia(t))
        return -1;
    int32_t n = 0;
    // TeclearDigito lets in four digits at most without a point, so n stays within 9999.
    for (const char* c = t->texto; *c != '\0'; c++)
        n = n * 10 + (*c - '0');
    return n;
}
