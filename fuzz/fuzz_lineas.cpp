// Feeds an arbitrary byte stream through the line assembly and the parser,
// the path a status read takes, and asks the search's answer check about
// every completed line. Each line is checked against a model of the rules
// written from scratch here, so a wrong line is caught, not only a crash.
#include "enlace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Falla(const char* que) {
    fprintf(stderr, "fuzz_lineas: %s\n", que);
    abort();
}

// What the receiver's line becomes in VARI: one CR right before the LF goes,
// then one CR at its start, and the copy ends at the first NUL, since VARI
// is a C string.
std::string Esperada(const std::string& linea) {
    std::string s = linea;
    if (!s.empty() && s.back() == '\r')
        s.pop_back();
    if (!s.empty() && s.front() == '\r')
        s.erase(0, 1);
    size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

// The value the parser takes after a prefix: at most four characters.
int32_t Valor(const std::string& resto) {
    std::string cuatro = resto.substr(0, 4);
    return static_cast<int32_t>(atoi(cuatro.c_str()));
}

void Invariantes() {
    if (ContadorI < 0 || ContadorI >= BINPUT_CAP)
        Falla("ContadorI out of 0..99");
    if (LineaLarga != 0 && LineaLarga != 1)
        Falla("LineaLarga neither 0 nor 1");
    if (memchr(VARI, '\0', VARI_CAP) == nullptr)
        Falla("VARI not terminated within its 100 bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniEnlace();

    std::string linea; // bytes of the model's current line, LF excluded
    bool larga = false;
    for (size_t i = 0; i < size; i++) {
        const char b = static_cast<char>(data[i]);
        const int completa = EnsamblarByte(b);
        Invariantes();

        bool esperaLinea = false;
        std::string esperada;
        if (b == '\n') {
            // A line fits when it and its LF take at most the 100-byte buffer.
            esperaLinea = !larga && linea.size() + 1 <= BINPUT_CAP;
            esperada = Esperada(linea);
            linea.clear();
            larga = false;
        } else if (!larga) {
            linea.push_back(b);
            larga = linea.size() + 1 > BINPUT_CAP;
        }
        if (completa != (esperaLinea ? 1 : 0))
            Falla("a line completed where none should, or none where one should");
        if (!completa)
            continue;

        if (strlen(VARI) >= VARI_CAP || esperada != VARI)
            Falla("VARI does not hold the received line");
        if (EsRespuesta() != (esperada.compare(0, 2, "OK") == 0 ? 1 : 0))
            Falla("the search's answer check disagrees with \"starts with OK\"");

        const int32_t canalAntes = canal;
        const int32_t frecuenciaAntes = frecuencia;
        const int cambio = analizarIN();
        Invariantes();
        const bool estado =
            esperada.compare(0, 6, "Canal=") == 0 || esperada.compare(0, 11, "Frecuencia=") == 0;
        if (cambio != (estado ? 1 : 0))
            Falla("the parser's answer disagrees with \"a status line\"");
        if (esperada.compare(0, 6, "Canal=") == 0) {
            if (canal != Valor(esperada.substr(6)) || frecuencia != frecuenciaAntes)
                Falla("Canal= parsed wrong");
        } else if (esperada.compare(0, 11, "Frecuencia=") == 0) {
            if (frecuencia != Valor(esperada.substr(11)) || canal != canalAntes ||
                frecu != static_cast<float>(frecuencia) / 10.0f)
                Falla("Frecuencia= parsed wrong");
        } else if (canal != canalAntes || frecuencia != frecuenciaAntes) {
            Falla("a line that is no status changed the values");
        }
    }
    return 0;
}
