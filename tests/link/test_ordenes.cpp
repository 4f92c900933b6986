// The link's commands, byte for byte on the receiver's line, and the three
// opens that start a link anew (at start, the re-initialisation, a line got
// back), each of which starts a new line whatever the old port left half
// received.
#include "enlace.h"
#include "link_util.h"
#include "port.h"
#include "ts_pty.h"
#include "ts_tempdir.h"
#include "ts_wait.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace {

class Ordenes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok()) << dir.error;
        IniEnlace();
        ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    }
    void TearDown() override { IniEnlace(); }

    // Opens com1 as the re-initialisation does, quietly.
    void Abrir() {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        EV_Init();
        ASSERT_EQ(cap.take(), "YES-- com1 \n");
        ASSERT_EQ(portok, 1);
    }

    // Sends "Canal=7" from the receiver and reads status until the link has
    // it: only a line that starts clean gives 7.
    bool LeeUnaLineaNueva() {
        canal = -1;
        if (!ts::pty_write(radio, "Canal=7\n"))
            return false;
        return ts::wait_until(
            [] {
                LecturaEstado(nullptr);
                return canal == 7;
            },
            2000);
    }

    ts::TempDir dir;
    enlace::DirPuertos env{dir.path};
    ts::Pty radio;
};

TEST_F(Ordenes, EachCommandWritesItsLine) {
    struct Caso {
        const char* nombre;
        int32_t antes; // canal before the call
        void (*orden)();
        const char* bytes;
        int32_t despues; // canal after it
    };
    // clang-format off
    const Caso casos[] = {
        /* nombre                 antes  orden                           bytes            despues */
        { "CanalPaso(1)",         5,     [] { CanalPaso(1); },           "ncanal=6\n",    6   },
        { "CanalPaso(-1)",        5,     [] { CanalPaso(-1); },          "ncanal=4\n",    4   },
        { "CanalPaso(1) at 210",  210,   [] { CanalPaso(1); },           "ncanal=210\n",  210 },
        { "CanalPaso(-1) at 0",   0,     [] { CanalPaso(-1); },          "ncanal=0\n",    0   },
        { "CanalPaso(1) at 9999", 9999,  [] { CanalPaso(1); },           "ncanal=210\n",  210 },
        { "CanalPaso(1) at -5",   -5,    [] { CanalPaso(1); },           "ncanal=1\n",    1   },
        { "CanalA(0)",            5,     [] { CanalA(0); },              "ncanal=0\n",    0   },
        { "CanalA(210)",          5,     [] { CanalA(210); },            "ncanal=210\n",  210 },
        { "CanalA(42)",           5,     [] { CanalA(42); },             "ncanal=42\n",   42  },
        { "CanalA(211)",          5,     [] { CanalA(211); },            "ncanal=210\n",  210 },
        { "CanalA(-1)",           5,     [] { CanalA(-1); },             "ncanal=0\n",    0   },
        { "CanalA(INT32_MAX)",    5,     [] { CanalA(INT32_MAX); },      "ncanal=210\n",  210 },
        { "CanalA(INT32_MIN)",    5,     [] { CanalA(INT32_MIN); },      "ncanal=0\n",    0   },
        { "Buscar(1)",            5,     [] { Buscar(1); },              "buscar+\n",     5   },
        { "Buscar(-1)",           5,     [] { Buscar(-1); },             "buscar-\n",     5   },
        { "Volumen(1)",           5,     [] { Volumen(1); },             "volume+\n",     5   },
        { "Volumen(-1)",          5,     [] { Volumen(-1); },            "volume-\n",     5   },
        { "Silenciar()",          5,     [] { Silenciar(); },            "volume=0\n",    5   },
    };
    // clang-format on
    Abrir();
    for (const Caso& c : casos) {
        canal = c.antes;
        c.orden();
        std::string oido;
        EXPECT_TRUE(ts::pty_read_until(radio, c.bytes, 2000, &oido)) << c.nombre;
        EXPECT_EQ(enlace::Mostrar(oido), enlace::Mostrar(c.bytes)) << c.nombre;
        EXPECT_EQ(canal, c.despues) << c.nombre;
    }
    EXPECT_EQ(ts::pty_read_for(radio, 50), "") << "a command wrote more than its line";
}

TEST_F(Ordenes, TheChannelSentStaysInVari) {
    Abrir();
    CanalA(17);
    EXPECT_STREQ(VARI, "ncanal=17\n");
}

TEST_F(Ordenes, WithNoPortOpenACommandWritesNothing) {
    enlace::Captura cap;
    ASSERT_TRUE(cap.ok());
    EXPECT_EQ(Volumen(1), ESCRITO_ERROR);
    const std::string dicho = cap.take();
    EXPECT_EQ(dicho, "Error mandado Bytes 0   \n");
    EXPECT_EQ(ts::pty_read_for(radio, 50), "");
}

