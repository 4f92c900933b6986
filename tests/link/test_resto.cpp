// A line that the port took only part of before its time-out: the rest goes
// out before the next line, so that no command reaches the receiver glued
// to half of another. A port of the test's own takes as many bytes of each
// write as the test lets it.
#include "enlace.h"
#include "link_util.h"
#include "port.h"

#include <climits>
#include <cstddef>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Every byte the test's port took, and how many it takes of each of its
// next writes (all of them once the list is used up); a write of a port
// that fails takes nothing.
std::string llegado;
std::deque<int> cupos;
bool falla = false;
int vaciados = 0; // how many times the port's bytes were dropped

Puerto Abrir(const char*, int* motivo) {
    *motivo = 0;
    return 1;
}
int Cerrar(Puerto) {
    return 0;
}
int Leer(Puerto, char*, int) {
    return LEIDO_NADA;
}
int Escribir(Puerto, const char* buffer, int count, int* escritos) {
    *escritos = 0;
    if (falla)
        return ESCRITO_ERROR;
    int n = count;
    if (!cupos.empty()) {
        n = cupos.front() < count ? cupos.front() : count;
        cupos.pop_front();
    }
    llegado.append(buffer, static_cast<size_t>(n));
    *escritos = n;
    return n < count ? ESCRITO_TARDE : ESCRITO_OK;
}
int Hay(Puerto, int) {
    return 0;
}
int Seguir(Puerto, const char* buffer, int count, int* escritos) {
    return Escribir(1, buffer, count, escritos);
}
void Vaciar(Puerto) {
    vaciados++;
}
const Puertos PRUEBA = {Abrir, Cerrar, Leer, Escribir, Hay, Seguir, Vaciar};

class Resto : public ::testing::Test {
  protected:
    void SetUp() override { Empezar(); }
    void TearDown() override {
        ElegirPuertos(nullptr);
        IniEnlace();
    }
    // The test's port opened afresh, with nothing on its line.
    static void Empezar() {
        IniEnlace();
        ElegirPuertos(&PRUEBA);
        llegado.clear();
        cupos.clear();
        falla = false;
        vaciados = 0;
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        ASSERT_EQ(IniRs232(), 0);
    }
};

// A line written, what the port takes of each write it sees for it (the
// rest's first, if any, then the line's), and the result.
struct Paso {
    const char* texto;
    std::vector<int> cupos;
    int resultado;
};

TEST_F(Resto, TheRestOfAHalfLineGoesOutFirst) {
    struct Caso {
        const char* nombre;
        std::vector<Paso> pasos;
        const char* llegado;
    };
    const std::vector<Caso> casos = {
        {"the rest, then the next line",
         {{"ncanal=5\n", {4}, ESCRITO_TARDE}, {"volume+\n", {}, ESCRITO_OK}},
         "ncanal=5\nvolume+\n"},
        {"a rest the line does not take: nothing new is written",
         {{"ncanal=5\n", {4}, ESCRITO_TARDE},
          {"volume+\n", {0}, ESCRITO_TARDE},
          {"volume-\n", {}, ESCRITO_OK}},
         "ncanal=5\nvolume-\n"},
        {"the rest taken in parts",
         {{"ncanal=123\n", {3}, ESCRITO_TARDE},
          {"buscar+\n", {2}, ESCRITO_TARDE},
          {"buscar-\n", {}, ESCRITO_OK}},
         "ncanal=123\nbuscar-\n"},
        {"the rest taken, the next line half",
         {{"ncanal=5\n", {4}, ESCRITO_TARDE},
          {"volume+\n", {INT_MAX, 3}, ESCRITO_TARDE},
          {"volume=0\n", {}, ESCRITO_OK}},
         "ncanal=5\nvolume+\nvolume=0\n"},
        {"a line that took nothing leaves nothing behind",
         {{"ncanal=5\n", {0}, ESCRITO_TARDE}, {"volume+\n", {}, ESCRITO_OK}},
         "volume+\n"},
        {"a rest too long to keep is ended instead",
         {{"0123456789012345678901234567890123456789012345678901234567890123456789\n",
           {4},
           ESCRITO_TARDE},
          {"volume+\n", {}, ESCRITO_OK}},
         "0123\nvolume+\n"},
    };
    for (const Caso& c : casos) {
        Empezar();
        for (const Paso& p : c.pasos) {
            cupos.assign(p.cupos.begin(), p.cupos.end());
            enlace::Captura cap;
            ASSERT_TRUE(cap.ok());
            EXPECT_EQ(PrintSerial(p.texto), p.resultado) << c.nombre << ": " << p.texto;
        }
        EXPECT_EQ(enlace::Mostrar(llegado), enlace::Mostrar(c.llegado)) << c.nombre;
    }
}

