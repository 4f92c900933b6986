// Feeds arbitrary client bytes, cut into lines as the server cuts them,
// through the rigctld protocol, and checks what no answer may break: it
// stays inside its buffer and ends there, it is whole lines, an error asks
// for nothing, and a channel asked for is one of the receiver's.
#include "rigctl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Falla(const char* que, const std::string& linea) {
    fprintf(stderr, "fuzz_rigctl: %s after \"%s\"\n", que, linea.c_str());
    abort();
}

void Probar(const std::string& linea, const EstadoRig& e, size_t cap) {
    // A guard byte past the buffer, which no answer may touch.
    char out[RIG_RESPUESTA_MAX + 1];
    memset(out, 0x5A, sizeof out);
    PeticionRig p;
    size_t usado = 0;
    const size_t n = ResponderRig(linea.c_str(), &e, out, cap, &p, &usado);
    if (usado > linea.size() || (usado == 0 && !linea.empty() && n > 0))
        Falla("a command that takes nothing of its line, or more than all", linea);
    if (out[cap] != 0x5A)
        Falla("wrote past its buffer", linea);
    if (n >= cap || out[n] != '\0' || strlen(out) != n)
        Falla("an answer that does not end where it says", linea);
    if (cap == RIG_RESPUESTA_MAX && n > 0 && out[n - 1] != '\n')
        Falla("an answer that is not whole lines", linea);
    if (p.que == RIG_CANAL && (p.valor < RIG_CANAL_MIN || p.valor > RIG_CANAL_MAX))
        Falla("a channel the receiver does not have", linea);
    if (p.que == RIG_PASO && p.valor != 1 && p.valor != -1)
        Falla("a step of more than one channel", linea);
    // The code is the answer's last record; the extended form echoes the
    // line's own words before it.
    const std::string respuesta(out, n);
    const size_t rprt = respuesta.rfind("RPRT ");
    const bool error = cap == RIG_RESPUESTA_MAX && rprt != std::string::npos &&
                       respuesta.compare(rprt, 6, "RPRT -") == 0 &&
                       respuesta.find_first_not_of("0123456789\n", rprt + 6) == std::string::npos;
    if (error && p.que != RIG_NADA)
        Falla("a refused command that asks for something", linea);
    if (p.que == RIG_CERRAR && cap == RIG_RESPUESTA_MAX && respuesta != "RPRT 0\n")
        Falla("the end of the connection answered otherwise than Hamlib does", linea);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t frecuencias[RIG_NCANALES];
    for (int32_t c = 0; c < RIG_NCANALES; c++)
        frecuencias[c] = c % 3 == 0 ? 875 + c : -1;
    // The first bytes pick the shown channel and frequency, odd ones too.
    int32_t canal = size > 0 ? static_cast<int8_t>(data[0]) * 40 : 5;
    int32_t frecuencia = size > 1 ? static_cast<int8_t>(data[1]) * 100 : 1043;
    // The next ones what has not been reported, a channel just asked for,
    // VFO mode and read-only clients.
    const int falta = size > 2 ? data[2] & 3 : 0;
    const bool pedido = size > 2 && (data[2] & 4) != 0;
    const int opciones = size > 2 ? (data[2] >> 3) & 3 : 0;
    const EstadoRig e = {canal, frecuencia, frecuencias, nullptr, falta, pedido, opciones};
    std::string linea;
    for (size_t i = 0; i < size; i++) {
        const char b = static_cast<char>(data[i]);
        if (b != '\n' && linea.size() < RIG_LINEA_MAX) {
            linea += b;
            continue;
        }
        Probar(linea, e, RIG_RESPUESTA_MAX);
        Probar(linea, e, 1 + data[i] % 16); // buffers too small for the answer
        linea.clear();
    }
    Probar(linea, e, RIG_RESPUESTA_MAX);
    return 0;
}