// Each command tells whether its line reached the port; a channel that
// could not be sent is not the channel shown.
TEST_F(Ordenes, EachCommandTellsWhetherItWasSent) {
    const struct {
        const char* nombre;
        int (*orden)();
    } casos[] = {
        {"CanalPaso", [] { return CanalPaso(1); }}, {"CanalA", [] { return CanalA(42); }},
        {"Buscar", [] { return Buscar(1); }},       {"Volumen", [] { return Volumen(-1); }},
        {"Silenciar", [] { return Silenciar(); }},
    };
    for (const auto& c : casos) {
        canal = 5;
        {
            enlace::Captura cap;
            ASSERT_TRUE(cap.ok());
            EXPECT_EQ(c.orden(), ESCRITO_ERROR) << c.nombre;
            EXPECT_EQ(cap.take(), "Error mandado Bytes 0   \n") << c.nombre;
        }
        EXPECT_EQ(canal, 5) << c.nombre;
        EXPECT_EQ(CanalEnviado, 0) << c.nombre;
    }
    Abrir();
    for (const auto& c : casos) {
        EXPECT_EQ(c.orden(), ESCRITO_OK) << c.nombre;
        EXPECT_NE(ts::pty_read_for(radio, 50), "") << c.nombre;
    }
    EXPECT_EQ(canal, 42);
    EXPECT_EQ(CanalEnviado, 1);
    // The receiver's frequency report is the new channel's.
    ASSERT_TRUE(ts::pty_write(radio, "Frecuencia=1000\r\n"));
    EXPECT_TRUE(ts::wait_until(
        [] {
            LecturaEstado(nullptr);
            return CanalEnviado == 0;
        },
        2000));
    EXPECT_EQ(Informado, INFORME_FRECUENCIA);
}

// A receiver that stops reading its line: once the line takes nothing, a
// write ends at its time-out and says so, and the line stays marked until
// a write goes through again.
TEST_F(Ordenes, ALineThatDoesNotDrainTimesOut) {
    Abrir();
    int r = ESCRITO_OK;
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        for (int i = 0; i < 200000 && r == ESCRITO_OK; i++)
            r = Volumen(1);
        EXPECT_EQ(cap.take().rfind("Error mandado Bytes ", 0), 0u);
    }
    EXPECT_EQ(r, ESCRITO_TARDE);
    EXPECT_EQ(LineaAtascada, 1);
    ts::wait_until([&] { return ts::pty_read_for(radio, 20).empty(); }, 5000);
    EXPECT_EQ(Volumen(1), ESCRITO_OK);
    EXPECT_EQ(LineaAtascada, 0);
}

// A line half received, and an over-long one being dropped, on the old port.
void LineaAMedias() {
    ContadorI = 3;
    LineaLarga = 1;
}

TEST_F(Ordenes, TheOpenAtStartStartsANewLine) {
    LineaAMedias();
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        Conectar(0);
        ASSERT_EQ(cap.take(), "YES-- com1 \n");
    }
    ASSERT_EQ(portok, 1);
    EXPECT_STREQ(MODEMDEVICE, myport[0]);
    EXPECT_TRUE(LeeUnaLineaNueva()) << "canal " << canal;
}

TEST_F(Ordenes, TheReinitialisationStartsANewLine) {
    LineaAMedias();
    Abrir();
    EXPECT_TRUE(LeeUnaLineaNueva()) << "canal " << canal;
}

TEST_F(Ordenes, ALineGotBackStartsANewLine) {
    Abrir();
    ts::pty_hangup(radio);
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        LecturaEstado(nullptr);
        cap.take();
    }
    ASSERT_EQ(LineaPerdida, LINEA_PERDIDA);
    ASSERT_TRUE(ts::pty_open(radio, dir.path, 1)) << radio.error;
    LineaAMedias();
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        const bool vuelta = ts::wait_until([] { return Reabrir() == 1; }, 3000);
        cap.take();
        ASSERT_TRUE(vuelta);
    }
    EXPECT_TRUE(LeeUnaLineaNueva()) << "canal " << canal;
}

TEST_F(Ordenes, NothingFoundAndNoDeviceNamedOpensNothing) {
    {
        enlace::Captura cap;
        ASSERT_TRUE(cap.ok());
        Conectar(-1);
        EXPECT_EQ(cap.take(), "No RADIO -1\n");
    }
    EXPECT_EQ(portok, 0);
    EXPECT_EQ(hSerial, PUERTO_NINGUNO);
}

} // namespace