// The rest belongs to the port it was written to: a port opened again, or a
// failed write, starts with none.
TEST_F(Resto, ANewOpenOrAFailedWriteForgetsTheRest) {
    cupos = {4};
    EXPECT_EQ(PrintSerial("ncanal=5\n"), ESCRITO_TARDE);
    CloseRs232();
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        ASSERT_EQ(IniRs232(), 0);
    }
    llegado.clear();
    EXPECT_EQ(PrintSerial("volume+\n"), ESCRITO_OK);
    EXPECT_EQ(llegado, "volume+\n");

    Empezar();
    cupos = {4};
    EXPECT_EQ(PrintSerial("ncanal=5\n"), ESCRITO_TARDE);
    falla = true;
    EXPECT_EQ(PrintSerial("volume+\n"), ESCRITO_ERROR);
    falla = false;
    llegado.clear();
    EXPECT_EQ(PrintSerial("volume-\n"), ESCRITO_OK);
    EXPECT_EQ(llegado, "volume-\n");
}

// The loop finishes a rest as the port takes it, between the lines: each
// step is a call, what the port takes of it, and what it gives.
TEST_F(Resto, TheRestIsFinishedAsThePortTakesIt) {
    struct Paso {
        const char* que;
        int (*llamada)();
        std::vector<int> cupos;
        bool falla;
        int resultado;
        int pendiente; // SalidaPendiente after it
        const char* llegado;
    };
    const std::vector<Paso> pasos = {
        {"nothing waits", SeguirSalida, {}, false, ESCRITO_OK, 0, ""},
        {"a line taken in part",
         [] { return PrintSerial("ncanal=15\n"); },
         {4},
         false,
         ESCRITO_TARDE,
         1,
         "ncan"},
        {"a port that takes nothing", SeguirSalida, {0}, false, ESCRITO_TARDE, 1, "ncan"},
        {"a port that takes some", SeguirSalida, {3}, false, ESCRITO_TARDE, 1, "ncanal="},
        {"the rest gone", SeguirSalida, {}, false, ESCRITO_OK, 0, "ncanal=15\n"},
        {"the next line whole",
         [] { return PrintSerial("volume+\n"); },
         {},
         false,
         ESCRITO_OK,
         0,
         "ncanal=15\nvolume+\n"},
        {"another in part",
         [] { return PrintSerial("buscar-\n"); },
         {2},
         false,
         ESCRITO_TARDE,
         1,
         "ncanal=15\nvolume+\nbu"},
        {"a failed write forgets the rest",
         SeguirSalida,
         {},
         true,
         ESCRITO_ERROR,
         0,
         "ncanal=15\nvolume+\nbu"},
        {"and the next line goes alone",
         [] { return PrintSerial("volume-\n"); },
         {},
         false,
         ESCRITO_OK,
         0,
         "ncanal=15\nvolume+\nbuvolume-\n"},
    };
    for (const Paso& p : pasos) {
        cupos.assign(p.cupos.begin(), p.cupos.end());
        falla = p.falla;
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EXPECT_EQ(p.llamada(), p.resultado) << p.que;
        EXPECT_EQ(SalidaPendiente(), p.pendiente) << p.que;
        EXPECT_EQ(enlace::Mostrar(llegado), enlace::Mostrar(p.llegado)) << p.que;
    }
}

// The way out drops the rest and the port's own bytes, so that the mute
// is the next the receiver gets, and none of it glued to half a line.
TEST_F(Resto, TheWayOutDropsWhatWasNotSent) {
    cupos = {4};
    EXPECT_EQ(PrintSerial("ncanal=5\n"), ESCRITO_TARDE);
    ASSERT_EQ(SalidaPendiente(), 1);
    VaciarSalida();
    EXPECT_EQ(SalidaPendiente(), 0);
    EXPECT_EQ(vaciados, 1);
    EXPECT_EQ(Silenciar(), ESCRITO_OK);
    EXPECT_EQ(enlace::Mostrar(llegado), enlace::Mostrar("ncanvolume=0\n"));
    // With no port open there is nothing to drop.
    CloseRs232();
    VaciarSalida();
    EXPECT_EQ(vaciados, 1);
}

} // namespace
